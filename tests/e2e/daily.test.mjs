// A learner's days in the real window on the shipped 2,000-card vocabulary and a clock the
// test moves: the first day's new words from the 今日の学習 strip with two forgotten ones asked
// again, the window left open past midnight, a later day's reviews before its new words, and
// a search that lists the word itself first, and the red sheet turned the other way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, painted, $, mode, waitFor, press, Key,
} from './harness.mjs';

skipUnlessBuilt();

const CHUNK = 50; // list pieces smaller than the catalogue, so reaching every card needs paging
let dir;
let app;
let clock;
const setClock = (at) => writeFileSync(clock, `${at}\n`);
const text = (css) => app.driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
const stripCount = (key) => text(`#today-strip .today-count.${key} dd`);
const badge = (p) => `単語 復習 ${p.due}・新 ${p.new_left}${p.relearning ? `・覚え直し ${p.relearning}` : ''}`;

// The window notices a new day when it comes back to the front; the program reads the clock
// file again within a second, so the focus is given until the badge shows what is expected.
const badgeAfterFocus = (expected) => waitFor(app, `
  window.dispatchEvent(new Event('focus'));
  return document.getElementById('today-badge').textContent === arguments[0];`, 10000, expected);

before(async () => {
  dir = programFolder(null, { list_chunk: CHUNK });
  clock = path.join(dir, 'now.txt');
  setClock('2026-03-01 23:40:00');
  process.env.MIRULEN_NOW = clock; // lexo_cli reads the same clock
  cli(dir, 'bootstrap');
  app = await startApp(dir, { env: { MIRULEN_NOW: clock } });
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
  delete process.env.MIRULEN_NOW;
});

// Answers the running session card by card; grade(word, asked) gives the key 1-4. Every card
// shows its four interval hints before it is graded. Returns the words in the order asked.
async function answerSession(grade, shotName = '') {
  const asked = [];
  let last = '';
  for (;;) {
    const now = await waitFor(app, `
      if (!document.getElementById('test-summary').hidden) return { done: true };
      const p = document.querySelector('#test-run .progress-text');
      if (document.getElementById('test-run').hidden || !p || p.textContent === arguments[0]) return null;
      const hints = [...document.querySelectorAll('#test-run .grade .hint')].map((h) => h.textContent);
      if (hints.length !== 4 || hints.some((h) => !h)) return null;
      return { progress: p.textContent, word: document.querySelector('#test-run .q-word').textContent, hints };`, 10000, last);
    if (now.done) return asked;
    for (const hint of now.hints) assert.match(hint, /^\d+(分|時間|日|か月|年)後$/, `hint of ${now.word}`);
    last = now.progress;
    const key = grade(now.word, asked);
    asked.push(now.word);
    await press(app, ' ');
    if (asked.length === 1 && shotName) {
      await painted(app);
      await shot(app, shotName);
    }
    await press(app, key);
  }
}

const firstCards = (n) => cli(dir, 'list_words', '', '', n).rows;
const words = (from, to) => firstCards(to).slice(from).map((r) => r.word);

test('the first day: 20 new words from the strip, the two forgotten ones asked again until known', async () => {
  await waitFor(app, 'return document.querySelector("#today-strip .today-start")');
  assert.deepEqual([await stripCount('due'), await stripCount('new_left'), await stripCount('relearning')], ['0', '20', '0']);
  assert.equal(await text('#today-badge'), '単語 復習 0・新 20');
  assert.ok(await app.driver.executeScript('return document.activeElement.classList.contains("today-start")'));
  await painted(app);
  await shot(app, 'daily-strip');

  await press(app, Key.ENTER);
  const firstTwenty = words(0, 20);
  const forgotten = [firstTwenty[1], firstTwenty[4]];
  const asked = await answerSession((word, before) => (forgotten.includes(word) && !before.includes(word) ? '4' : '1'), 'daily-grade-hints');

  // Registration order; each forgotten card comes back after three others.
  assert.deepEqual([...new Set(asked)], firstTwenty);
  assert.equal(asked.length, 22);
  for (const word of forgotten) {
    const first = asked.indexOf(word);
    assert.equal(asked.indexOf(word, first + 1), first + 4, word);
  }

  const log = cli(dir, 'test_log', '単語');
  assert.equal(log.total, 22);
  const byWord = {};
  for (const r of [...log.rows].sort((a, b) => a.seq - b.seq)) (byWord[r.word] ||= []).push(r.result);
  for (const word of firstTwenty) {
    assert.deepEqual(byWord[word], forgotten.includes(word) ? ['忘れてた', '覚えていた'] : ['覚えていた'], word);
  }

  // The summary lists the forgotten words with their meanings and next review day.
  await waitFor(app, 'return document.querySelectorAll("#test-summary .missed-list li").length === 2 && document.querySelector("#test-summary .missed-next").textContent');
  const missed = await app.driver.executeScript(`return [...document.querySelectorAll('#test-summary .missed-list li')]
    .map((li) => [li.querySelector('.missed-word').textContent, li.querySelector('.missed-ja').textContent, li.querySelector('.missed-next').textContent])`);
  const meanings = firstCards(20);
  assert.deepEqual(missed.map(([w, ja]) => [w, ja]), forgotten.map((w) => [w, meanings.find((r) => r.word === w).ja]));
  for (const [, , next] of missed) assert.match(next, /^次の復習 2026\/03\/\d\d$/);
  await painted(app);
  await shot(app, 'daily-summary');

  await mode(app, 'study');
  await waitFor(app, 'return document.querySelector("#today-strip .today-count.new_left dd")?.textContent === "0"');
  assert.equal(await text('#today-badge'), badge(cli(dir, 'today_plan', '単語')));
});

