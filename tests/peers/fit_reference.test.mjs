// Two simulated learners whose parameters differ from the defaults, each fitted by us and by
// the FSRS project's optimizer: ours must predict the held-out reviews about as well (log
// loss within 2 %). Skips (77) where the optimizer or the peer tool is missing.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { compareOn, DEFAULTS, figureLine, loadReference, peer } from './fit_compare.mjs';

const tool = process.env.MEMORY_FIT_PEER;
const { binding, why } = await loadReference();
if (!binding || !tool) {
  console.log(`skipped: ${binding ? 'MEMORY_FIT_PEER not set' : `the FSRS optimizer is not installed (${why})`}`);
  process.exit(77);
}

const learner = (changes) => DEFAULTS.map((v, i) => (i in changes ? changes[i] : v));
const learners = [
  ['forgetful', 21, learner({ 0: 0.1, 1: 0.5, 2: 0.8, 8: 1.2, 9: 0.35, 11: 1.0, 20: 0.45 })],
  ['strong', 22, learner({ 0: 1.0, 1: 3.0, 2: 6.0, 8: 2.2, 10: 1.2, 13: 0.4, 20: 0.25 })],
];

const dir = mkdtempSync(join(tmpdir(), 'mirulen_fit_'));
try {
  for (const [name, seed, truth] of learners) {
    const db = join(dir, `${name}.db`);
    peer(tool, 'simulate', db, String(seed), '600', '120', truth.join(','));
    const f = await compareOn(binding, tool, db);
    console.log(figureLine(name, f));
    assert.ok(f.ours.log_loss < f.defaults.log_loss, `${name}: the fit improves on the defaults`);
    assert.ok(f.ours.log_loss <= f.reference.log_loss * 1.02, `${name}: within 2 % of the reference`);
  }
  console.log('2 passed, 0 failed');
} finally {
  rmSync(dir, { recursive: true, force: true });
}
