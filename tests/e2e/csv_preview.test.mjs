// A learner's own word list in the real window: choosing it opens the preview with the
// proposed column matching and the counts, a changed matching changes the counts, and the
// words arrive with new registration numbers; やめる leaves everything as it was.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, $, $$, mode, waitFor,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;
let answers;

before(async () => {
  dir = programFolder();
  answers = path.join(dir, 'dialog-answers.txt');
  writeFileSync(answers, '');
  app = await startApp(dir, { dialogAnswers: answers });
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
});

const text = (css) => app.driver.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? ''`);
const fields = () => app.driver.executeScript(
  'return Array.from(document.querySelectorAll("#csv-preview-table select.csv-field"), (s) => s.value)');

async function choose(file) {
  writeFileSync(answers, `${readFileSync(answers, 'utf8')}${file}\n`);
  await mode(app, 'csv');
  await $(app, '#csv-pick').click();
  await waitFor(app, `return document.getElementById('csv-path').textContent === ${JSON.stringify(file)}`);
  await waitFor(app, 'return !document.getElementById("csv-preview").hidden');
}

async function importShown() {
  await $(app, '#csv-import').click();
  await waitFor(app, 'return document.querySelector("#csv-import-result .ok, #csv-import-result .warn")');
  return text('#csv-import-result');
}

const word = (w) => cli(dir, 'list_words', w).rows.find((r) => r.word === w);

test('a two-column UTF-8 list without numbers imports with the proposed matching', async () => {
  const file = path.join(dir, 'my words.csv');
  writeFileSync(file, 'word,meaning\r\nharbour,港\r\nlantern,ちょうちん\r\n');
  await choose(file);
  assert.deepEqual(await fields(), ['word', 'ja']);
  assert.match(await text('#csv-preview-info'), /UTF-8 ・ カンマ区切り ・ 2 行/);
  assert.equal(await $$(app, '#csv-preview-table tbody tr').then((r) => r.length), 2);
  assert.match(await text('#csv-preview-counts'), /追加 2 ／ 更新 0 ／ 素通り 0 ／ 取り込めない行 0/);
  await shot(app, '13-csv-preview');

  assert.match(await importShown(), /取り込みました（追加 2 ／ 更新 0 ／ 素通り 0）/);
  assert.equal(await $(app, '#csv-preview').isDisplayed(), false);
  assert.deepEqual([word('harbour').reg_no, word('harbour').ja], ['E0009', '港']);
  assert.equal(word('lantern').reg_no, 'E0010');
});

test('a CP932 tab-separated list imports with a changed matching, its counts following', async () => {
  const file = path.join(dir, 'tabs.txt');
  const utf8 = '意味\t英単語\tメモ\r\n灯台\tlighthouse\tThe lighthouse stood alone.\r\n霧\tfog\t\r\n';
  writeFileSync(file, execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP932'], { input: utf8 }));
  await choose(file);
  assert.match(await text('#csv-preview-info'), /CP932 ・ タブ区切り ・ 2 行/);
  assert.deepEqual(await fields(), ['ja', 'word', 'note']);

  // Leaving out the word column is refused before anything is imported.
  await $(app, '#csv-preview-table select[data-col="1"] option[value=""]').click();
  await waitFor(app, 'return /英単語 の列を選んでください/.test(document.getElementById("csv-preview-problem").textContent)');
  assert.equal(await text('#csv-preview-counts'), '');
  await $(app, '#csv-preview-table select[data-col="1"] option[value="word"]').click();
  await $(app, '#csv-preview-table select[data-col="2"] option[value="ex_en"]').click();
  await waitFor(app, 'return /追加 2/.test(document.getElementById("csv-preview-counts").textContent)');
  assert.equal(await text('#csv-preview-problem'), '');

  assert.match(await importShown(), /取り込みました（追加 2 ／ 更新 0 ／ 素通り 0）/);
  const lighthouse = word('lighthouse');
  assert.deepEqual([lighthouse.ja, lighthouse.ex_en, lighthouse.note], ['灯台', 'The lighthouse stood alone.', '']);
  assert.equal(word('fog').ja, '霧');
});

test('a file in our own format shows the proposed matching and imports as it always has', async () => {
  const file = path.join(dir, 'ours.csv');
  writeFileSync(file, '登録NO,英単語,意味(日本語)\r\nE0200,quay,岸壁\r\n,pier,桟橋\r\n');
  await choose(file);
  assert.deepEqual(await fields(), ['reg_no', 'word', 'ja']);
  const counts = /追加 1 ／ 更新 0 ／ 素通り 0 ／ 取り込めない行 1/;
  assert.match(await text('#csv-preview-counts'), counts);
  await $(app, '#csv-overwrite').click();
  await app.driver.sleep(300);
  assert.match(await text('#csv-preview-counts'), counts);
  await $(app, '#csv-overwrite').click();
  const result = await importShown();
  assert.match(result, /取り込みました（追加 1 ／ 更新 0 ／ 素通り 0）/);
  assert.match(result, /3行目: 登録NO が空です/);
});

test('やめる closes the preview and imports nothing', async () => {
  const file = path.join(dir, 'again.csv');
  writeFileSync(file, 'word,meaning\nsail,帆\n');
  await choose(file);
  await $(app, '#csv-cancel').click();
  assert.equal(await $(app, '#csv-preview').isDisplayed(), false);
  assert.equal(await $(app, '#csv-import').isEnabled(), false);
  assert.equal(word('sail'), undefined);
});
