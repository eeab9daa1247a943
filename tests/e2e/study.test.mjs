// The study side of the main page in the real window: list, red sheet, detail, check
// marks, editing, both tests with keys and undo, remembered conditions, test log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot,
  $, $$, mode, waitFor, press, Key, By,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;

before(async () => {
  // Pieces of 5 rows: the 8 cards arrive in two loads, as a large catalogue would.
  dir = programFolder(undefined, { list_chunk: 5 });
  app = await startApp(dir);
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
});

const rowCount = () => waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length || -1');
const words = () => app.driver.executeScript(
  'return [...document.querySelectorAll("#list-body tr[data-id] .c-word")].map((td) => td.textContent)');

// The list is searched as the user types; the answer lands after a short pause.
async function search(text, expected) {
  const box = await $(app, '#list-q');
  await box.clear();
  if (text) await box.sendKeys(text);
  else await app.driver.executeScript('document.getElementById("list-q").dispatchEvent(new Event("input"))');
  await app.driver.wait(async () => JSON.stringify(await words()) === JSON.stringify(expected), 5000)
    .catch(async () => assert.deepEqual(await words(), expected));
}

test('the list shows every card with its fields as plain text', async () => {
  assert.equal(await rowCount(), 8);
  assert.equal(await $(app, '#app-title').getText(), 'Mirulen');
  await waitFor(app, 'return document.getElementById("list-count").textContent === "8 件"');
  // A meaning holding markup arrives as text: no element is made from it, no handler runs.
  const eager = await app.driver.executeScript(`
    const tr = [...document.querySelectorAll('#list-body tr')].find((r) => r.textContent.includes('eager'));
    return { ja: tr.querySelector('.c-ja .ja').textContent, bold: tr.querySelectorAll('b').length, pwned: window.__pwned || 0 };`);
  assert.deepEqual(eager, { ja: '熱心な<b>とても</b>', bold: 0, pwned: 0 });
  await shot(app, '01-study');
});

test('search as you type and the level and check filters narrow the list', async () => {
  await search('gather', ['gather', 'gather']);
  await search('APPLE', ['apple']);
  await search('集ま', ['gather']);
  await search('', ['apple', 'book', 'carry', 'decide', 'eager', 'fragile', 'gather', 'gather']);

  await $(app, '#list-level option[value="未設定"]').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 1');
  assert.deepEqual(await words(), ['fragile']);
  await $(app, '#list-level option[value="5"]').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 2');
  await $(app, '#list-level option[value=""]').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 8');
});

test('a check mark toggles in place and is stored', async () => {
  const first = await $(app, '#list-body tr[data-id] button.check');
  await first.click();
  await waitFor(app, 'return document.querySelector("#list-body tr[data-id] button.check").getAttribute("aria-pressed") === "true"');
  const stored = cli(dir, 'list_words', '', 'checked');
  assert.deepEqual(stored.rows.map((r) => [r.word, r.check_count]), [['apple', 1]]);

  await $(app, '#list-only option[value="checked"]').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 1');
  await $(app, '#list-only option[value=""]').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 8');
});

test('the red sheet hides meanings until pressed, by click, by key, or all at once', async () => {
  await mode(app, 'sheet');
  const covers = await $$(app, '#list-body .sheet-cover');
  const meaning = (i) => app.driver.executeScript(
    `const s = document.querySelectorAll('#list-body .sheet-cover .ja')[${i}]; return getComputedStyle(s).visibility;`);
  assert.equal(await meaning(0), 'hidden');
  await covers[0].click();
  assert.equal(await meaning(0), 'visible');
  await app.driver.executeScript('arguments[0].focus()', covers[0]);
  assert.equal(await meaning(1), 'hidden');
  // Down arrow moves to the next row's sheet, Enter lifts it.
  await press(app, Key.ARROW_DOWN, Key.ENTER);
  assert.equal(await meaning(1), 'visible');
  assert.equal(await meaning(2), 'hidden');
  await shot(app, '02-sheet');
  await $(app, '#sheet-all').click();
  assert.equal(await meaning(5), 'visible');
  await $(app, '#sheet-all').click();
  assert.equal(await meaning(5), 'hidden');
  await mode(app, 'study');
});

