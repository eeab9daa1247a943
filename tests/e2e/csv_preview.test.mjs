// A learner's own word list in the real window: choosing it opens the preview with the
// proposed column matching and the counts, a changed matching changes the counts, and the
// words arrive with new registration numbers; words already there are counted and added or
// passed over as chosen; the header switch keeps the matching; やめる leaves everything as it was.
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
  assert.match(await text('#csv-preview-info'), /Shift_JIS ・ タブ区切り ・ 2 行/);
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

const sameWordShown = () => app.driver.executeScript(
  'const f = document.getElementById("csv-same-word"); return f.hidden ? "" : document.getElementById("csv-same-word-count").textContent');
const cardsOf = (w) => cli(dir, 'list_words', w).rows.filter((r) => r.word === w).map((r) => r.reg_no);

test('words already in the catalogue are counted, then passed over or added as chosen', async () => {
  const file = path.join(dir, 'again words.csv');
  writeFileSync(file, 'word,meaning\napple,りんご\nbook,本\nmeadow,牧草地\n');
  await choose(file);
  assert.equal(await sameWordShown(), '同じ英単語がすでにあります 2 件');
  assert.match(await text('#csv-preview-counts'), /追加 3 ／/);
  await $(app, 'input[name="csv-same-word"][value="pass"]').click();
  await waitFor(app, 'return /追加 1 ／/.test(document.getElementById("csv-preview-counts").textContent)');
  await app.driver.sleep(300); // the screenshot shows the last painted frame
  await shot(app, '13b-csv-same-word');
  assert.match(await importShown(), /取り込みました（追加 1 ／ 更新 0 ／ 素通り 0）。同じ英単語がすでにある 2 件は取り込みませんでした/);
  assert.deepEqual(cardsOf('apple'), ['E0001']);
  assert.equal(cardsOf('meadow').length, 1);

  // The next file starts from adding them, as the import always has.
  const next = path.join(dir, 'book again.csv');
  writeFileSync(next, 'word\nbook\n');
  await choose(next);
  assert.equal(await sameWordShown(), '同じ英単語がすでにあります 1 件');
  const added = await importShown();
  assert.match(added, /取り込みました（追加 1 ／ 更新 0 ／ 素通り 0）/);
  assert.doesNotMatch(added, /同じ英単語/);
  assert.equal(cardsOf('book').length, 2);
});

test('the header switch keeps the matching, and 取り込む waits while a matching problem stands', async () => {
  const file = path.join(dir, 'switch.csv');
  writeFileSync(file, '英単語,意味,メモ\nriver,川,x\n');
  await choose(file);
  assert.deepEqual(await fields(), ['word', 'ja', 'note']);
  await $(app, '#csv-preview-table select[data-col="2"] option[value="ex_ja"]').click();
  const title = () => app.driver.executeScript('return document.querySelector(\'#csv-preview-table select[data-col="2"]\').title');
  assert.equal(await title(), '例文(日本語)');

  await $(app, '#csv-header').click();
  await waitFor(app, 'return / 2 行$/.test(document.getElementById("csv-preview-info").textContent)');
  assert.deepEqual(await fields(), ['word', 'ja', 'ex_ja']);
  assert.match(await text('#csv-preview-counts'), /追加 2 ／/);
  await $(app, '#csv-header').click();
  await waitFor(app, 'return / 1 行$/.test(document.getElementById("csv-preview-info").textContent)');
  assert.deepEqual(await fields(), ['word', 'ja', 'ex_ja']);

  await $(app, '#csv-preview-table select[data-col="0"] option[value=""]').click();
  await waitFor(app, 'return /英単語 の列を選んでください/.test(document.getElementById("csv-preview-problem").textContent)');
  assert.equal(await $(app, '#csv-import').isEnabled(), false);
  await $(app, '#csv-preview-table select[data-col="0"] option[value="word"]').click();
  await waitFor(app, 'return !document.getElementById("csv-import").disabled');
  assert.equal(await text('#csv-preview-problem'), '');

  assert.match(await importShown(), /追加 1 ／/);
  const river = cli(dir, 'list_words', 'river').rows.find((r) => r.word === 'river');
  assert.deepEqual([river.ja, river.ex_ja, river.note], ['川', 'x', '']);
});
