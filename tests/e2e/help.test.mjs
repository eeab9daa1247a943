// The ？ help screen in the real window: about table, manual, record status with a
// backup, the FAQ tab against a hostile answer, and the feedback form's behaviour.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, shot, $, mode, waitFor,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;

before(async () => {
  dir = programFolder();
  app = await startApp(dir);
  await mode(app, 'help');
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
});

async function tab(page) {
  await $(app, `#view-help .help-tabs [data-page="${page}"]`).click();
  await waitFor(app, `return !document.getElementById('help-${page}').hidden && document.getElementById('help-${page}').children.length > 0`);
}

test('the help tabs and pages sit where the FAQ page expects them', async () => {
  const layout = await app.driver.executeScript(`return {
    tabs: [...document.querySelectorAll('.help-tabs [data-page]')].map((b) => b.dataset.page),
    faq: document.querySelector('.help-body > .help-page#help-faq') !== null,
  }`);
  assert.deepEqual(layout, { tabs: ['about', 'manual', 'status', 'sync', 'faq', 'feedback'], faq: true });
});

test('the about table lists every location, marking what is missing', async () => {
  await tab('about');
  const rows = await app.driver.executeScript(`return [...document.querySelectorAll('#help-about .about-rows tr')].map((tr) => ({
    label: tr.querySelector('th').textContent, missing: tr.querySelector('.mark').textContent !== '',
    button: !tr.querySelector('button').disabled }))`);
  assert.equal(rows.length, 10);
  assert.deepEqual(rows[0], { label: 'いま動いている実行ファイル', missing: false, button: true });
  const manual = rows.find((r) => r.label === '使っている手引書');
  assert.deepEqual(manual, { label: '使っている手引書', missing: false, button: true });
  await shot(app, '20-help-about');
});

test('the manual is rendered from Markdown with its tables and pictures', async () => {
  await tab('manual');
  await waitFor(app, `return [...document.querySelectorAll('#help-manual img')].every((i) => i.complete && i.naturalWidth > 0)`, 5000);
  const seen = await app.driver.executeScript(`const m = document.getElementById('help-manual');
    return { h1: m.querySelector('h1').textContent, tables: m.querySelectorAll('table').length, images: m.querySelectorAll('img').length }`);
  assert.equal(seen.h1, 'Mirulen 手引書');
  assert.ok(seen.tables >= 3 && seen.images >= 2, JSON.stringify(seen));
  await shot(app, '21-help-manual');
});

test('the record status shows the counts and takes a backup', async () => {
  await tab('status');
  const total = await app.driver.executeScript(
    `return [...document.querySelectorAll('#help-status table.kv tr')].find((tr) => tr.querySelector('th').textContent === '単語').querySelector('td').textContent`);
  assert.equal(total, '8');
  await $(app, '#status-backup').click();
  await waitFor(app, `return /控えを取りました: /.test(document.querySelector('#help-status .result').textContent)`);
  await shot(app, '22-help-status');
  const backups = readdirSync(path.join(dir, 'backup'));
  assert.equal(backups.length, 1);
  assert.match(backups[0], /^lexo_\d{8}_\d{6}\.db$/);
});

test('a hostile FAQ answer is shown inert: no script, no handler, no javascript: link, no bridge call', async () => {
  cli(dir, 'test_answer', 'E0001', 1, '単語', '覚えていた');
  cli(dir, 'faq_save', {
    question: '危ない答え',
    category: '検証',
    answer: [
      '<script>window.__pwned = 1; window.bridge.api.clear_tests()</script>',
      '<img src="nowhere.png" onerror="window.__pwned = 2; window.bridge.api.clear_tests()">',
      '[押してみる](javascript:window.__pwned=3)',
      '<a href="#" onclick="window.__pwned = 4">もうひとつ</a>',
    ].join('\n\n'),
  });
  await tab('faq');
  await waitFor(app, `return [...document.querySelectorAll('#help-faq *')].some((e) => e.children.length === 0 && e.textContent.includes('危ない答え'))`);
  // Open every entry so that every answer is rendered, then try the links.
  await app.driver.executeScript(`for (const e of document.querySelectorAll('#help-faq *')) {
    if (e.children.length === 0 && e.textContent.includes('危ない答え')) e.click(); }`);
  await app.driver.sleep(800);
  await app.driver.executeScript(`for (const a of document.querySelectorAll('#help-faq a')) if (/押してみる|もうひとつ/.test(a.textContent)) a.click();`);
  await app.driver.sleep(500);
  const seen = await app.driver.executeScript(`const root = document.getElementById('help-faq');
    const attrs = [...root.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name));
    return {
      pwned: window.__pwned ?? null,
      handlers: attrs.filter((n) => n.startsWith('on')),
      jsLinks: [...root.querySelectorAll('[href]')].filter((a) => /^\\s*javascript:/i.test(a.getAttribute('href'))).length,
      shown: root.textContent.includes('押してみる'),
      url: location.href.endsWith('lexo.html'),
    }`);
  assert.deepEqual(seen, { pwned: null, handlers: [], jsLinks: 0, shown: true, url: true });
  assert.equal(cli(dir, 'test_log').total, 1);
  await shot(app, '23-help-faq');
});

test('the feedback form follows the kind with its template but keeps typed text', async () => {
  await tab('feedback');
  const info = cli(dir, 'fb_info');
  const body = () => app.driver.executeScript('return document.getElementById("fb-body").value');
  assert.equal(await body(), info.templates[info.kinds[0]]);
  await app.driver.executeScript(`document.querySelector('input[name="fb-kind"][value="${info.kinds[1]}"]').click()`);
  assert.equal(await body(), info.templates[info.kinds[1]]);
  await $(app, '#fb-body').sendKeys('動画の読み上げもほしい');
  await app.driver.executeScript(`document.querySelector('input[name="fb-kind"][value="${info.kinds[2]}"]').click()`);
  assert.match(await body(), /動画の読み上げもほしい$/);
  await $(app, '#fb-title').sendKeys('読み上げの要望');
  const preview = await $(app, '#help-feedback .fb-preview').getText();
  assert.match(preview, new RegExp(`${info.labels[3]}${info.kinds[2]}`));
  assert.match(preview, new RegExp(`${info.labels[4]}読み上げの要望`));
  // Without recipients in feedback.ini the mail channel is off, with its reason beside it.
  const mail = await app.driver.executeScript('const b = document.getElementById("fb-mail"); return [b.checked, b.disabled]');
  assert.deepEqual(mail, [info.send_mail, !info.mail_ready]);
  await shot(app, '24-help-feedback');
});
