// The single-file setup program in its real window: install with shortcuts and the icon,
// reinstall over a kept settings file, launch the installed program, uninstall, and the
// extraction folders when a second copy starts beside a running one or after a killed one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync, statSync,
  utimesSync,
} from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { DIST, webdriver, By, freePort, topWindow } from './harness.mjs';

const SETUP = path.join(path.dirname(DIST), 'Mirulen-setup');
const STRIPPED = path.join(path.dirname(DIST), 'stripped');
const ICON_SIZES = ['16x16', '32x32', '48x48', '64x64', '128x128', '256x256'];
const SHOTS = process.env.MIRULEN_SHOTS || '';
const PENDING = '_あとで消す.txt';

if (!existsSync(SETUP) || !existsSync(path.join(DIST, 'lexo_app'))) {
  console.log(`skip: the setup program is not built (${SETUP})`);
  process.exit(77);
}

const root = mkdtempSync(path.join(os.tmpdir(), 'mirulen-setup-e2e-'));
const home = path.join(root, 'home');
const tmp = path.join(root, 'tmp');
const runtime = path.join(root, 'run');
const target = path.join(root, 'my apps', 'Mirulen');
const env = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, '.config'),
  XDG_DATA_HOME: path.join(home, '.local', 'share'),
  TMPDIR: tmp,
  XDG_RUNTIME_DIR: runtime,
};
// The cleanup list lives in a private folder of the user, never in the shared TMPDIR.
const LIST = path.join(runtime, 'mirulen-setup', PENDING);
const iconTheme = path.join(home, '.local', 'share', 'icons', 'hicolor');
const icons = [...ICON_SIZES.map((s) => path.join(s, 'apps', 'mirulen.png')), path.join('scalable', 'apps', 'mirulen.svg')];
const shortcuts = {
  desktop: path.join(home, 'Desktop', 'Mirulen.desktop'),
  programs: path.join(home, '.local', 'share', 'applications', 'Mirulen.desktop'),
  autostart: path.join(home, '.config', 'autostart', 'Mirulen.desktop'),
};

let driverProcess = null;
let driver = null;
let killedCopyFolder = null;

async function waitFor(cond, ms, what) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await cond();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Starts the setup program under the driver and waits for its page; returns the time taken.
async function openSetup(binary = SETUP) {
  const port = await freePort();
  driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local', '--replace-on-new-session'], {
    env, stdio: ['ignore', 'ignore', 'inherit'],
  });
  await waitFor(() => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
    s.on('error', () => resolve(false));
  }), 10000, 'driver port');
  const started = Date.now();
  const caps = new webdriver.Capabilities({
    browserName: 'Mirulen',
    'webkitgtk:browserOptions': { binary, args: ['--automation'] },
  });
  driver = await new webdriver.Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
  await driver.manage().setTimeouts({ implicit: 0, script: 60000 });
  await driver.wait(() => driver.executeScript('return document.body.dataset.ready === "1"'), 20000);
  return Date.now() - started;
}

async function closeDriver() {
  if (driver) await driver.quit().catch(() => {});
  driver = null;
  if (driverProcess) {
    driverProcess.kill();
    await new Promise((r) => (driverProcess.exitCode !== null ? r() : driverProcess.on('exit', r)));
  }
  driverProcess = null;
}

const text = (css) => driver.findElement(By.css(css)).getText();
const logLines = () => driver.executeScript(
  'return [...document.querySelectorAll("#log li")].map((li) => [li.textContent, li.className])');

async function setField(value) {
  await driver.executeScript('document.getElementById("dir").value = arguments[0]', value);
}

// Clicks a button and waits until the operation's message is shown.
async function press(id) {
  await driver.executeScript('document.getElementById("result").hidden = true');
  await driver.findElement(By.id(id)).click();
  await driver.wait(() => driver.executeScript(
    'const r = document.getElementById("result"); return !r.hidden && !document.body.classList.contains("busy")'), 60000);
  return text('#result');
}

