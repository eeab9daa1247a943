// axe-core (WCAG 2.1 A and AA) on every screen of the real window, in the light and the dark
// theme; any serious or critical finding fails. The table of findings is printed per screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, $, mode, waitFor, press, painted, Key,
} from './harness.mjs';
import { audit, blocking, table } from './axe.mjs';

skipUnlessBuilt();

let dir;
let answers;

before(() => {
  dir = programFolder();
  // Two entries, so the FAQ screen shows its per-entry buttons twice over.
  for (const question of ['単語を追加するには？', 'テストをやめるには？']) {
    cli(dir, 'faq_save', { question, category: '使い方', answer: '**手順**\n\n1. 開く\n2. 押す' });
  }
  answers = path.join(dir, 'dialog-answers.txt');
  // A sync folder of its own, so the sync panel shows this machine and its last round.
  const shared = path.join(dir, 'shared');
  mkdirSync(shared);
  cli(dir, 'save_sync_folder', shared);
  cli(dir, 'sync_now');
});

after(() => removeFolder(dir));

async function helpTab(app, page) {
  await $(app, `#view-help .help-tabs [data-page="${page}"]`).click();
  await waitFor(app, `const p = document.getElementById('help-${page}'); return !p.hidden && p.children.length > 0`);
}

// answer: the answer mode; the chosen one is remembered, so self-grading is chosen outright.
async function startTest(app, name, answer = '') {
  // A session not yet done would come back instead of the set-up: the checked last card is accepted.
  if (await app.driver.executeScript('return !document.getElementById("test-run").hidden')) {
    await press(app, Key.ENTER);
    await waitFor(app, 'return !document.getElementById("test-summary").hidden');
  }
  await mode(app, 'study');
  await mode(app, name);
  await waitFor(app, 'return !document.getElementById("test-setup").hidden && document.querySelector("#test-setup select[name=answer_mode]")');
  await $(app, '#test-setup select[name="order"] option[value="登録No順"]').click();
  await $(app, '#test-setup select[name="pick"] option[value="ぜんぶ"]').click();
  await $(app, `#test-setup select[name="answer_mode"] option[value="${answer}"]`).click();
  const count = await $(app, '#test-setup input[name="count"]');
  await count.clear();
  await count.sendKeys(answer ? '1' : '2');
  await $(app, '#test-setup button[type="submit"]').click();
  await waitFor(app, 'return !document.getElementById("test-run").hidden');
  if (answer) {
    await waitFor(app, `return document.querySelector("#test-run .quiz-ask")?.childElementCount > 0
      && document.querySelector("#test-run .quiz-check").hidden`);
  }
}

// The answer is checked and the proposed grade shown.
function checked(app) {
  return waitFor(app, 'return !document.querySelector("#test-run .quiz-check").hidden && document.querySelector("#test-run .grades .chosen")');
}

