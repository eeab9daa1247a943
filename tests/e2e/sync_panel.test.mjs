// The 同期 panel of two machines sharing one sync folder, the folder "replicated" by both
// program folders pointing at it: a folder set in the panel through the folder dialog, a card
// added on the other machine coming in with 「いま同期」 and by itself once its files land, a
// removal of most cards held until the learner answers, and a folder that does not exist
// refused with the program's message. A third program folder, alone in its folder, waits to
// be told it is the first machine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, $, mode, waitFor,
} from './harness.mjs';

skipUnlessBuilt();

let here;
let other;
let shared;
let answers;
let app;

before(async () => {
  here = programFolder();
  other = programFolder();
  shared = mkdtempSync(path.join(os.tmpdir(), 'mirulen-e2e-shared-'));
  assert.equal(cli(other, 'save_sync_folder', shared).ok, true);
  // The other machine holds the study data first: this one joins it.
  assert.equal(cli(other, 'sync_first_machine').ok, true);
  answers = path.join(here, 'dialog-answers.txt');
  writeFileSync(answers, '');
  app = await startApp(here, { dialogAnswers: answers });
  await openPanel(app);
});

after(async () => {
  await stopApp(app);
  for (const dir of [here, other, shared]) removeFolder(dir);
});

const resultText = (kind, on = app) => waitFor(on, `return document.querySelector("#sync-result .${kind}")?.textContent`);

async function openPanel(on) {
  await mode(on, 'help');
  await $(on, '#view-help .help-tabs [data-page="sync"]').click();
  await waitFor(on, 'return !document.getElementById("help-sync").hidden && document.getElementById("sync-status")?.children.length > 0');
}

// Presses a button of the panel that runs a round and returns the round's first result line.
async function round(css) {
  await app.driver.executeScript('document.getElementById("sync-result").replaceChildren()');
  await $(app, css).click();
  return waitFor(app, 'return document.querySelector("#sync-result .ok, #sync-result .warn")?.textContent');
}

const cardCount = (dir) => cli(dir, 'list_words', '', '', 0).rows.length;

async function otherAdds(word) {
  assert.equal(cli(other, 'save_word', { reg_no: word.toUpperCase(), word, ja: '訳' }).ok, true);
  assert.equal(cli(other, 'sync_now').ok, true);
}

// The list of this machine shows the word (the list is drawn again, never reopened here).
const listed = (word) => waitFor(app,
  'return [...document.querySelectorAll("#list-body tr[data-id] .c-word")].some((td) => td.textContent === arguments[0])',
  15000, word);

test('a folder that does not exist is refused with the program\'s message and the setting stays', async () => {
  const missing = path.join(shared, 'no such folder');
  const box = await $(app, '#sync-folder');
  await box.clear();
  await box.sendKeys(missing);
  await $(app, '#sync-save').click();
  const expected = cli(other, 'save_sync_folder', missing);
  assert.equal(expected.ok, false);
  assert.equal(await resultText('warn'), expected.message);
  assert.equal(cli(here, 'sync_status').folder, '');
});

test('the folder chosen in the dialog is saved, and 「いま同期」 brings the other machine\'s card', async () => {
  writeFileSync(answers, `${shared}\n`);
  await $(app, '#sync-pick').click();
  await waitFor(app, 'return document.getElementById("sync-folder").value === arguments[0]', 10000, shared);
  await $(app, '#sync-save').click();
  await resultText('ok');
  assert.equal(cli(here, 'sync_status').folder, shared);

  await otherAdds('synchronicity');
  await $(app, '#sync-now').click();
  await waitFor(app, 'return document.querySelector("#sync-result .muted")?.textContent.startsWith("書き出し")');
  const machine = cli(other, 'sync_status').machine;
  const rows = await waitFor(app, `return [...document.querySelectorAll("#sync-status .sync-machines tbody tr")]
    .map((tr) => [...tr.cells].map((td) => td.textContent))`);
  await shot(app, '40-help-sync');
  assert.ok(rows.some((r) => r[1] === machine.id), JSON.stringify({ rows, machine }));
  await mode(app, 'study');
  await listed('synchronicity');
});