test('a row number opens the card in detail, with previous and next', async () => {
  await (await $$(app, '#list-body .no-btn'))[1].click();
  await waitFor(app, 'return !document.getElementById("view-detail").hidden && document.querySelector("#detail-body .word")');
  assert.equal(await $(app, '#detail-body .word').getText(), 'book');
  assert.equal(await $(app, '#detail-body .f-ja').getText(), '本');
  assert.equal(await $(app, '#detail-pos').getText(), '2 / 8');
  await $(app, '#detail-next').click();
  await waitFor(app, 'return document.querySelector("#detail-body .word").textContent === "carry"');
  await press(app, Key.ARROW_LEFT);
  await waitFor(app, 'return document.querySelector("#detail-body .word").textContent === "book"');
  await shot(app, '03-detail');
});

test('adding a card shows refusals beside the form, then stores it; correcting and deleting follow', async () => {
  await mode(app, 'study');
  await $(app, '#list-add').click();
  await waitFor(app, 'return document.getElementById("edit-dialog").open');
  const form = (name) => $(app, `#edit-form [name="${name}"]`);
  assert.equal(await (await form('reg_no')).getAttribute('value'), 'E0009');
  await (await form('level')).sendKeys('30');
  await $(app, '#edit-save').click();
  await waitFor(app, 'return !document.getElementById("edit-messages").hidden');
  const messages = await app.driver.executeScript(
    'return [...document.querySelectorAll("#edit-messages li")].map((li) => li.textContent)');
  assert.deepEqual(messages, ['英単語 を入れてください', 'レベル は 1〜20 の数字で入れてください（空のままでも構いません）']);
  await shot(app, '04-edit-refused');

  await (await form('level')).clear();
  await (await form('level')).sendKeys('4');
  await (await form('word')).sendKeys('harvest');
  await (await form('ja')).sendKeys('収穫');
  await $(app, '#edit-save').click();
  await waitFor(app, 'return !document.getElementById("edit-dialog").open');
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 9');
  const added = cli(dir, 'list_words', 'harvest').rows;
  assert.deepEqual(added.map((r) => [r.reg_no, r.branch_no, r.level, r.ja]), [['E0009', 1, '4', '収穫']]);

  // Correct it from its detail view.
  await (await $$(app, '#list-body .no-btn'))[8].click();
  await waitFor(app, 'return document.querySelector("#detail-body .word")?.textContent === "harvest"');
  await $(app, '#detail-edit').click();
  await waitFor(app, 'return document.getElementById("edit-dialog").open');
  await (await form('ja')).clear();
  await (await form('ja')).sendKeys('収穫する');
  await $(app, '#edit-save').click();
  await waitFor(app, 'return document.querySelector("#detail-body .f-ja").textContent === "収穫する"');
  assert.equal(cli(dir, 'word_detail', added[0].id).row.ja, '収穫する');

  // Delete it as a selection, with confirmation.
  await mode(app, 'study');
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 9');
  await (await $$(app, '#list-body input[data-act="select"]'))[8].click();
  await $(app, '#list-delete').click();
  await waitFor(app, 'return document.getElementById("confirm-dialog").open');
  await shot(app, '05-delete-confirm');
  await $(app, '#confirm-yes').click();
  await waitFor(app, 'return document.querySelectorAll("#list-body tr[data-id]").length === 8');
  assert.deepEqual(cli(dir, 'list_words', 'harvest').rows, []);
});

