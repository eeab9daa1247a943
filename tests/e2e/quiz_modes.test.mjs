// The answer modes the program grades, in the real window and by keyboard alone: 4択, つづり,
// 穴埋め and 聞き取り each run a short session, the proposed grade is kept or changed, and the
// records they leave carry the mode. The set-up is chosen with the mouse as in the other tests.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, painted, $, $$, mode, waitFor, press, Key,
} from './harness.mjs';

skipUnlessBuilt();

// River's example does not hold the word, so 穴埋め has to leave it out; run has no example.
const SEED = `登録NO,枝番,レベル,英単語,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説
E0001,1,1,apple,名詞,りんご,a round fruit,I ate an apple.,私はりんごを食べた。,
E0002,1,1,book,名詞,本,a set of printed pages,This book is interesting.,この本は面白い。,
E0003,1,2,carry,動詞,運ぶ,to take from one place to another,She carried the box.,彼女は箱を運んだ。,
E0004,1,2,decide,動詞,決める,to make a choice,She decided to stay.,彼女は残ると決めた。,
E0005,1,1,river,名詞,川,a wide stream of water,We swam in the lake.,私たちは湖で泳いだ。,
E0006,1,1,chair,名詞,いす,a seat for one person,Sit on the chair.,いすに座って。,
E0007,1,2,window,名詞,窓,an opening in a wall,Open the window.,窓を開けて。,
E0008,1,2,run,動詞,走る,to move fast on foot,,,
`;

let dir;
let app;
let seedFile;

before(async () => {
  seedFile = path.join(os.tmpdir(), `mirulen-quiz-seed-${process.pid}.csv`);
  writeFileSync(seedFile, SEED);
  dir = programFolder(seedFile);
  cli(dir, 'bootstrap');
  app = await startApp(dir);
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
  removeFolder(seedFile);
});

const text = (css) => app.driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
// The live region is filled a frame after the screen, so screen readers hear it as new.
const heard = (pattern) => waitFor(app, 'return new RegExp(arguments[0]).test(document.getElementById("live-announcer")?.textContent)', 5000, pattern);
const proposed = () => text('#test-run .quiz-result .proposed strong');
const chosenGrade = () => text('#test-run .grades .grade.chosen');
const records = (kind, answerMode) => cli(dir, 'test_log', kind, '', '', 50, answerMode).rows
  .map((r) => `${r.word} ${r.result}`).sort();

// The set-up of one test kind with the given conditions and answer mode, then started.
async function start(tab, { answer, level, count, direction }) {
  await mode(app, 'study');
  await mode(app, tab);
  await waitFor(app, 'return !document.getElementById("test-setup").hidden && document.querySelector("#test-setup select[name=answer_mode]")');
  await $(app, '#test-setup select[name="order"] option[value="登録No順"]').click();
  await $(app, '#test-setup select[name="pick"] option[value="ぜんぶ"]').click();
  await $(app, `#test-setup select[name="level"] option[value="${level}"]`).click();
  await $(app, `#test-setup select[name="answer_mode"] option[value="${answer}"]`).click();
  if (direction) await $(app, `#test-setup select[name="direction"] option[value="${direction}"]`).click();
  const n = await $(app, '#test-setup input[name="count"]');
  await n.clear();
  await n.sendKeys(String(count));
  await $(app, '#test-setup button[type="submit"]').click();
  await question('1');
}

// Waits for the question of the given number to be ready for an answer.
function question(number) {
  return waitFor(app, `const p = document.querySelector("#test-run .progress-text");
    return p && p.textContent.startsWith(arguments[0] + " /") && document.querySelector("#test-run .quiz-ask").childElementCount > 0
      && document.querySelector("#test-run .quiz-check").hidden`, 10000, number);
}

function checked() {
  return waitFor(app, 'return !document.querySelector("#test-run .quiz-check").hidden && document.querySelector("#test-run .grades .chosen")');
}

function summary() {
  return waitFor(app, 'return !document.getElementById("test-summary").hidden');
}

// The key of the option showing this text.
async function keyOf(option) {
  const texts = await app.driver.executeScript(
    'return [...document.querySelectorAll("#test-run .choice span")].map((s) => s.textContent)');
  assert.equal(texts.length, 4, JSON.stringify(texts));
  assert.equal(new Set(texts).size, 4, JSON.stringify(texts));
  const i = texts.indexOf(option);
  assert.ok(i >= 0, `${option} among ${JSON.stringify(texts)}`);
  return { key: String(i + 1), wrong: String(((i + 1) % 4) + 1) };
}