function validDesktopFile(file) {
  execFileSync('desktop-file-validate', [file]);  // throws on a non-zero exit
  return readFileSync(file, 'utf8');
}

const extractionFolders = () => readdirSync(tmp).filter((n) => n.startsWith('Mirulen-setup-')).map((n) => path.join(tmp, n));

// Makes a folder look as if it was last changed two minutes ago, past the sweep's minimum age.
function age(folder) {
  const past = new Date(Date.now() - 2 * 60 * 1000);
  utimesSync(folder, past, past);
}

// The ELF section table of a program or debug file (readelf's notes on the latter, which has
// no program interpreter, are not wanted).
function sections(file) {
  return execFileSync('readelf', ['-S', '--wide', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
}

function processesRunning(exe) {
  const pids = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === exe) pids.push(Number(pid));
    } catch { /* gone or not ours */ }
  }
  return pids;
}

async function shot(name) {
  if (!SHOTS || !driver) return;
  mkdirSync(SHOTS, { recursive: true });
  writeFileSync(path.join(SHOTS, `${name}.png`), await driver.takeScreenshot(), 'base64');
}

before(() => {
  mkdirSync(home, { recursive: true });
  mkdirSync(tmp, { recursive: true });
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
});

after(async () => {
  await closeDriver();
  for (const pid of processesRunning(path.join(target, 'lexo_app'))) process.kill(pid, 'SIGKILL');
  rmSync(root, { recursive: true, force: true });
});

test('first start shows the default folder, a new-install state and an unticked autostart box', async () => {
  const ms = await openSetup();
  const size = statSync(SETUP).size;
  console.log(`setup program: start to ready page ${ms} ms; file size ${size} bytes`);
  // A download of a few megabytes: stripped programs in a compressed payload.
  assert.ok(size < 5 * 1024 * 1024, `${size} bytes`);
  assert.equal(await driver.getTitle(), 'Mirulen セットアップ');
  assert.deepEqual(topWindow('Mirulen セットアップ').icons, ICON_SIZES);
  assert.equal(await driver.executeScript('return document.getElementById("dir").value'),
    path.join(home, '.local', 'share', 'Mirulen'));
  assert.equal(await text('#state'), 'まだ入っていません。記録と設定は、入れ直しても残ります。');
  assert.equal(await text('#app'), 'Mirulen');
  assert.match(await text('#version'), /^v\d+\.\d+\.\d+（.+）$/);
  assert.deepEqual(await driver.executeScript(
    'return [...document.querySelectorAll("#options input")].map((b) => [b.dataset.key, b.checked])'),
  [['desktop', true], ['startmenu', true], ['autostart', false]]);
  assert.equal(await driver.findElement(By.id('uninstall')).isDisplayed(), true);
  // The program unpacked itself into a fresh folder under TMPDIR and listed it in its own
  // folder of mode 0700.
  const extracted = readdirSync(tmp).filter((n) => n.startsWith('Mirulen-setup-'));
  assert.equal(extracted.length, 1);
  assert.ok(readFileSync(LIST, 'utf8').endsWith(`${path.join(tmp, extracted[0])}\n`));
  assert.equal(statSync(path.dirname(LIST)).mode & 0o777, 0o700);
  assert.equal(existsSync(path.join(tmp, PENDING)), false);
  await shot('setup-01-start');
});

test('a copy started while the first runs leaves its folder alone, though older than a minute', async () => {
  const [first] = extractionFolders();
  age(first);
  const second = spawn(SETUP, [], { env, stdio: 'ignore' });
  const exited = new Promise((r) => second.on('exit', r));
  try {
    // The second copy has swept once it has listed its own folder.
    const own = await waitFor(() => {
      const mine = extractionFolders().find((f) => f !== first);
      return mine && readFileSync(LIST, 'utf8').endsWith(`${mine}\n`) && mine;
    }, 20000, 'second copy listed its folder');
    assert.ok(existsSync(path.join(first, 'payload')));
    assert.ok(readFileSync(LIST, 'utf8').includes(`${first}\n`));
    killedCopyFolder = own;
  } finally {
    second.kill('SIGKILL');
    await exited;
  }
  // Killed, it left its folder behind unmarked; the next start sweeps it (last test).
  assert.ok(existsSync(killedCopyFolder));
  age(killedCopyFolder);
});

