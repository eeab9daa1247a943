// The 同期 panel of two machines sharing one sync folder, the folder "replicated" by both
// program folders pointing at it: a folder set in the panel through the folder dialog, a card
// added on the other machine coming in with 「いま同期」 and by itself once its files land, and
// a folder that does not exist refused with the program's message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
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
  answers = path.join(here, 'dialog-answers.txt');
  writeFileSync(answers, '');
  app = await startApp(here, { dialogAnswers: answers });
  await mode(app, 'help');
  await $(app, '#view-help .help-tabs [data-page="sync"]').click();
  await waitFor(app, 'return !document.getElementById("help-sync").hidden && document.getElementById("sync-status")?.children.length > 0');
});

after(async () => {
  await stopApp(app);
  for (const dir of [here, other, shared]) removeFolder(dir);
});

const resultText = (kind) => waitFor(app, `return document.querySelector("#sync-result .${kind}")?.textContent`);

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
