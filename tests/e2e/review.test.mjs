// Today's reviews in the real window, on a clock the test moves: cards graded in a word test
// come due days later, the set-up screen offers them with one button, the detail view and the
// test-record screen show the schedule.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, painted, $, mode, waitFor, press,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;
let clock;
const setClock = (at) => writeFileSync(clock, `${at}\n`);
const progress = () => waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent');
const reviewBox = () => waitFor(app, 'return document.querySelector("#test-setup .review-today")?.textContent');

before(async () => {
  dir = programFolder();
  clock = path.join(dir, 'now.txt');
  setClock('2026-03-01 09:00:00');
  process.env.MIRULEN_NOW = clock;  // lexo_cli reads the same clock
  cli(dir, 'bootstrap');
  app = await startApp(dir, { env: { MIRULEN_NOW: clock } });
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
  delete process.env.MIRULEN_NOW;
});

async function setupScreen() {
  await mode(app, 'study');
  await mode(app, 'wordtest');
  await waitFor(app, 'return !document.getElementById("view-test").hidden && document.querySelector("#test-setup form")');
}

test('graded cards come due when the clock moves on, and the button runs exactly them', async () => {
  await setupScreen();
  assert.equal(await reviewBox(), '今日の復習はありません。');
  await $(app, '#test-setup select[name="order"] option[value="登録No順"]').click();
  await $(app, '#test-setup select[name="pick"] option[value="ぜんぶ"]').click();
  const count = await $(app, '#test-setup input[name="count"]');
  await count.clear();
  await count.sendKeys('3');
  await $(app, '#test-setup button[type="submit"]').click();
  // apple 覚えていた (due in 2 days), book 思い出した and carry 忘れてた (due tomorrow).
  for (const [i, key] of [['1 / 3', '1'], ['2 / 3', '2'], ['3 / 3', '4']]) {
    await waitFor(app, `return document.querySelector("#test-run .progress-text")?.textContent === "${i}"`);
    await press(app, ' ');
    await press(app, key);
  }
  await waitFor(app, 'return !document.getElementById("test-summary").hidden');

  setClock('2026-03-02 10:00:00');
  await setupScreen();
  await waitFor(app, 'return document.querySelector("#test-setup .review-start")');
  assert.equal(await $(app, '#test-setup .review-start').getText(), '今日の復習 2 語をはじめる');

  setClock('2026-03-04 10:00:00');
  await setupScreen();
  await waitFor(app, 'return document.querySelector("#test-setup .review-start")?.textContent === "今日の復習 3 語をはじめる"');
  await painted(app);
  await shot(app, 'review-setup');
  assert.deepEqual(cli(dir, 'review_forecast', '単語').days.slice(0, 2).map((d) => d.c), [3, 0]);

  await $(app, '#test-setup .review-start').click();
  await waitFor(app, 'return !document.getElementById("test-run").hidden');
  assert.equal(await progress(), '1 / 3');
  // Book and carry were due two days ago, apple today: the faintest first.
  const asked = [];
  for (const i of ['1 / 3', '2 / 3', '3 / 3']) {
    await waitFor(app, `return document.querySelector("#test-run .progress-text")?.textContent === "${i}"`);
    asked.push(await $(app, '#test-run .q-word').getText());
    await press(app, ' ');
    await press(app, '1');
  }
  await waitFor(app, 'return !document.getElementById("test-summary").hidden');
  assert.deepEqual([...asked].sort(), ['apple', 'book', 'carry']);
  assert.equal(asked[2], 'apple');

  await setupScreen();
  assert.equal(await reviewBox(), '今日の復習はありません。');
});

test('the detail view shows the next review and the recall per kind', async () => {
  await mode(app, 'study');
  await waitFor(app, 'return document.querySelectorAll("#list-body tr").length > 0');
  await mode(app, 'detail');
  await waitFor(app, 'return document.querySelector("#detail-body .review-due_word")');
  const word = await $(app, '#detail-body .review-due_word').getText();
  assert.match(word, /^次の復習 2026-03-\d\d　いま思い出せる確率 100%$/);
  assert.equal(await $(app, '#detail-body .review-due_ex').getText(), 'まだテストしていません');
});

test('the test-record screen shows the 14-day forecast and a year of study days with the streaks', async () => {
  await mode(app, 'log');
  await waitFor(app, 'return document.querySelectorAll("#log-forecast .bar").length === 15');
  await waitFor(app, 'return document.querySelectorAll("#log-calendar .day:not(.blank)").length === 365');
  const studied = await app.driver.executeScript(
    'return [...document.querySelectorAll("#log-calendar .day")].filter((d) => !d.classList.contains("shade0") && !d.classList.contains("blank")).map((d) => d.dataset.d + "=" + d.dataset.c)');
  assert.deepEqual(studied, ['2026-03-01=3', '2026-03-04=3']);
  assert.equal(await $(app, '#log-streaks .current').getText(), 'いまの連続 1 日');
  assert.equal(await $(app, '#log-streaks .longest').getText(), '最長 1 日');
  await painted(app);
  await shot(app, 'review-calendar');
});

test('a word forgotten four times after it was known is 苦手 in the list and the detail, and the record screen shows the share recalled', async () => {
  // decide: known once, then forgotten four times; with the three second answers above, 7 reviews of which 3 recalled.
  for (const grade of ['覚えていた', '忘れてた', '忘れてた', '忘れてた', '忘れてた']) cli(dir, 'test_answer', 'E0004', 1, '単語', grade);
  await mode(app, 'study');
  await $(app, '#list-only option[value="weak"]').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 1');
  const mark = await $(app, '#list-body tr[data-id] .c-word .weak-mark');
  assert.equal(await mark.getText(), '苦手');
  assert.match(await mark.getAttribute('title'), /4 回以上/);
  assert.equal(await $(app, '#list-body tr[data-id] .c-reg').getText(), 'E0004');
  await painted(app);
  await shot(app, 'weak-list');

  await $(app, '#list-body tr[data-id] button[data-act="open"]').click();
  await waitFor(app, 'return document.querySelector("#detail-body .card-head .weak-mark")');
  assert.equal(await $(app, '#detail-body .lapses-line').getText(), '覚えたあとで忘れた回数 4 回（単語と例文の合計）');
  await mode(app, 'study');
  await $(app, '#list-only option[value=""]').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id] .weak-mark").length === 1 && document.querySelectorAll("#list-body tr[data-id]").length > 1');

  await mode(app, 'log');
  const line = '実際の記憶率 単語 43 %（復習 7 回のうち 3 回）・例文 —（復習はまだありません）（目標 90 %）';
  await waitFor(app, `return document.getElementById("log-retention")?.textContent === ${JSON.stringify(line)}`);
  await painted(app);
  await shot(app, 'true-retention');
});
