// Fitting the memory model in the real window: a generated history of 80 cards, the panel of
// テスト記録 fits it, the learner uses the result, and the review forecast follows it at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, painted, $, mode, waitFor,
} from './harness.mjs';

skipUnlessBuilt();

const CARDS = 80;
const NOW = '2026-04-01 09:00:00';
let dir;
let app;

// A learner who forgets quickly, on a simple growing schedule: deterministic, from a fixed seed.
function history() {
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const day0 = Date.UTC(2026, 0, 1);
  const stamp = (day, hour) => `${new Date(day0 + day * 86400000).toISOString().slice(0, 10)} ${String(hour).padStart(2, '0')}:00:00`;
  const rows = [];
  for (let c = 1; c <= CARDS; c++) {
    const reg = `E${String(c).padStart(4, '0')}`;
    let day = Math.floor(random() * 20);
    let stability = 0.6;
    let interval = 1;
    rows.push([reg, '初めて出会った', stamp(day, 9)]);
    while (day + interval < 88) {
      day += interval;
      const recall = Math.pow(1 + interval / (9 * stability), -1);
      const ok = random() < recall;
      rows.push([reg, ok ? (random() < 0.3 ? '思い出した' : '覚えていた') : '忘れてた', stamp(day, 10)]);
      stability = ok ? stability * 1.8 : 0.4;
      interval = ok ? Math.max(1, Math.round(stability * 3)) : 1;
    }
  }
  return rows;
}

before(async () => {
  dir = programFolder(null);
  const csv = ['登録NO,枝番,レベル,英単語,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説'];
  for (let c = 1; c <= CARDS; c++) csv.push(`E${String(c).padStart(4, '0')},1,1,word${c},名詞,語${c},a word,,,`);
  writeFileSync(path.join(dir, '初期単語.csv'), `${csv.join('\n')}\n`);
  process.env.MIRULEN_NOW = NOW;
  cli(dir, 'bootstrap');
  const sql = ['BEGIN;', ...history().map(([reg, grade, at]) =>
    `INSERT INTO tests(reg_no, branch_no, kind, done_at, result, seq) VALUES('${reg}', 1, '単語', '${at}', '${grade}', 1);`), 'COMMIT;'];
  execFileSync('sqlite3', [path.join(dir, 'lexo.db')], { input: sql.join('\n') });
  app = await startApp(dir, { env: { MIRULEN_NOW: NOW } });
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
  delete process.env.MIRULEN_NOW;
});

const forecastText = () => waitFor(app, 'const b = document.querySelectorAll("#log-forecast .bar-n"); return b.length ? [...b].map((x) => x.textContent).join(",") : null');

test('a fit on the learner\'s history, applied, moves the review forecast', async () => {
  const before = cli(dir, 'review_forecast', '');
  await mode(app, 'log');
  const shown = await forecastText();
  assert.equal(shown, before.days.map((d) => d.c).join(','));
  await waitFor(app, 'return document.getElementById("fit-start") && !document.getElementById("fit-start").disabled');
  await $(app, '#fit-start').click();
  await waitFor(app, 'return document.getElementById("fit-use")?.disabled === false', 60000);
  const figures = await $(app, '#fit-figures').getText();
  assert.match(figures, /対数損失/);
  await painted(app);
  await shot(app, 'fit-result');

  await $(app, '#fit-use').click();
  await waitFor(app, 'return document.getElementById("fit-reset")?.disabled === false');
  const after = cli(dir, 'review_forecast', '');  // lexo_cli reads the settings file just written
  assert.notDeepEqual(after.days, before.days);
  await waitFor(app, `const b = document.querySelectorAll("#log-forecast .bar-n"); return [...b].map((x) => x.textContent).join(",") === ${JSON.stringify(after.days.map((d) => d.c).join(','))}`);
  await painted(app);
  await shot(app, 'fit-applied');

  await $(app, '#fit-reset').click();
  await waitFor(app, 'return document.getElementById("fit-reset")?.disabled === true');
  assert.deepEqual(cli(dir, 'review_forecast', '').days, before.days);
});