test('install with desktop and autostart boxes ticked', async () => {
  await setField(`  "${target}"  `);
  await driver.findElement(By.id('opt-autostart')).click();
  const message = await press('install');
  assert.equal(message, '完了しました。デスクトップまたはスタートメニューの「Mirulen」からも起動できます');
  assert.equal(await driver.executeScript('return document.getElementById("progress").value'), 100);
  const lines = (await logLines()).map(([t]) => t);
  assert.equal(lines[0], `インストール先: ${target}`);
  assert.ok(lines.includes('完了しました。'), lines.join('\n'));
  assert.equal(await driver.findElement(By.id('launch')).isDisplayed(), true);

  for (const name of ['lexo_app.ini', 'feedback.ini', path.join('_internal', 'lexo.html')]) {
    assert.deepEqual(readFileSync(path.join(target, name)), readFileSync(path.join(DIST, name)), name);
  }
  // The program arrives stripped; its debug information stayed in the build, linked by name.
  const exe = path.join(target, 'lexo_app');
  assert.deepEqual(readFileSync(exe), readFileSync(path.join(STRIPPED, 'lexo_app')));
  assert.doesNotMatch(sections(exe), / \.(symtab|debug_info) /);
  assert.match(execFileSync('readelf', ['--string-dump=.gnu_debuglink', exe], { encoding: 'utf8' }), /lexo_app\.debug/);
  assert.match(sections(path.join(STRIPPED, 'lexo_app.debug')), / \.debug_info /);
  for (const icon of icons) {
    assert.deepEqual(readFileSync(path.join(iconTheme, icon)),
      readFileSync(path.join(DIST, '_internal', 'icons', 'hicolor', icon)), icon);
  }
  assert.equal(existsSync(path.join(target, '_internal', 'installer_ui.html')), false);
  assert.equal(existsSync(path.join(target, 'lexo.db')), false);
  for (const file of Object.values(shortcuts)) {
    const entry = validDesktopFile(file);
    assert.match(entry, new RegExp(`^Exec="${target.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/lexo_app"$`, 'm'));
    assert.match(entry, /^Icon=mirulen$/m);
  }
  await shot('setup-02-installed');
});

test('a second install keeps the settings file and adds its missing key in green', async () => {
  const ini = path.join(target, 'lexo_app.ini');
  writeFileSync(ini, '[settings]\n; 自分の設定\nwindow_width = 1000\n');
  await press('install');
  const lines = await logLines();
  const green = lines.filter(([, cls]) => cls === 'ok').map(([t]) => t);
  assert.equal(green.length, 1);
  assert.match(green[0], /^設定ファイルに新しい設定項目を \d+ 個書き足しました：lexo_app\.ini: /);
  assert.deepEqual(lines[lines.length - 1], [green[0], 'ok']);
  const kept = readFileSync(ini, 'utf8');
  assert.ok(kept.startsWith('[settings]\n; 自分の設定\nwindow_width = 1000\n'));
  assert.ok(existsSync(`${ini}.配布時`));
  await shot('setup-03-merged');
});

