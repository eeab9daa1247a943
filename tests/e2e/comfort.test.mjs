// Comfort in the real window: what a screen reader is told during a test, the zoom keys
// and the list at a large zoom, and the dark theme when the desktop asks for it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, $, mode, waitFor, press, painted, Key,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;

before(async () => {
  dir = programFolder();
  app = await startApp(dir, { env: { GTK_THEME: 'Adwaita' } });
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
});

const said = () => app.driver.executeScript('return document.getElementById("live-announcer")?.textContent ?? ""');
const waitSaid = (text) => app.driver.wait(async () => (await said()) === text, 5000)
  .catch(async () => assert.equal(await said(), text));

test('a test tells a screen reader each question and each answer, and names its progress', async () => {
  await mode(app, 'wordtest');
  await waitFor(app, 'return document.querySelector("#test-setup form")');
  await $(app, '#test-setup select[name="order"] option[value="登録No順"]').click();
  const count = await $(app, '#test-setup input[name="count"]');
  await count.clear();
  await count.sendKeys('3');
  await $(app, '#test-setup button[type="submit"]').click();
  await waitSaid('問題 1 / 3: apple');
  const state = () => app.driver.executeScript(`const p = document.querySelector('#test-run progress');
    return { focus: document.activeElement.className, name: p.getAttribute('aria-label'), value: p.getAttribute('aria-valuetext') }`);
  // The focus rests on the card that holds the word, not on the button below it.
  assert.deepEqual(await state(), { focus: 'test-card', name: '問題の進み具合', value: '1 / 3 問' });

  await press(app, ' ');
  await waitSaid('答え: apple、りんご');
  await press(app, '2');
  await waitSaid('問題 2 / 3: book');
  assert.equal((await state()).value, '2 / 3 問');
  await press(app, Key.ESCAPE);
  await waitFor(app, 'return !document.getElementById("test-summary").hidden');
});

test('the mode tabs are one Tab stop moved with the arrow keys, Home and End', async () => {
  await mode(app, 'study');
  const tabs = () => app.driver.executeScript(`return {
    focused: document.activeElement.dataset.mode,
    selected: [...document.querySelectorAll('.modes [role="tab"]')].filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.dataset.mode),
    stops: [...document.querySelectorAll('.modes [role="tab"]')].filter((t) => t.tabIndex === 0).map((t) => t.dataset.mode) }`);
  await app.driver.executeScript('document.querySelector(".modes [data-mode=study]").focus()');
  const cases = [
    [Key.ARROW_RIGHT, 'sheet'], [Key.END, 'help'], [Key.ARROW_RIGHT, 'study'], [Key.ARROW_LEFT, 'help'], [Key.HOME, 'study'],
  ];
  for (const [key, expected] of cases) {
    await press(app, key);
    assert.deepEqual(await tabs(), { focused: expected, selected: [expected], stops: [expected] }, `after ${expected}`);
  }
});

test('list numbers name their word and the red sheet covers tell whether they are open', async () => {
  await mode(app, 'sheet');
  await waitFor(app, 'return document.querySelector("#list-body tr[data-id] .sheet-cover")');
  const first = () => app.driver.executeScript(`const tr = document.querySelector('#list-body tr[data-id]');
    return [tr.querySelector('.no-btn').getAttribute('aria-label'), tr.querySelector('.sheet-cover').getAttribute('aria-expanded')]`);
  assert.deepEqual(await first(), ['1 apple の詳細を開く', 'false']);
  await $(app, '#list-body .sheet-cover').click();
  assert.deepEqual(await first(), ['1 apple の詳細を開く', 'true']);
  await mode(app, 'study');
  assert.deepEqual(await first(), ['1 apple の詳細を開く', null]);
});

async function zoomKey(key, expected) {
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
  await app.driver.wait(() => cli(dir, 'bootstrap').cfg.zoom === expected, 5000)
    .catch(() => assert.equal(cli(dir, 'bootstrap').cfg.zoom, expected));
}

const viewWidth = () => app.driver.executeScript('return window.innerWidth');

test('Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the window, the level outlives a restart', async () => {
  await mode(app, 'study');
  await waitFor(app, 'return document.querySelector("#list-body tr[data-id]")');
  const full = await viewWidth();
  for (const level of [1.1, 1.2, 1.3, 1.4, 1.5]) await zoomKey('=', level);
  await zoomKey('-', 1.4);
  await zoomKey('+', 1.5);
  await app.driver.wait(async () => Math.abs((await viewWidth()) * 1.5 - full) <= 2, 5000);

  // At 150 % and at 200 % the meaning column keeps a readable width and the list scrolls sideways.
  const layout = async () => {
    await painted(app);
    return app.driver.executeScript(`const wrap = document.getElementById('list-wrap');
      return { ja: Math.round(document.querySelector('#list-table th.c-ja').getBoundingClientRect().width),
               sideways: wrap.scrollWidth > wrap.clientWidth }`);
  };
  for (const [level, keys] of [[1.5, []], [2, [1.6, 1.7, 1.8, 1.9, 2]]]) {
    for (const next of keys) await zoomKey('=', next);
    await app.driver.wait(async () => Math.abs((await viewWidth()) * level - full) <= 2, 5000);
    const shown = await layout();
    console.log(`zoom ${level * 100} %: meaning column ${shown.ja} px, list scrolls sideways: ${shown.sideways}`);
    assert.ok(shown.ja >= 140, `meaning column ${shown.ja}px wide at ${level * 100} %`);
    assert.equal(shown.sideways, true);
    await shot(app, `zoom-${level * 100}-study`);
  }
  // Past 200 % nothing changes.
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('=').keyUp(Key.CONTROL).perform();
  await painted(app);
  assert.equal(cli(dir, 'bootstrap').cfg.zoom, 2);

  await stopApp(app);
  app = await startApp(dir, { env: { GTK_THEME: 'Adwaita' } });
  assert.ok(Math.abs((await viewWidth()) * 2 - full) <= 2, 'the window opens at 200 %');
  await zoomKey('0', 1);
  await app.driver.wait(async () => (await viewWidth()) === full, 5000);
});

const colours = () => app.driver.executeScript(`const s = getComputedStyle(document.body);
  const lum = (c) => { const [r, g, b] = c.match(/\\d+/g).map(Number); return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; };
  return { dark: matchMedia('(prefers-color-scheme: dark)').matches,
           background: lum(getComputedStyle(document.documentElement).backgroundColor), ink: lum(s.color) }`);

test('the pages follow a dark desktop and stay light on a light one', async () => {
  const light = await colours();
  assert.equal(light.dark, false);
  assert.ok(light.background > 0.9 && light.ink < 0.2, JSON.stringify(light));

  await stopApp(app);
  app = await startApp(dir, { env: { GTK_THEME: 'Adwaita:dark' } });
  const dark = await colours();
  assert.equal(dark.dark, true);
  assert.ok(dark.background < 0.15 && dark.ink > 0.8, JSON.stringify(dark));
  await waitFor(app, 'return document.querySelector("#list-body tr[data-id]")');
  await shot(app, 'dark-study');
  await mode(app, 'wordtest');
  await shot(app, 'dark-wordtest');
});
