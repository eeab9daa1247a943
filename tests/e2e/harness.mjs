// Drives the real lexo_app window through WebKitWebDriver, in a throw-away program
// folder, and prepares or checks its data with lexo_cli on the same folder.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { cpSync, existsSync, mkdtempSync, rmSync, writeFileSync, copyFileSync, readdirSync, mkdirSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng, region } from './png.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '../..');
const require = createRequire(path.join(ROOT, 'pages', 'package.json'));
export const webdriver = require('selenium-webdriver');
export const { By, Key, until } = webdriver;

export const DIST = process.env.MIRULEN_DIST || path.join(ROOT, 'build', 'dist');
export const APP = path.join(DIST, 'lexo_app');
export const CLI = process.env.LEXO_CLI || path.join(DIST, 'lexo_cli');
export const FIXTURES = path.join(HERE, 'fixtures');
const RUNTIME_FILES = new Set(['lexo.db', 'lexo_app.log', 'webview', 'export', 'backup']);
const SHOTS = process.env.MIRULEN_SHOTS || '';

// CTest counts exit code 77 as skipped.
export function skipUnlessBuilt() {
  for (const [what, file] of [['lexo_app', APP], ['lexo_cli', CLI]]) {
    if (!existsSync(file)) {
      console.log(`skip: ${what} is not built (${file})`);
      process.exit(77);
    }
  }
}

// A copy of the installed tree with its own seed CSV; the executable is copied, not
// linked, because the program folder is the folder of the real executable file.
export function programFolder(seedCsv = path.join(FIXTURES, 'seed.csv'), ini = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'mirulen-e2e-'));
  for (const name of readdirSync(DIST)) {
    if (!RUNTIME_FILES.has(name)) cpSync(path.join(DIST, name), path.join(dir, name), { recursive: true });
  }
  if (seedCsv) copyFileSync(seedCsv, path.join(dir, '初期単語.csv'));
  const lines = ['[settings]', 'speak_leadin = 0', ...Object.entries(ini).map(([k, v]) => `${k} = ${v}`)];
  writeFileSync(path.join(dir, 'lexo_app.ini'), `${lines.join('\n')}\n`);
  return dir;
}

export function removeFolder(dir) {
  rmSync(dir, { recursive: true, force: true });
}

// One bridge method through lexo_cli; the arguments are passed as JSON.
export function cli(dir, method, ...args) {
  const out = execFileSync(CLI, ['--base', dir, method, ...args.map((a) => JSON.stringify(a))], { encoding: 'utf8' });
  return JSON.parse(out);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForPort(port, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// The driver and one window of the program in the given folder. The dialog answers file,
// when given, answers the program's file dialogs in order (automation runs only).
export async function startApp(dir, { dialogAnswers, env: extraEnv = {} } = {}) {
  const port = await freePort();
  const env = { ...process.env, ...extraEnv };
  if (dialogAnswers) env.MIRULEN_DIALOG_ANSWERS = dialogAnswers;
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local', '--replace-on-new-session'], {
    env, stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    await waitForPort(port, 10000);
    const caps = new webdriver.Capabilities({
      browserName: 'Mirulen',
      'webkitgtk:browserOptions': { binary: path.join(dir, 'lexo_app'), args: ['--automation'] },
    });
    const driver = await new webdriver.Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
    await driver.manage().setTimeouts({ implicit: 0, script: 20000 });
    const app = { driver, driverProcess, dir };
    await waitReady(app);
    return app;
  } catch (err) {
    driverProcess.kill();
    throw err;
  }
}

async function waitReady(app) {
  await app.driver.wait(async () => app.driver.executeScript(
    'return window.lexoTiming && window.lexoTiming.firstPaint !== null || !document.getElementById("app-error").hidden'), 20000);
  const error = await app.driver.findElement(By.id('app-error'));
  if (await error.isDisplayed()) throw new Error(`page failed to start: ${await error.getText()}`);
}

export async function stopApp(app) {
  if (!app) return;
  try {
    await app.driver.quit();
  } catch {
    // The window may already be gone (a test that closed it, a crash reported elsewhere);
    // the driver process is ended below either way, so cleanup still happens.
  } finally {
    app.driverProcess.kill();
    await new Promise((resolve) => {
      if (app.driverProcess.exitCode !== null) resolve();
      else app.driverProcess.on('exit', resolve);
    });
  }
}

// Saves what the window shows when MIRULEN_SHOTS names a folder (for looking at the screens).
export async function shot(app, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  writeFileSync(path.join(SHOTS, `${name}.png`), await app.driver.takeScreenshot(), 'base64');
}

// What the window system knows of the top-level window with this title: the icon sizes it
// offers window lists and task bars (_NET_WM_ICON, "16x16" ...) and the name of its class
// (WM_CLASS, which desktops match with a shortcut's StartupWMClass).
export function topWindow(title) {
  // In a UTF-8 locale both tools read the window names as GTK wrote them (_NET_WM_NAME).
  const x = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  const line = x('xwininfo', '-root', '-children').split('\n').find((l) => l.includes(`"${title}"`));
  if (!line) throw new Error(`no window titled ${title}`);
  const out = x('xprop', '-len', '100000000', '-id', line.trim().split(' ')[0], 'WM_CLASS', '_NET_WM_ICON');
  return {
    icons: [...out.matchAll(/Icon \((\d+) x (\d+)\)/g)].map(([, w, h]) => `${w}x${h}`),
    wmClass: out.match(/^WM_CLASS\(STRING\) = "([^"]*)"/m)?.[1],
  };
}

// Resolves once the page has drawn its latest changes (two animation frames later).
export function painted(app) {
  return app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
}

// The pixels the window shows where the element lies.
export async function pixelsOf(app, element) {
  const image = decodePng(Buffer.from(await app.driver.takeScreenshot(), 'base64'));
  return region(image, await element.getRect());
}

export const $ = (app, css) => app.driver.findElement(By.css(css));
export const $$ = (app, css) => app.driver.findElements(By.css(css));

export async function mode(app, name) {
  await $(app, `.modes [data-mode="${name}"]`).click();
}

// Waits until fn() (evaluated in the page) returns a truthy value, and returns it.
export async function waitFor(app, script, ms = 10000, ...args) {
  return app.driver.wait(() => app.driver.executeScript(script, ...args), ms);
}

export async function press(app, ...keys) {
  await app.driver.actions().sendKeys(...keys).perform();
}