test('a word test of three cards graded with keys 1-4 and one undo records exactly three answers', async () => {
  await mode(app, 'wordtest');
  await waitFor(app, 'return document.querySelector("#test-setup form")');
  await $(app, '#test-setup select[name="order"] option[value="登録No順"]').click();
  await $(app, '#test-setup select[name="pick"] option[value="ぜんぶ"]').click();
  const count = await $(app, '#test-setup input[name="count"]');
  await count.clear();
  await count.sendKeys('3');
  await shot(app, '06-wordtest-setup');
  await $(app, '#test-setup button[type="submit"]').click();
  await waitFor(app, 'return !document.getElementById("test-run").hidden');
  const progress = () => $(app, '#test-run .progress-text').getText();
  const question = () => $(app, '#test-run .q-word').getText();
  assert.equal(await progress(), '1 / 3');
  assert.equal(await question(), 'apple');
  assert.equal(await $(app, '#test-run .answer').isDisplayed(), false);
  await press(app, ' ');
  assert.equal(await $(app, '#test-run .answer').isDisplayed(), true);
  await shot(app, '07-wordtest-card');
  await press(app, '1');
  await waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent === "2 / 3"');
  await press(app, '2');
  await waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent === "3 / 3"');
  // Take back the grade of "book" and grade it again.
  await press(app, 'z');
  await waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent === "2 / 3"');
  assert.equal(await question(), 'book');
  await press(app, '3');
  await waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent === "3 / 3"');
  await press(app, '4');
  await waitFor(app, 'return !document.getElementById("test-summary").hidden');
  await shot(app, '08-wordtest-summary');

  const counts = await app.driver.executeScript(
    'return [...document.querySelectorAll("#test-summary .summary-count .n")].map((n) => n.textContent)');
  assert.deepEqual(counts, ['1', '0', '1', '1']);
  assert.equal(await $(app, '#test-summary .retry').getText(), '覚えていた以外をもう一度（2 問）');

  const log = cli(dir, 'test_log', '単語');
  assert.equal(log.total, 3);
  const records = log.rows.map((r) => [r.reg_no, r.result, r.seq]).sort();
  assert.deepEqual(records, [['E0001', '覚えていた', 1], ['E0002', '初めて出会った', 1], ['E0003', '忘れてた', 1]]);

  // The retry asks the two not remembered, and their second answers are numbered 2.
  await $(app, '#test-summary .retry').click();
  await waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent === "1 / 2"');
  assert.equal(await question(), 'book');
  await press(app, '1');
  await waitFor(app, 'return document.querySelector("#test-run .progress-text")?.textContent === "2 / 2"');
  await press(app, '1');
  await waitFor(app, 'return !document.getElementById("test-summary").hidden');
  const again = cli(dir, 'test_log', '単語').rows.filter((r) => r.seq === 2).map((r) => r.reg_no).sort();
  assert.deepEqual(again, ['E0002', 'E0003']);
});

test('an example test puts only the cards with examples and shows the Japanese sentence', async () => {
  await mode(app, 'extest');
  await waitFor(app, 'return document.querySelector("#test-setup form")');
  const count = await $(app, '#test-setup input[name="count"]');
  await count.clear();
  await count.sendKeys('0');
  await $(app, '#test-setup button[type="submit"]').click();
  await waitFor(app, 'return !document.getElementById("test-run").hidden');
  assert.equal(await $(app, '#test-run .progress-text').getText(), '1 / 5');
  assert.equal(await $(app, '#test-run .q-sentence').getText(), '私はりんごを食べた。');
  await press(app, Key.ENTER);
  assert.equal(await $(app, '#test-run .answer .a-main').getText(), 'I ate an apple.');
  await shot(app, '09-extest-card');
  for (let i = 0; i < 5; i++) {
    await press(app, '2');
    await waitFor(app, `return ${i === 4} ? !document.getElementById("test-summary").hidden
      : document.querySelector("#test-run .progress-text")?.textContent === "${i + 2} / 5"`);
  }
  const asked = cli(dir, 'test_log', '例文').rows.map((r) => r.reg_no).sort();
  assert.deepEqual(asked, ['E0001', 'E0002', 'E0004', 'E0006', 'E0008']);
});

