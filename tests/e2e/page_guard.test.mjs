// What the window lets the page do, tried as a planted script would: its policy runs no
// script of its own, fetches nothing from the network (a local server counts every request),
// the program's channel and its token are out of the page's and its frames' reach, and the
// clipboard is the program's alone, while the bridge itself keeps working.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import {
  skipUnlessBuilt, programFolder, removeFolder, cli, startApp, stopApp, $, mode, waitFor,
} from './harness.mjs';

skipUnlessBuilt();

let dir;
let app;
let server;
let port;
const requests = [];

before(async () => {
  server = http.createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'image/png' }).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;

  dir = programFolder();
  cli(dir, 'ping');
  cli(dir, 'faq_save', {
    question: '遠くの画像',
    answer: `![遠くの図](http://127.0.0.1:${port}/md.png)\n\n<img src="http://127.0.0.1:${port}/tag.png" alt="タグの図">`,
  });
  app = await startApp(dir);
  await mode(app, 'help');
  await $(app, '.help-tabs [data-page="faq"]').click();
  await waitFor(app, 'return document.querySelectorAll(".faq-app .faq-item").length > 0');
});

after(async () => {
  await stopApp(app);
  removeFolder(dir);
  server.close();
});

// Runs a planted action and waits for the policy to report refusing it.
async function refused(action) {
  return app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective), { once: true });
    ${action}`);
}

test('planted script does not run and nothing is fetched from the network', async () => {
  assert.equal(await refused(`const s = document.createElement('script');
    s.textContent = 'window.__planted = 1'; document.body.append(s);`), 'script-src-elem');
  assert.equal(await refused(`const i = new Image(); i.src = 'http://127.0.0.1:${port}/planted.png'; document.body.append(i);`),
    'img-src');
  assert.equal(await refused(`fetch('http://127.0.0.1:${port}/fetch').catch(() => {});`), 'connect-src');
  assert.equal(await refused(`const d = document.createElement('div');
    d.setAttribute('style', 'background:url(http://127.0.0.1:${port}/css.png)'); document.body.append(d);`),
    'style-src-attr');
  assert.equal(await app.driver.executeScript('return window.__planted || 0'), 0);

  // A web picture in an answer is shown as a link to it, never loaded.
  await app.driver.executeScript(`const d = [...document.querySelectorAll('.faq-app .faq-item')]
    .find((x) => x.textContent.includes('遠くの画像')); d.open = true;`);
  const answer = await waitFor(app, `const a = document.querySelector('.faq-app .faq-item[open] .faq-answer');
    return a && a.querySelectorAll('a').length === 2 && {
      images: a.querySelectorAll('img').length, links: [...a.querySelectorAll('a')].map((x) => x.textContent) };`);
  assert.deepEqual(answer, { images: 0, links: ['遠くの図', 'タグの図'] });
  assert.deepEqual(requests, []);
});

test('the channel and its token are out of reach of page script and frames; the bridge works', async () => {
  const seen = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const reach = (w) => Boolean(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.bridge);
    const frame = document.createElement('iframe');
    document.body.append(frame);
    const inFrame = reach(frame.contentWindow);
    frame.remove();
    window.bridge.api.ping().then((p) => done({ top: reach(window), frame: inFrame, ping: p.ok }));`);
  assert.deepEqual(seen, { top: false, frame: false, ping: true });
});

test('script has no clipboard of its own; copy_text still copies', async () => {
  const seen = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const command = document.execCommand('copy');
    const write = navigator.clipboard ? navigator.clipboard.writeText('planted').then(() => 'written', () => 'refused')
                                      : Promise.resolve('refused');
    write.then((w) => window.bridge.api.copy_text('コピーの確認').then((r) => done({ command, write: w, copy: r.ok })));`);
  assert.deepEqual(seen, { command: false, write: 'refused', copy: true });
});