test('4択: keys 1-4 choose, the proposal is kept or changed, both directions', async () => {
  await start('wordtest', { answer: '4択', level: '1', count: 2 });
  assert.equal(await text('#test-run .q-word'), 'apple');
  await heard('^1 / 2 問目。apple。');
  await press(app, (await keyOf('りんご')).key);
  await checked();
  assert.equal(await text('#test-run .verdict'), '正解');
  assert.equal(await proposed(), '提案: 覚えていた');
  await heard('^正解。正しい答え: りんご。提案: 覚えていた。');
  await painted(app);
  await shot(app, 'quiz-choice');
  await press(app, Key.ENTER);

  await question('2');
  assert.equal(await text('#test-run .q-word'), 'book');
  await press(app, (await keyOf('本')).wrong);
  await checked();
  assert.equal(await text('#test-run .verdict'), 'ちがいます');
  assert.equal(await text('#test-run .expected span'), '本');
  assert.equal(await proposed(), '提案: 初めて出会った');
  await press(app, '4');
  assert.equal((await chosenGrade()).trim(), '4 忘れてた');
  await press(app, Key.ENTER);
  await summary();
  assert.deepEqual(records('単語', '4択'), ['apple 覚えていた', 'book 忘れてた']);

  // 和→英: the meaning asks for the word among four English words.
  await start('wordtest', { answer: '4択', level: '2', count: 1, direction: '和→英' });
  assert.equal(await text('#test-run .q-meaning'), '運ぶ');
  await press(app, (await keyOf('carry')).key);
  await checked();
  assert.equal(await proposed(), '提案: 覚えていた');
  await press(app, Key.ENTER);
  await summary();
  assert.deepEqual(records('単語', '4択'), ['apple 覚えていた', 'book 忘れてた', 'carry 覚えていた']);
});

test('つづり: F1 shows the next letter and counts as help, Z takes back the last grade', async () => {
  await start('wordtest', { answer: 'つづり', level: '2', count: 2 });
  assert.equal(await text('#test-run .q-meaning'), '運ぶ');
  assert.equal(await text('#test-run .hint-key'), 'ヒント（F1）');
  await press(app, 'car', Key.F1);
  await waitFor(app, 'return document.querySelector("#test-run .quiz-help").textContent === "ヒント: carr_"');
  await press(app, 'ry', Key.ENTER);
  await checked();
  assert.equal(await proposed(), '提案: 思い出した');
  await press(app, Key.ENTER);

  await question('2');
  await press(app, 'decidd', Key.ENTER);
  await checked();
  // One wrong letter in a longer word: marked, and proposed as recalled.
  assert.equal(await proposed(), '提案: 思い出した');
  assert.equal(await text('#test-run .expected span'), 'decide');
  const marks = await app.driver.executeScript(
    'return [...document.querySelectorAll("#test-run .marks mark")].map((m) => m.textContent)');
  assert.ok(marks.length >= 1 && marks.join('').length <= 2, JSON.stringify(marks));
  assert.equal(await text('#test-run .marks'), 'decidd');
  await painted(app);
  await shot(app, 'quiz-spelling');

  // Z takes back carry's grade; carry is asked again and answered without the hint.
  await press(app, 'z');
  await question('1');
  assert.equal(await text('#test-run .q-meaning'), '運ぶ');
  await press(app, 'Carry ', Key.ENTER);
  await checked();
  assert.equal(await proposed(), '提案: 覚えていた');
  await press(app, Key.ENTER);
  await question('2');
  await press(app, 'decide', Key.ENTER);
  await checked();
  await press(app, '2', Key.ENTER);
  await summary();
  assert.deepEqual(records('単語', 'つづり'), ['carry 覚えていた', 'decide 思い出した']);
});

