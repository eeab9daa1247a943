// The feedback form in the real window: a report with a captured picture goes out as a
// draft file (opened through a PATH-recorded xdg-open), then by SMTP to a local server;
// each time the archive folder holds the report and the form shows the combined result.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  skipUnlessBuilt, programFolder, removeFolder, startApp, stopApp, shot, $, mode, waitFor,
} from './harness.mjs';

skipUnlessBuilt();

const SMTP_PEER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../unit/feedback/peers/smtp_server.py');

let dir;
let app;
let smtp;
let smtpPort;
const received = () => (existsSync(path.join(dir, 'smtp')) ? readdirSync(path.join(dir, 'smtp')).filter((f) => f.endsWith('.json')) : []);

function feedbackIni(lines) {
  writeFileSync(path.join(dir, 'feedback.ini'), ['[settings]', 'mail_to = team@example.com', 'send_teams = いいえ',
    `save_dir = ${path.join(dir, 'archive')}`, ...lines].join('\n'));
}

function startSmtp() {
  mkdirSync(path.join(dir, 'smtp'));
  smtp = spawn('/usr/bin/python3', [SMTP_PEER, '--mode', 'plain', '--mechs', '', '--out', path.join(dir, 'smtp')], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    smtp.stdout.on('data', (chunk) => {
      const m = /READY (\d+)/.exec(String(chunk));
      if (m) resolve(Number(m[1]));
    });
    smtp.on('exit', (code) => reject(new Error(`smtp server ended (${code})`)));
  });
}

before(async () => {
  dir = programFolder();
  // xdg-open stand-in: records what the program asked it to open.
  const bin = path.join(dir, 'bin');
  mkdirSync(bin);
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> "${path.join(dir, 'opened.txt')}"\n`);
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  feedbackIni(['mail_method = eml']);
  smtpPort = await startSmtp();
  app = await startApp(dir, { env: { PATH: `${bin}:${process.env.PATH}` } });
  await mode(app, 'help');
  await $(app, '#view-help .help-tabs [data-page="feedback"]').click();
  await waitFor(app, 'return document.getElementById("fb-send")');
});

after(async () => {
  await stopApp(app);
  if (smtp) smtp.stdin.end();
  removeFolder(dir);
});

async function sendAndWait() {
  await app.driver.executeScript('document.getElementById("fb-result").replaceChildren()');
  await $(app, '#fb-send').click();
  await waitFor(app, 'return document.getElementById("fb-result").textContent !== "" && !document.getElementById("fb-send").disabled', 30000);
  return app.driver.executeScript('return document.getElementById("fb-result").innerText');
}

test('a report with a captured picture goes out as a draft file and is archived', async () => {
  await $(app, '#fb-title').sendKeys('赤シートの要望');
  await $(app, '#fb-feature').sendKeys('②赤シート');
  await app.driver.executeScript('document.getElementById("fb-body").value = "例文も隠せるようにしてほしい。"');
  await $(app, '#fb-capture-window').click();
  await waitFor(app, 'return document.querySelectorAll("#help-feedback .thumb img").length === 1');
  assert.equal(await $(app, '#fb-mail').isSelected(), true);
  await shot(app, '25-feedback-filled');

  const shown = await sendAndWait();
  await shot(app, '26-feedback-sent');
  assert.equal(await app.driver.executeScript('return document.querySelector("#fb-result p").className'), 'pre ok', shown);
  const folders = readdirSync(path.join(dir, 'archive'));
  assert.equal(folders.length, 1);
  const archived = readdirSync(path.join(dir, 'archive', folders[0]));
  assert.ok(archived.some((f) => f.endsWith('.png')), archived.join(', '));
  assert.ok(shown.includes(path.join(dir, 'archive', folders[0])), shown);
  const opened = readFileSync(path.join(dir, 'opened.txt'), 'utf8').trim().split('\n');
  assert.equal(opened.length, 1);
  assert.match(opened[0], /\.eml$/);
  const draft = readFileSync(opened[0], 'utf8');
  assert.match(draft, /team@example\.com/);
  // The picture went with the report, and the form is ready for the next one.
  assert.equal(await app.driver.executeScript('return document.querySelectorAll("#help-feedback .thumb").length'), 0);
});

test('the same form sends by SMTP once feedback.ini says so, without a restart', async () => {
  feedbackIni(['mail_method = smtp', 'smtp_server = 127.0.0.1', `smtp_port = ${smtpPort}`, 'smtp_security = なし',
    'mail_from = app@example.com']);
  const shown = await sendAndWait();
  assert.equal(received().length, 1, shown);
  const mail = JSON.parse(readFileSync(path.join(dir, 'smtp', received()[0]), 'utf8'));
  assert.deepEqual(mail.rcpt_tos, ['team@example.com']);
  assert.match(Buffer.from(mail.data, 'base64').toString('utf8'), /Subject: /);
  assert.equal(readdirSync(path.join(dir, 'archive')).length, 2);
  assert.equal(await app.driver.executeScript('return document.querySelector("#fb-result p").className'), 'pre ok', shown);
});