// Each screen: its name and how to reach it from the one before.
const SCREENS = [
  ['①学習', (app) => mode(app, 'study').then(() => waitFor(app, 'return document.querySelector("#list-body tr[data-id]")'))],
  ['②赤シート', (app) => mode(app, 'sheet')],
  ['③詳細', (app) => mode(app, 'detail').then(() => waitFor(app, 'return document.querySelector("#detail-body .word")'))],
  ['単語を追加', async (app) => {
    await mode(app, 'study');
    await $(app, '#list-add').click();
    await waitFor(app, 'return document.getElementById("edit-dialog").open');
  }],
  ['④単語テスト 条件', async (app) => {
    await $(app, '#edit-cancel').click();
    await mode(app, 'wordtest');
    await waitFor(app, 'return document.querySelector("#test-setup form")');
  }],
  ['④単語テスト 出題', (app) => startTest(app, 'wordtest')],
  ['④単語テスト 答え', (app) => press(app, ' ')],
  ['④単語テスト まとめ', async (app) => {
    await press(app, '1');
    await waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent.startsWith("2 /")');
    await press(app, '2');
    await waitFor(app, 'return !document.getElementById("test-summary").hidden');
  }],
  ['⑤例文テスト 条件', async (app) => {
    await mode(app, 'extest');
    await waitFor(app, 'return document.querySelector("#test-setup form")');
  }],
  ['⑤例文テスト 答え', async (app) => {
    await startTest(app, 'extest');
    await press(app, ' ');
  }],
  ['④単語テスト 答え方', async (app) => {
    await mode(app, 'study');
    await mode(app, 'wordtest');
    await waitFor(app, 'return document.querySelector("#test-setup select[name=answer_mode]")');
    await $(app, '#test-setup select[name="answer_mode"] option[value="4択"]').click();
  }],
  ['4択 出題', (app) => startTest(app, 'wordtest', '4択')],
  ['4択 答え', (app) => press(app, '1').then(() => checked(app))],
  ['つづり 出題', (app) => startTest(app, 'wordtest', 'つづり')],
  ['つづり 答え', (app) => press(app, 'abc', Key.ENTER).then(() => checked(app))],
  ['穴埋め 出題', (app) => startTest(app, 'extest', '穴埋め')],
  ['穴埋め 答え', (app) => press(app, 'abc', Key.ENTER).then(() => checked(app))],
  ['聞き取り 出題', (app) => startTest(app, 'extest', '聞き取り')],
  ['聞き取り 答え', (app) => press(app, 'abc', Key.ENTER).then(() => checked(app))],
  ['テスト記録', (app) => mode(app, 'log').then(() => waitFor(app, 'return document.querySelector("#log-body tr")'))],
  ['CSV', (app) => mode(app, 'csv').then(() => waitFor(app, 'return document.getElementById("csv-pick")'))],
  ['CSV 下見', async (app) => {
    // A list of another shape, with a word the catalogue already has: every part of the preview shows.
    const list = path.join(dir, 'my words.csv');
    writeFileSync(list, 'word,meaning\r\napple,りんご\r\nharbour,港\r\n');
    writeFileSync(answers, `${list}\n`);
    await $(app, '#csv-pick').click();
    await waitFor(app, 'return !document.getElementById("csv-preview").hidden && document.querySelector("#csv-preview-table tbody tr")');
  }],
  ['？ このアプリについて', (app) => mode(app, 'help').then(() => helpTab(app, 'about'))],
  ['？ 手引書', (app) => helpTab(app, 'manual')],
  ['？ 記録の状態', (app) => helpTab(app, 'status')],
  ['？ 同期', (app) => helpTab(app, 'sync').then(() => waitFor(app, 'return document.querySelector("#sync-status table")'))],
  ['？ FAQ', (app) => helpTab(app, 'faq').then(() => waitFor(app, 'return document.querySelector("#help-faq .faq-item")'))],
  ['？ 問合せ・要望', (app) => helpTab(app, 'feedback')],
];

async function walk(scheme, env) {
  writeFileSync(answers, '');
  const app = await startApp(dir, { dialogAnswers: answers, env });
  const rows = [];
  try {
    const dark = await app.driver.executeScript('return matchMedia("(prefers-color-scheme: dark)").matches');
    assert.equal(dark, scheme === 'dark', `the page reports the ${scheme} scheme`);
    for (const [name, reach] of SCREENS) {
      await reach(app).catch((err) => { throw new Error(`${name} not reached: ${err.message}`); });
      await painted(app);
      rows.push(await audit(app, `${name} (${scheme})`));
    }
  } finally {
    await stopApp(app);
  }
  console.log(`axe-core, WCAG 2.1 A/AA, ${scheme}:\n${table(rows)}`);
  const failing = rows.filter((r) => blocking(r) > 0);
  assert.deepEqual(failing.map((r) => r.screen), [],
    failing.map((r) => `${r.screen}:\n${r.details.map((d) => `  ${d.id} (${d.impact})\n    ${d.nodes.join('\n    ')}`).join('\n')}`).join('\n'));
}

test('no serious or critical finding on any screen, light', () => walk('light', { GTK_THEME: 'Adwaita' }));

test('no serious or critical finding on any screen, dark', () => walk('dark', { GTK_THEME: 'Adwaita:dark' }));
