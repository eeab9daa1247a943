// Two program folders, each syncing through its own real Syncthing instance's folder: what
// one machine studies reaches the other only by way of Syncthing, in both directions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { skipUnlessBuilt, programFolder, removeFolder, cli } from './harness.mjs';
import { skipUnlessSyncthing, startPair, stopPair, waitForFile, socketsOf } from './syncthing.mjs';

skipUnlessBuilt();
skipUnlessSyncthing();

const ROUND_MS = 90000;
let pair;
let a;
let b;

before(async () => {
  pair = await startPair();
  a = programFolder();
  b = programFolder();
  for (const [dir, instance] of [[a, pair.a], [b, pair.b]]) {
    cli(dir, 'bootstrap');
    const saved = cli(dir, 'save_sync_folder', instance.folder);
    assert.equal(saved.ok, true, saved.message);
  }
});

after(async () => {
  await stopPair(pair);
  for (const dir of [a, b]) if (dir) removeFolder(dir);
});

// Runs a round on the machine until what it reads holds (Syncthing may not have brought
// the other's files yet); the last reading.
async function syncUntil(dir, read, holds) {
  const deadline = Date.now() + ROUND_MS;
  for (;;) {
    const round = cli(dir, 'sync_now');
    assert.equal(round.ok, true, round.message);
    const seen = read();
    if (holds(seen) || Date.now() > deadline) return seen;
    await new Promise((r) => setTimeout(r, 500));
  }
}

const answers = (dir) => cli(dir, 'test_log', '単語').rows.map((r) => [r.reg_no, r.result, r.seq]).sort();
const cards = (dir) => cli(dir, 'list_words', '', '', 0).rows.map((r) => [r.reg_no, r.branch_no, r.word, r.ja, r.level]);

test('the instances replicate plain files both ways and hold sockets on 127.0.0.1 only', async () => {
  for (const [from, to] of [[pair.a, pair.b], [pair.b, pair.a]]) {
    const name = `probe/from-${from.name}.txt`;
    mkdirSync(path.join(from.folder, 'probe'), { recursive: true });
    writeFileSync(path.join(from.folder, name), `written on ${from.name}`);
    assert.equal(String(await waitForFile(to, name)), `written on ${from.name}`);
  }
  for (const instance of [pair.a, pair.b]) {
    const sockets = socketsOf(instance);
    // At least the GUI and the sync listener, so an empty list cannot pass.
    assert.ok(sockets.length >= 2, JSON.stringify(sockets));
    for (const s of sockets) {
      assert.ok(['127.0.0.1', '::1'].includes(s.local), `${instance.name} ${JSON.stringify(s)}`);
      assert.ok(['127.0.0.1', '::1', '0.0.0.0', '::'].includes(s.remote), `${instance.name} ${JSON.stringify(s)}`);
    }
  }
});

test('a new card and an answer on A reach B through Syncthing, and an answer on B reaches A', async () => {
  const added = cli(a, 'save_word', { reg_no: 'E0100', branch_no: 1, word: 'harvest', ja: '収穫', level: '4' });
  assert.equal(added.ok, true, JSON.stringify(added));
  cli(a, 'test_answer', 'E0001', 1, '単語', '覚えていた');
  // A is the first machine of the folder; B waits for its files and then joins.
  const first = cli(a, 'sync_first_machine');
  assert.equal(first.ok, true, first.message);
  assert.ok(first.files_written >= 1, JSON.stringify(first));

  const harvestOnB = await syncUntil(b, () => cli(b, 'list_words', 'harvest').rows, (rows) => rows.length > 0);
  assert.deepEqual(harvestOnB.map((r) => [r.reg_no, r.branch_no, r.word, r.ja, r.level]), [['E0100', 1, 'harvest', '収穫', '4']]);
  const onB = await syncUntil(b, () => answers(b), (rows) => rows.length > 0);
  assert.deepEqual(onB, [['E0001', '覚えていた', 1]]);

  cli(b, 'test_answer', 'E0002', 1, '単語', '忘れてた');
  assert.equal(cli(b, 'sync_now').ok, true);
  const onA = await syncUntil(a, () => answers(a), (rows) => rows.length > 1);
  assert.deepEqual(onA, [['E0001', '覚えていた', 1], ['E0002', '忘れてた', 1]]);

  // Both machines now hold the same collection: the seed once (both imported the same one)
  // and the new card.
  assert.deepEqual(answers(b), onA);
  assert.deepEqual(cards(b), cards(a));
  assert.deepEqual(cards(a).map(([regNo]) => regNo).sort(),
    ['E0001', 'E0002', 'E0003', 'E0004', 'E0005', 'E0006', 'E0007', 'E0008', 'E0100']);
});