test('a card the other machine adds shows up by itself once its files land', async () => {
  await otherAdds('serendipity');
  await listed('serendipity');
});

test('removing most cards on the other machine waits for the learner: kept on both, or removed after a backup', async () => {
  // Enough cards that each removal below is far past what a file may take away unasked.
  const csv = path.join(other, 'more.csv');
  writeFileSync(csv, ['英単語,登録NO,意味(日本語)', ...Array.from({ length: 22 }, (_, i) => `word${i},E${200 + i},語${i}`)].join('\r\n'));
  cli(other, 'import_csv', csv);
  assert.equal(cli(other, 'sync_now').ok, true);
  await openPanel(app);
  await round('#sync-now');
  const total = cardCount(other);
  assert.equal(cardCount(here), total);
  const { name, id } = cli(other, 'sync_status').machine;

  for (const [choice, removedLine, left] of [['keep', null, total], ['apply', '単語 25 語を消しました', total - 25]]) {
    const gone = cli(other, 'list_words', '', '', 0).rows.slice(0, 25).map((r) => r.id);
    assert.equal(cli(other, 'delete_words', gone).ok, true);
    assert.equal(cli(other, 'sync_now').ok, true);
    // The window's own round may hold the file first; the panel asks either way.
    await round('#sync-now');
    const question = await waitFor(app, 'return document.querySelector("#sync-status .sync-held li p")?.textContent');
    assert.equal(question, `${name || id} の変更は 単語 25 語を消します。`, choice);
    assert.equal(cardCount(here), total, choice);
    await shot(app, `41-help-sync-held-${choice}`);

    await round(`#sync-status .sync-held button[data-choice="${choice}"]`);
    const lines = await app.driver.executeScript('return [...document.querySelectorAll("#sync-result p")].map((p) => p.textContent)');
    assert.equal(lines.find((l) => l.endsWith('を消しました')) ?? null, removedLine, `${choice}: ${JSON.stringify(lines)}`);
    assert.equal(await app.driver.executeScript('return document.querySelector("#sync-status .sync-held")'), null, choice);
    assert.deepEqual(cli(here, 'sync_status').held, [], choice);
    assert.equal(cardCount(here), left, choice);
    assert.equal(cli(other, 'sync_now').ok, true);
    assert.equal(cardCount(other), left, choice);
  }
  assert.ok(readdirSync(path.join(here, 'backup')).some((f) => f.endsWith('_before_sync.db')));
});

test('alone in an empty folder the panel waits until 「この機械が最初」, which writes this machine\'s files', async () => {
  const fresh = programFolder();
  const alone = mkdtempSync(path.join(os.tmpdir(), 'mirulen-e2e-alone-'));
  // What this machine wrote besides the file that names it.
  const written = () => readdirSync(path.join(alone, 'mirulen'), { recursive: true })
    .filter((f) => f.includes(path.sep) && path.basename(f) !== 'machine.json');
  let first;
  try {
    assert.equal(cli(fresh, 'save_sync_folder', alone).ok, true);
    first = await startApp(fresh);
    await openPanel(first);
    const waiting = cli(fresh, 'sync_status');
    assert.equal(waiting.waiting_first, true);
    const shown = await waitFor(first, 'return document.getElementById("sync-first") && document.querySelector("#sync-status .sync-ask p").textContent');
    assert.equal(shown, waiting.message);
    assert.deepEqual(written(), []);

    await $(first, '#sync-first').click();
    await resultText('ok', first);
    const { id } = cli(fresh, 'sync_status').machine;
    assert.ok(written().some((f) => f.startsWith(`${id}${path.sep}`)), JSON.stringify(written()));
    assert.equal(await first.driver.executeScript('return document.getElementById("sync-first")'), null);
  } finally {
    await stopApp(first);
    for (const dir of [fresh, alone]) removeFolder(dir);
  }
});