test('the test log shows counts per level, the chart of days and clears with confirmation', async () => {
  await mode(app, 'log');
  await waitFor(app, 'return document.querySelectorAll("#log-body tr").length === 10');
  const counts = await app.driver.executeScript(
    'return [...document.querySelectorAll("#log-counts .summary-count")].map((c) => c.textContent)');
  assert.deepEqual(counts, ['3覚えていた', '5思い出した', '1初めて出会った', '1忘れてた', '10合計 10 件']);
  const bars = await app.driver.executeScript(
    'return [...document.querySelectorAll("#log-chart .bar-n")].map((b) => b.textContent)');
  assert.deepEqual(bars, ['10']);
  await shot(app, '10-log');

  await $(app, '#log-kind option[value="例文"]').click();
  await waitFor(app, 'return document.querySelectorAll("#log-body tr").length === 5');
  await $(app, '#log-clear').click();
  await waitFor(app, 'return document.getElementById("confirm-dialog").open');
  await $(app, '#confirm-yes').click();
  await waitFor(app, 'return document.querySelector("#log-body tr.empty")');
  assert.equal(cli(dir, 'test_log', '例文').total, 0);
  assert.equal(cli(dir, 'test_log', '単語').total, 5);
});

test('the voice and speed chosen in the pull-downs are stored', async () => {
  await mode(app, 'wordtest');
  await waitFor(app, 'return document.querySelectorAll("#test-setup .voice-select option").length > 1', 5000);
  const voice = await app.driver.executeScript('return document.querySelectorAll("#test-setup .voice-select option")[1].value');
  await $(app, `#test-setup .voice-select option[value="${voice}"]`).click();
  await $(app, '#test-setup .rate-select option[value="1.25"]').click();
  await app.driver.wait(() => {
    const cfg = cli(dir, 'bootstrap').cfg;
    return cfg.speak_voice === voice && cfg.speak_rate === 1.25;
  }, 5000);
  // Back to the settings file's speed.
  await $(app, '#test-setup .rate-select option[value=""]').click();
  await app.driver.wait(() => cli(dir, 'bootstrap').cfg.speak_rate === 0.9, 5000);
  await $(app, '#test-setup .rate-select option[value="0.8"]').click();
  await app.driver.wait(() => cli(dir, 'bootstrap').cfg.speak_rate === 0.8, 5000);
});

test('test conditions are remembered per kind across a restart', async () => {
  await mode(app, 'wordtest');
  await waitFor(app, 'return document.querySelector("#test-setup form")');
  await $(app, '#test-setup select[name="order"] option[value="ランダム"]').click();
  await $(app, '#test-setup select[name="pick"] option[value="覚えていた以外"]').click();
  await $(app, '#test-setup select[name="level"] option[value="5"]').click();
  const count = await $(app, '#test-setup input[name="count"]');
  await count.clear();
  await count.sendKeys('2');
  await $(app, '#test-setup button[type="submit"]').click();
  await waitFor(app, 'return !document.getElementById("test-run").hidden');
  const run = await app.driver.executeScript('return document.querySelector("#test-run .q-word").textContent');
  assert.equal(run, 'gather');

  await stopApp(app);
  app = await startApp(dir);
  await mode(app, 'wordtest');
  await waitFor(app, 'return document.querySelector("#test-setup form")');
  const shown = await app.driver.executeScript(`const f = document.querySelector('#test-setup form').elements;
    return [f.order.value, f.pick.value, f.count.value, f.level.value];`);
  assert.deepEqual(shown, ['ランダム', '覚えていた以外', '2', '5']);
  await waitFor(app, 'return document.querySelectorAll("#test-setup .voice-select option").length > 1', 5000);
  const speech = await app.driver.executeScript(
    'return [document.querySelector("#test-setup .voice-select").selectedIndex, document.querySelector("#test-setup .rate-select").value]');
  assert.deepEqual(speech, [1, '0.8']);
  // The example test keeps its own conditions.
  await mode(app, 'extest');
  const ex = await app.driver.executeScript(`const f = document.querySelector('#test-setup form').elements;
    return [f.order.value, f.count.value];`);
  assert.deepEqual(ex, ['登録No順', '0']);
  assert.deepEqual(cli(dir, 'test_pref', '単語'), { order: 'ランダム', pick: '覚えていた以外', count: '2', level: '5' });
});
