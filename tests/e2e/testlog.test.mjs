// The test-record screen's date fields in the real window, under a locale that is not
// Japanese (LANG=C): they show year/month/day, read what a Japanese user types, and step
// with the keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, painted, pixelsOf, $, mode, waitFor, Key, By,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;
let today;

before(async () => {
  dir = programFolder();
  today = cli(dir, 'bootstrap').today;
  cli(dir, 'test_answer', 'E0001', 1, '単語', '覚えていた');
  app = await startApp(dir, { env: { LANG: 'C', LC_ALL: '', LC_TIME: '', LC_MESSAGES: '', LANGUAGE: '' } });
  await mode(app, 'log');
  await waitFor(app, 'return document.querySelectorAll("#log-body tr").length > 0');
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
});

const field = (id) => app.driver.findElement(By.id(id));
const rows = () => app.driver.executeScript(
  'return [...document.querySelectorAll("#log-body tr")].map((tr) => tr.classList.contains("empty") ? "empty" : tr.cells[2].textContent)');
const look = async (id) => {
  // The text, not the caret: a focused field's caret blinks, and moves when the text is put in.
  await app.driver.executeScript('document.getElementById(arguments[0]).style.caretColor = "transparent"', id);
  await painted(app);
  return pixelsOf(app, await field(id));
};
const putText = (id, text) => app.driver.executeScript('document.getElementById(arguments[0]).value = arguments[1]', id, text);
// Whether the field comes to look like the picture (or unlike it) within two seconds.
async function looksLike(id, picture, same = true) {
  for (const until = Date.now() + 2000; Date.now() < until;) {
    if ((await look(id)).equals(picture) === same) return true;
  }
  return false;
}

test('"today" shows today as YYYY/MM/DD in both fields, on screen and to the program', async () => {
  const [y, m, d] = today.split('-');
  const expected = `${y}/${m}/${d}`;
  const button = await app.driver.executeScript(
    'return [...document.querySelectorAll("#view-log .toolbar button")].find((b) => b.textContent === "今日")');
  await button.click();
  await waitFor(app, 'return document.querySelectorAll("#log-body tr:not(.empty)").length === 1');
  assert.deepEqual(await rows(), ['E0001']);
  await shot(app, 'testlog-today');

  for (const id of ['log-from', 'log-to']) {
    assert.equal(await field(id).getAttribute('value'), expected, id);
    // What the screen shows: the field's picture is the picture of exactly that text in it,
    // and not the picture of another date.
    const shown = await look(id);
    await putText(id, '1999/01/01');
    assert.ok(await looksLike(id, shown, false), `${id}: the picture does not follow the text`);
    await putText(id, expected);
    assert.ok(await looksLike(id, shown), `${id} does not show ${expected}`);
  }
});

test('typed dates are checked, full-width digits are read, and the keys step by day and month', async () => {
  const from = await field('log-from');
  await from.clear();
  await from.sendKeys('2026/2/30', Key.ENTER);
  assert.equal(await from.getAttribute('aria-invalid'), 'true');
  assert.equal(await $(app, '#toast').getText(), '日付は 2026/12/15 の形で入れてください。');
  await waitFor(app, 'return document.querySelectorAll("#log-body tr:not(.empty)").length === 1');

  await from.clear();
  await from.sendKeys('２０００／１／３１', Key.ENTER);
  assert.equal(await from.getAttribute('value'), '2000/01/31');
  assert.equal(await from.getAttribute('aria-invalid'), null);
  await from.sendKeys(Key.PAGE_UP);
  assert.equal(await from.getAttribute('value'), '2000/02/29');
  await from.sendKeys(Key.ARROW_UP, Key.ARROW_UP);
  assert.equal(await from.getAttribute('value'), '2000/03/02');
  await from.sendKeys(Key.ARROW_DOWN);
  assert.equal(await from.getAttribute('value'), '2000/03/01');

  // A range in the past: the record of today is outside it.
  const to = await field('log-to');
  await to.clear();
  await to.sendKeys('20000302', Key.TAB);
  assert.equal(await to.getAttribute('value'), '2000/03/02');
  await waitFor(app, 'return document.querySelector("#log-body tr.empty") !== null');
  await shot(app, 'testlog-range');
});