test('a window left open past midnight moves on to the new day', async () => {
  setClock('2026-03-02 00:00:05');
  await badgeAfterFocus(badge({ ...cli(dir, 'today_plan', '単語'), new_left: 20 }));
  assert.equal(await text('#today-strip .today-date'), '03/02');
  await mode(app, 'log');
  await waitFor(app, 'return document.querySelector("#log-forecast .bar.today")?.title.startsWith("2026-03-02")');
  await app.driver.executeScript('[...document.querySelectorAll("#view-log .toolbar button")].find((b) => b.textContent === "今日").click()');
  await waitFor(app, 'return document.getElementById("log-from").value === "2026/03/02"');
  assert.equal(await app.driver.executeScript('return document.getElementById("log-to").value'), '2026/03/02');
});

test('a later day: reviews first, then the new words at the pace set on the strip', async () => {
  setClock('2026-03-04 09:00:00');
  await mode(app, 'study');
  const plan = cli(dir, 'today_plan', '単語');
  assert.ok(plan.due > 0, 'the cards known on the first day are due');
  await badgeAfterFocus(badge(plan));
  const pace = await $(app, '#today-pace');
  await pace.clear();
  await pace.sendKeys('5', Key.TAB);
  await waitFor(app, 'return document.querySelector("#today-strip .today-count.new_left dd")?.textContent === "5"');
  assert.equal(cli(dir, 'bootstrap').new_per_day, 5);

  // Both set-up screens offer the same session first, focused.
  await mode(app, 'wordtest');
  await waitFor(app, 'return document.activeElement?.classList.contains("daily-start")');
  assert.equal(await $(app, '#test-setup .daily-start').getText(), '今日の学習をはじめる');
  await painted(app);
  await shot(app, 'daily-setup');

  await mode(app, 'study');
  await waitFor(app, 'return document.querySelector("#today-strip .today-start")');
  await $(app, '#today-strip .today-start').click();
  const asked = await answerSession(() => '1');
  assert.equal(asked.length, plan.due + 5);
  assert.deepEqual(asked.slice(plan.due), words(20, 25));
  assert.ok(asked.slice(0, plan.due).every((w) => words(0, 20).includes(w)));
});

test('a search for "river" lists river first, marks the matches and counts every hit; paging reaches every card', async () => {
  await mode(app, 'study');
  await waitFor(app, `return document.getElementById('list-count').textContent.startsWith('2,000 件')`);
  const hits = cli(dir, 'list_words', 'river', '', 0).rows.length;
  assert.ok(hits > 1);
  await $(app, '#list-q').sendKeys('river');
  await waitFor(app, `return document.getElementById('list-count').textContent === '${hits} 件'`);
  assert.equal(await text('#list-body tr:first-child .c-word'), 'river');
  const marks = await app.driver.executeScript(
    'return [...document.querySelectorAll("#list-body tr:first-child mark")].map((m) => m.textContent.toLowerCase())');
  assert.ok(marks.length > 0 && marks.every((m) => m === 'river'), JSON.stringify(marks));
  await painted(app);
  await shot(app, 'daily-search');

  // ③詳細 from the last row of the first piece steps on into the next one.
  await $(app, '#list-q').clear();
  await $(app, '#list-q').sendKeys(' ', Key.BACK_SPACE);
  await waitFor(app, `return document.getElementById('list-count').textContent === '2,000 件' && document.querySelectorAll('#list-body tr[data-index]').length >= ${CHUNK}`);
  await $(app, `#list-body tr[data-index="${CHUNK - 1}"] .no-btn`).click();
  await waitFor(app, `return document.getElementById('detail-pos').textContent === '${CHUNK} / 2000'`);
  await press(app, Key.ARROW_RIGHT);
  // The position and the card are drawn one after the other: wait for both.
  const next = words(CHUNK, CHUNK + 1)[0];
  await waitFor(app, `return document.getElementById('detail-pos').textContent === '${CHUNK + 1} / 2000'
    && document.querySelector('#detail-body .word')?.textContent === ${JSON.stringify(next)}`);
  assert.equal(await text('#detail-body .word'), next);
});

test('the red sheet can hide the English words instead of the meanings, and keeps that choice', async () => {
  const visibility = (css) => app.driver.executeScript('return getComputedStyle(document.querySelector(arguments[0])).visibility', css);
  await mode(app, 'sheet');
  await waitFor(app, 'return document.querySelector("#list-body tr[data-index] .word-cover")');
  assert.equal(await visibility('#list-body tr[data-index] .sheet-cover .ja'), 'hidden');
  await $(app, '#sheet-hides-word').click();
  await waitFor(app, 'return document.getElementById("list-table").classList.contains("hides-word")');
  assert.deepEqual([await visibility('#list-body tr[data-index] .word-cover .word'), await visibility('#list-body tr[data-index] .sheet-cover .ja')],
    ['hidden', 'visible']);
  await app.driver.executeScript('document.querySelector("#list-body tr[data-index] .word-cover").focus()');
  await press(app, Key.ENTER);
  assert.equal(await visibility('#list-body tr[data-index] .word-cover .word'), 'visible');
  await app.driver.wait(() => cli(dir, 'bootstrap').sheet_hides === '英単語', 5000);

  await stopApp(app);
  app = await startApp(dir, { env: { MIRULEN_NOW: clock } });
  await mode(app, 'sheet');
  await waitFor(app, 'return document.querySelector("#list-body tr[data-index] .word-cover")');
  assert.equal(await app.driver.executeScript('return document.getElementById("sheet-hides-word").checked'), true);
  assert.equal(await visibility('#list-body tr[data-index] .word-cover .word'), 'hidden');
});