test('穴埋め: the set-up counts the cards it leaves out; the form is typed into the blank', async () => {
  await mode(app, 'study');
  await mode(app, 'extest');
  await waitFor(app, 'return document.querySelector("#test-setup select[name=answer_mode]")');
  await $(app, '#test-setup select[name="level"] option[value="1"]').click();
  await $(app, '#test-setup select[name="answer_mode"] option[value="穴埋め"]').click();
  await waitFor(app, 'return /1 語を出しません/.test(document.querySelector("#test-setup .left-out").textContent)');
  await painted(app);
  await shot(app, 'quiz-setup');
  await $(app, '#test-setup select[name="level"] option[value="2"]').click();
  await waitFor(app, 'return document.querySelector("#test-setup .left-out").textContent === ""');

  await start('extest', { answer: '穴埋め', level: '2', count: 2 });
  const sentence = await text('#test-run .q-sentence');
  assert.ok(sentence.startsWith('She ') && sentence.endsWith(' the box.') && !sentence.includes('carr'), sentence);
  assert.equal(await text('#test-run .q-translation'), '彼女は箱を運んだ。');
  await press(app, 'carried', Key.ENTER);
  await checked();
  assert.equal(await proposed(), '提案: 覚えていた');
  await painted(app);
  await shot(app, 'quiz-cloze');
  await press(app, Key.ENTER);

  await question('2');
  await press(app, 'chose', Key.ENTER);
  await checked();
  assert.equal(await text('#test-run .expected span'), 'decided');
  assert.deepEqual(await app.driver.executeScript(
    'return [...document.querySelectorAll("#test-run .marks mark")].map((m) => m.textContent)'), ['chose']);
  assert.equal(await proposed(), '提案: 初めて出会った');
  await press(app, Key.ENTER);
  await summary();
  assert.deepEqual(records('例文', '穴埋め'), ['carry 覚えていた', 'decide 初めて出会った']);
});

test('聞き取り: F2 reads again and counts as help; a sentence is compared word by word', async () => {
  await start('extest', { answer: '聞き取り', level: '1', count: 1 });
  assert.equal(await text('#test-run .replay'), 'もう一度聞く（F2）');
  await press(app, Key.F2);
  await waitFor(app, 'return document.querySelector("#test-run .quiz-help").textContent.endsWith("聞き直し 1 回")');
  await press(app, 'i ate an Apple', Key.ENTER);
  await checked();
  assert.equal(await text('#test-run .verdict'), '正解');
  assert.equal(await proposed(), '提案: 思い出した');
  await painted(app);
  await shot(app, 'quiz-listening');
  await press(app, Key.ENTER);
  await summary();
  assert.deepEqual(records('例文', '聞き取り'), ['apple 思い出した']);
});

test('Esc stops a typed session from inside the field, nothing is recorded', async () => {
  await start('wordtest', { answer: 'つづり', level: '1', count: 2 });
  await press(app, 'appl', Key.ESCAPE);
  await summary();
  assert.equal(await text('#test-summary h2'), 'まだひとつも答えていません。');
  assert.deepEqual(records('単語', 'つづり'), ['carry 覚えていた', 'decide 思い出した']);
});

test('テスト記録 shows the accuracy per mode and filters by it; self-graded records stay apart', async () => {
  const all = cli(dir, 'test_log', '', '', '', 50);
  const byMode = Object.fromEntries(all.by_mode.map((m) => [m.mode, m.count]));
  assert.deepEqual(byMode, { '4択': 3, つづり: 2, 穴埋め: 2, 聞き取り: 1 });
  assert.deepEqual(records('', ''), []);

  await mode(app, 'log');
  await waitFor(app, 'return document.querySelectorAll("#log-modes tbody tr").length === 4');
  const shown = await app.driver.executeScript(
    'return [...document.querySelectorAll("#log-modes tbody tr")].map((tr) => [...tr.cells].map((c) => c.textContent).join(" "))');
  // Right means remembered or recalled: two of the three 4択 answers.
  assert.deepEqual(shown, ['4択 3 2 67%', 'つづり 2 2 100%', '穴埋め 2 1 50%', '聞き取り 1 1 100%']);
  await $(app, '#log-mode option[value="穴埋め"]').click();
  await waitFor(app, 'return document.querySelectorAll("#log-body tr:not(.empty)").length === 2');
  await $(app, '#log-mode option[value=""]').click();
  await waitFor(app, 'return document.querySelector("#log-body tr.empty") !== null');
  assert.equal((await $$(app, '#log-mode option')).length, 6);
  await painted(app);
  await shot(app, 'quiz-log');
});

test('the chosen modes are remembered per kind, and the help explains the grading', async () => {
  assert.equal(cli(dir, 'test_pref', '単語').mode, 'つづり');
  assert.equal(cli(dir, 'test_pref', '例文').mode, '聞き取り');

  await mode(app, 'help');
  await $(app, '#view-help .help-tabs [data-page="manual"]').click();
  await waitFor(app, 'return document.querySelector("#help-grading table")');
  const levels = await app.driver.executeScript(
    'return [...document.querySelectorAll("#help-grading table")[0].querySelectorAll("tbody tr td:last-child")].map((td) => td.textContent)');
  assert.deepEqual(levels, ['覚えていた', '思い出した', '初めて出会った', '忘れてた']);
});