test('launch starts the installed program in its folder and closes the setup window', async () => {
  assert.equal(await driver.findElement(By.id('launch')).isDisplayed(), true);
  // The window closes while launch answers; click from a timer so the driver's own call
  // has returned before the window goes away.
  await driver.executeScript('setTimeout(() => document.getElementById("launch").click(), 100)');
  const exe = path.join(target, 'lexo_app');
  const [pid] = await waitFor(() => processesRunning(exe).length && processesRunning(exe), 10000, 'lexo_app running');
  assert.equal(readlinkSync(`/proc/${pid}/cwd`), target);
  await waitFor(() => existsSync(path.join(target, 'lexo_app.log'))
    && readFileSync(path.join(target, 'lexo_app.log'), 'utf8').includes('画面からブリッジが見えます'), 30000, 'page check');
  // Its window, titled "Mirulen  <build stamp>", carries the icon, and the shortcuts name its
  // class, so that a task bar shows it as the program the menu started.
  const stamp = readFileSync(path.join(path.dirname(DIST), 'app_version.txt'), 'utf8').match(/（(.+)）/)[1];
  const window = topWindow(`Mirulen  ${stamp}`);
  assert.deepEqual(window.icons, ICON_SIZES);
  assert.match(readFileSync(shortcuts.programs, 'utf8'), new RegExp(`^StartupWMClass=${window.wmClass}$`, 'm'));
  await closeDriver();
  process.kill(pid, 'SIGTERM');
  await waitFor(() => processesRunning(exe).length === 0, 10000, 'lexo_app ended');
});

test('uninstall leaves the database and settings; the extraction folders are cleaned up', async () => {
  await openSetup();
  assert.equal(existsSync(killedCopyFolder), false, 'the killed copy\'s folder was swept');
  await setField(target);
  assert.equal(await press('uninstall'), '削除しました');
  const lines = (await logLines()).map(([t]) => t);
  assert.ok(lines.includes('設定と記録は残しました（lexo_app.ini、lexo.db、lexo_app.log、feedback.ini）'), lines.join('\n'));
  assert.equal(lines[lines.length - 1], `記録と設定が残っているので、フォルダは残しました: ${target}`);
  assert.ok(existsSync(path.join(target, 'lexo.db')));
  assert.ok(existsSync(path.join(target, 'lexo_app.ini')));
  assert.equal(existsSync(path.join(target, 'lexo_app')), false);
  for (const file of Object.values(shortcuts)) assert.equal(existsSync(file), false, file);
  for (const icon of icons) assert.equal(existsSync(path.join(iconTheme, icon)), false, icon);
  await shot('setup-04-uninstalled');

  await driver.executeScript('setTimeout(() => document.getElementById("close").click(), 100)');
  await closeDriver();
  // Each run removes its own folder at exit; one that stayed is listed for the next start.
  const left = readdirSync(tmp).filter((n) => n.startsWith('Mirulen-setup-'));
  const listed = readFileSync(LIST, 'utf8');
  for (const name of left) assert.ok(listed.includes(path.join(tmp, name)), `${name} neither removed nor listed`);
});

test('a page planted beside the downloaded setup file is not the one shown', async () => {
  const downloads = path.join(home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  const copy = path.join(downloads, 'Mirulen-setup');
  copyFileSync(SETUP, copy);
  chmodSync(copy, 0o755);
  const planted = '<!doctype html><title>planted</title><body data-ready="1">planted</body>';
  writeFileSync(path.join(downloads, 'installer_ui.html'), planted);
  mkdirSync(path.join(downloads, '_internal'));
  writeFileSync(path.join(downloads, '_internal', 'installer_ui.html'), planted);
  await openSetup(copy);
  assert.equal(await driver.getTitle(), 'Mirulen セットアップ');
  assert.match(await driver.getCurrentUrl(), /\/Mirulen-setup-[A-Za-z0-9]{6}\/installer_ui\.html$/);
  assert.equal(await driver.findElement(By.id('install')).isDisplayed(), true);
  // Nothing installed in this run: launch refuses whatever path the page names.
  assert.deepEqual(await driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; window.bridge.api.launch("/bin/true").then(done, (e) => done(String(e)))'),
  { ok: false, message: '起動できるのは、このセットアップで入れたプログラムだけです' });
  await driver.executeScript('setTimeout(() => document.getElementById("close").click(), 100)');
  await closeDriver();
});
