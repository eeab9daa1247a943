// The FAQ tab in the real window: the seeded entries, search and category filter,
// Markdown answers with tables and pictures, links handed to the desktop (local ones only
// after a yes, programs never), editing,
// reordering and deleting, and answers that try to run script.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, chmodSync, mkdirSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot,
  $, mode, waitFor, Key,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;
let record;
let answers;

before(async () => {
  dir = programFolder();
  // A desktop without registered applications and an xdg-open that only writes down
  // what it was given: links the page hands over are observed, never opened.
  const desk = path.join(dir, 'desk');
  mkdirSync(path.join(desk, 'bin'), { recursive: true });
  mkdirSync(path.join(desk, 'xdg'), { recursive: true });
  record = path.join(desk, 'opened.txt');
  writeFileSync(path.join(desk, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(path.join(desk, 'bin', 'xdg-open'), 0o755);
  process.env.PATH = `${path.join(desk, 'bin')}:${process.env.PATH}`;
  // The user's own handler choices are left out; the system's stay (WebKit needs its
  // data folders), and a test machine registers no web browser there.
  for (const v of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME']) process.env[v] = path.join(desk, 'xdg');

  // Seeded on the first start; then one entry that tries its luck with markup.
  cli(dir, 'ping');
  cli(dir, 'faq_save', {
    question: '危ない回答',
    category: '検査',
    answer: '<img src="x" onerror="window.__pwned=1"><script>window.__pwned=2</script>\n\n'
      + '[サイト](https://example.com/a?b=1) と [メール](mailto:a@example.com)\n\n<a href="javascript:window.__pwned=3">js</a>\n\n'
      + `[メモ](file://${dir}/memo.txt) と [起動](file://${dir}/app.desktop)\n\n`
      + '<a href="https://example.com/over" style="position:fixed;inset:0;opacity:0" class="faq-editor">覆い</a>',
  });
  writeFileSync(path.join(dir, 'memo.txt'), 'memo');
  writeFileSync(path.join(dir, 'app.desktop'), '[Desktop Entry]\nType=Application\nExec=touch pwned\n');
  answers = path.join(dir, 'dialog-answers.txt');
  writeFileSync(answers, '');
  app = await startApp(dir, { dialogAnswers: answers });
  await mode(app, 'help');
  await $(app, '.help-tabs [data-page="faq"]').click();
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
});

const items = () => app.driver.executeScript(
  'return [...document.querySelectorAll(".faq-app .faq-question")].map((q) => q.textContent)');
const countText = () => $(app, '.faq-app .faq-count').getText();
const message = () => app.driver.executeScript('return document.querySelector(".faq-app .faq-message").textContent');

async function waitCount(n) {
  await waitFor(app, `return document.querySelectorAll(".faq-app .faq-item").length === ${n}`, 10000)
    .catch(async () => assert.equal((await items()).length, n));
}

const ctrlEnter = () => app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();

async function openItem(question) {
  await app.driver.executeScript(`
    const d = [...document.querySelectorAll('.faq-app .faq-item')].find((x) => x.querySelector('.faq-question').textContent === arguments[0]);
    d.open = true; d.scrollIntoView();`, question);
}

test('the seeded FAQ is listed and narrowed by search and category', async () => {
  await waitCount(17);
  assert.equal(await countText(), '17 / 17 件');
  assert.equal((await items())[0], 'Mirulen はどんなアプリですか？');
  await shot(app, 'faq-01-list');

  await $(app, '.faq-app .faq-q').sendKeys('バックアップ');
  await waitCount(1);
  assert.deepEqual(await items(), ['記録のバックアップはどうすればよいですか？']);
  await $(app, '.faq-app .faq-q').sendKeys(Key.ESCAPE);
  await waitCount(17);

  await $(app, '.faq-app .faq-category option[value="テスト"]').click();
  await waitCount(3);
  assert.equal(await countText(), '3 / 17 件');
  await $(app, '.faq-app .faq-category option[value=""]').click();
  await waitCount(17);
});

test('answers render tables, lists, sub-headings and the picture', async () => {
  await openItem('テストの「覚えていた」などの4つの評価はどう使い分けますか？');
  const shown = await waitFor(app, `
    const d = [...document.querySelectorAll('.faq-app .faq-item[open]')][0];
    const img = d && d.querySelector('.faq-answer img');
    if (!img || !img.complete || img.naturalWidth === 0) return null;
    return { tables: d.querySelectorAll('.faq-answer table').length, h3: d.querySelectorAll('.faq-answer h3').length,
             li: d.querySelectorAll('.faq-answer li').length, width: img.naturalWidth };`);
  assert.deepEqual(shown, { tables: 1, h3: 2, li: 3, width: 560 });
  await shot(app, 'faq-02-answer');
});

test('markup in an answer runs nothing and links go to the desktop, local ones after a yes', async () => {
  await openItem('危ない回答');
  await waitFor(app, 'return [...document.querySelectorAll(".faq-app .faq-item[open] a")].length >= 2');
  const state = await app.driver.executeScript(`
    const d = [...document.querySelectorAll('.faq-app .faq-item')].find((x) => x.textContent.includes('危ない回答'));
    const answer = [...d.querySelector('.faq-answer').querySelectorAll('*')];
    return { pwned: window.__pwned || 0, scripts: d.querySelectorAll('script').length,
             handlers: answer.filter((n) => n.hasAttribute('onerror')).length,
             overlay: [...answer.find((n) => n.tagName === 'A' && n.textContent === '覆い').attributes].map((a) => a.name).sort() };`);
  // No style or class: an answer cannot lay an invisible link over the window.
  assert.deepEqual(state, { pwned: 0, scripts: 0, handlers: 0, overlay: ['data-href', 'href', 'rel'] });

  const link = async (text) => app.driver.executeScript(`
    const a = [...document.querySelectorAll('.faq-app .faq-item[open] a')].find((x) => x.textContent === arguments[0]);
    a.click();`, text);
  const opened = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').sort() : []);
  await link('メール');
  await link('サイト');
  await app.driver.wait(() => opened().length === 2, 10000);
  assert.deepEqual(opened(), ['https://example.com/a?b=1', 'mailto:a@example.com']);

  // A program is refused without a question; a file opens once the dialog says yes.
  await link('起動');
  await waitFor(app, 'return document.querySelector(".faq-app .faq-message").textContent.includes("プログラム")');
  assert.equal(await message(), `プログラムとして動くファイルは開きません: ${path.join(dir, 'app.desktop')}`);
  appendFileSync(answers, 'yes\n');
  await link('メモ');
  await app.driver.wait(() => opened().length === 3, 10000);
  assert.deepEqual(opened(), [path.join(dir, 'memo.txt'), 'https://example.com/a?b=1', 'mailto:a@example.com']);
  await link('js');
  assert.equal(await app.driver.executeScript('return window.__pwned || 0'), 0);
  assert.match(await app.driver.getCurrentUrl(), /lexo\.html/);
});

test('a new entry is written with a live preview, corrected, moved and deleted', async () => {
  await $(app, '.faq-app .faq-add').click();
  await $(app, '.faq-app .faq-edit-q').sendKeys('　新しい質問　');
  await $(app, '.faq-app .faq-edit-category').sendKeys('検査');
  await $(app, '.faq-app .faq-edit-answer').sendKeys('### 小見出し', Key.ENTER, Key.ENTER, '- 一つ目', Key.ENTER, '- 二つ目');
  await waitFor(app, 'return document.querySelectorAll(".faq-app .faq-preview h3, .faq-app .faq-preview li").length === 3');
  await shot(app, 'faq-03-editor');
  await ctrlEnter();
  await waitCount(18);
  assert.equal(await message(), '登録しました');
  assert.equal((await items())[17], '新しい質問');

  // Correct it: the editor opens with its values, Ctrl+Enter saves in place.
  await openItem('新しい質問');
  await app.driver.executeScript(`
    const d = [...document.querySelectorAll('.faq-app .faq-item')].find((x) => x.textContent.includes('新しい質問'));
    [...d.querySelectorAll('.faq-item-actions button')].find((b) => b.textContent === '編集').click();`);
  const q = await $(app, '.faq-app .faq-edit-q');
  assert.equal(await q.getAttribute('value'), '新しい質問');
  await q.clear();
  await q.sendKeys('直した質問');
  await ctrlEnter();
  await waitFor(app, 'return [...document.querySelectorAll(".faq-app .faq-question")].some((q) => q.textContent === "直した質問")');
  assert.equal(await message(), '書き換えました');

  const actions = (label) => app.driver.executeScript(`
    const d = [...document.querySelectorAll('.faq-app .faq-item')].find((x) => x.querySelector('.faq-question').textContent === '直した質問');
    [...d.querySelectorAll('.faq-item-actions button')].find((b) => b.textContent === arguments[0]).click();`, label);
  await actions('↑');
  await waitFor(app, 'return document.querySelectorAll(".faq-app .faq-question")[16]?.textContent === "直した質問"');
  const sorts = cli(dir, 'faq_list').items.map((e) => e.sort);
  assert.deepEqual(sorts, Array.from({ length: 18 }, (_, i) => i + 1));

  await actions('削除');
  await actions('本当に削除');
  await waitCount(17);
  assert.equal(await message(), '1件を消しました');
  assert.equal(cli(dir, 'faq_list').total, 17);
});

test('the visible entries are copied as text', async () => {
  await $(app, '.faq-app .faq-category option[value="検査"]').click();
  await waitCount(1);
  await $(app, '.faq-app .faq-copy').click();
  await waitFor(app, 'return document.querySelector(".faq-app .faq-message").textContent.includes("コピー")');
  assert.equal(await message(), '1件をコピーしました');
});

test('export writes what the list shows; import reads a chosen file; a cancelled dialog says nothing', async () => {
  const out = path.join(dir, 'faq_out.md');
  appendFileSync(answers, `${out}\n`);
  await $(app, '.faq-app .faq-export').click();
  await waitFor(app, 'return document.querySelector(".faq-app .faq-message").textContent.includes("書き出しました")');
  assert.equal(await message(), `1件を書き出しました: ${out}`);
  assert.match(readFileSync(out, 'utf8'), /^# FAQ（Mirulen）\n[\s\S]*\n## 危ない回答\n分類: 検査\n/);
  assert.doesNotMatch(readFileSync(out, 'utf8'), /## Mirulen はどんなアプリですか/);

  appendFileSync(answers, '\n');
  await $(app, '.faq-app .faq-import').click();
  await waitFor(app, 'return !document.querySelector(".faq-app .faq-import").disabled');
  assert.equal(await app.driver.executeScript('return document.querySelector(".faq-app .faq-message").hidden'), true);

  const incoming = path.join(dir, 'incoming.md');
  writeFileSync(incoming, '## 外から来た質問\n分類: 検査\n答え\n## 危ない回答\n上書きしない\n');
  appendFileSync(answers, `${incoming}\n`);
  await $(app, '.faq-app .faq-import').click();
  await waitCount(2);
  assert.equal(await message(), '1件を追加しました／1件は同じ質問があるので飛ばしました');
});
