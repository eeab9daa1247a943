// CSV work in the real window: picking a file through the (answered) open dialog,
// importing it with its bad rows shown, exporting and importing the word list back, and
// the same exports as Excel workbooks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, $, mode, waitFor,
} from './harness.mjs';

skipUnlessBuilt();

const READ_WORKBOOK = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../unit/lexo_app/exchange/workbook/peers/read_workbook.py');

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

// The next open dialog returns this path (an empty text plays "cancelled").
function answerNextDialog(file) {
  writeFileSync(answers, `${readFileSync(answers, 'utf8')}${file}\n`);
}

const resultText = (id) => app.driver.executeScript(`return document.getElementById('${id}').textContent`);

async function importPicked(file, overwrite) {
  answerNextDialog(file);
  await $(app, '#csv-pick').click();
  await waitFor(app, `return document.getElementById('csv-path').textContent === ${JSON.stringify(file)}`);
  const box = await $(app, '#csv-overwrite');
  if ((await box.isSelected()) !== overwrite) await box.click();
  await app.driver.executeScript('document.getElementById("csv-import-result").textContent = ""');
  await $(app, '#csv-import').click();
  await waitFor(app, 'return document.querySelector("#csv-import-result .ok, #csv-import-result .warn")');
  return resultText('csv-import-result');
}

test('a picked CSV imports with its counts and bad rows shown, and the list follows', async () => {
  await mode(app, 'csv');
  const file = path.join(dir, 'new words.csv');
  writeFileSync(file, [
    '英単語,登録NO,意味(日本語),余分な列',
    'island,E0100,島,x',
    'nowhere,,どこにも,',
    'apple,E0001,りんご（上書き）,',
  ].join('\r\n'));
  const text = await importPicked(file, false);
  assert.match(text, /取り込みました（追加 1 ／ 更新 0 ／ 素通り 1）/);
  assert.match(text, /3行目: 登録NO が空です/);
  await shot(app, '11-csv-import');
  assert.equal(cli(dir, 'list_words', 'island').rows.length, 1);
  assert.equal(cli(dir, 'list_words', 'E0001').rows[0].ja, 'りんご');

  await mode(app, 'study');
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 9');
});

test('a cancelled dialog keeps the earlier choice', async () => {
  await mode(app, 'csv');
  const before = await resultText('csv-path');
  answerNextDialog('');
  await $(app, '#csv-pick').click();
  await app.driver.sleep(300);
  assert.equal(await resultText('csv-path'), before);
});

test('the word list exported as CP932 imports back as one update per card', async () => {
  await $(app, '#csv-export-words').click();
  await waitFor(app, 'return document.querySelector("#csv-export-result .ok")');
  const message = await $(app, '#csv-export-result .ok').getText();
  assert.match(message, /^9 行を書き出しました: /);
  assert.equal(await $(app, '#csv-export-result .open-folder').isDisplayed(), true);
  await shot(app, '12-csv-export');
  const exported = message.replace(/^9 行を書き出しました: /, '');
  const text = new TextDecoder('shift_jis').decode(readFileSync(exported));
  assert.match(text, /^登録NO,枝番,レベル,英単語,品詞,意味\(日本語\),意味\(英語\),例文\(英語\),例文\(日本語\),解説,通算チェック回数,最終チェック日時\r\n/);
  assert.match(text, /E0100,1,,island,,島,/);

  const back = await importPicked(exported, true);
  assert.match(back, /取り込みました（追加 0 ／ 更新 9 ／ 素通り 0）/);

  await $(app, '#csv-export-template').click();
  await waitFor(app, 'return /見本を書き出しました/.test(document.getElementById("csv-export-result").textContent)');
  const files = readdirSync(path.join(dir, 'export'));
  assert.ok(files.includes('取り込み見本.csv'), files.join(', '));
});

test('test records export in the order they were given', async () => {
  cli(dir, 'test_answer', 'E0001', 1, '単語', '忘れてた');
  cli(dir, 'test_answer', 'E0001', 1, '単語', '覚えていた');
  await $(app, '#csv-export-tests').click();
  await waitFor(app, 'return /^2 行を書き出しました/.test(document.querySelector("#csv-export-result .ok")?.textContent || "")');
  const file = (await $(app, '#csv-export-result .ok').getText()).replace(/^2 行を書き出しました: /, '');
  const lines = new TextDecoder('shift_jis').decode(readFileSync(file)).trim().split('\r\n');
  assert.equal(lines.length, 3);
  assert.match(lines[1], /^E0001,1,単語,.*,忘れてた,1,apple,りんご$/);
  assert.match(lines[2], /^E0001,1,単語,.*,覚えていた,2,apple,りんご$/);
});

test('both lists export as Excel workbooks from their own buttons', async () => {
  for (const [button, name, rows] of [['#xlsx-export-words', '単語一覧', 9], ['#xlsx-export-tests', 'テスト記録', 2]]) {
    await app.driver.executeScript('document.getElementById("csv-export-result").textContent = ""');
    await $(app, button).click();
    await waitFor(app, 'return document.querySelector("#csv-export-result .ok")');
    const message = await $(app, '#csv-export-result .ok').getText();
    const file = message.replace(`${rows} 行を書き出しました: `, '');
    assert.notEqual(file, message, message);
    assert.match(path.basename(file), new RegExp(`^${name}_\\d{8}_\\d{6}\\.xlsx$`));
    const book = JSON.parse(execFileSync('/usr/bin/python3', [READ_WORKBOOK, file], { encoding: 'utf8' }));
    assert.deepEqual(book.sheets, [name]);
    assert.equal(book.rows.length, rows + 1);
  }
  await shot(app, '13-xlsx-export');
});
