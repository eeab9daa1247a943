// Two real Syncthing instances on this machine that share one folder, for tests of the
// program's sync through a real file-sync tool. Everything stays on 127.0.0.1: discovery,
// relays, NAT traversal, usage and crash reports and upgrades are off, and each instance
// reaches the other only at the address written into its configuration.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, openSync, closeSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import os from 'node:os';
import path from 'node:path';
import { freePort } from './harness.mjs';

export const SYNCTHING = process.env.SYNCTHING || 'syncthing';
const FOLDER_ID = 'mirulen-shared';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// CTest counts exit code 77 as skipped.
export function skipUnlessSyncthing() {
  try {
    execFileSync(SYNCTHING, ['--version'], { stdio: 'ignore' });
  } catch {
    console.log(`skip: ${SYNCTHING} is not installed`);
    process.exit(77);
  }
}

const xml = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function configXml(self, other) {
  const device = (d) => `
    <device id="${d.deviceId}" name="${xml(d.name)}" compression="metadata" introducer="false">
        <address>tcp://127.0.0.1:${d.listenPort}</address>
        <autoAcceptFolders>false</autoAcceptFolders>
    </device>`;
  return `<configuration version="36">
    <folder id="${FOLDER_ID}" label="${FOLDER_ID}" path="${xml(self.folder)}" type="sendreceive"
            rescanIntervalS="2" fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
        <filesystemType>basic</filesystemType>
        <device id="${self.deviceId}"></device>
        <device id="${other.deviceId}"></device>
        <markerName>.stfolder</markerName>
        <maxConflicts>10</maxConflicts>
    </folder>${device(self)}${device(other)}
    <gui enabled="true" tls="false" debugging="false">
        <address>127.0.0.1:${self.guiPort}</address>
        <apikey>${self.apiKey}</apikey>
    </gui>
    <options>
        <listenAddress>tcp://127.0.0.1:${self.listenPort}</listenAddress>
        <globalAnnounceServer></globalAnnounceServer>
        <globalAnnounceEnabled>false</globalAnnounceEnabled>
        <localAnnounceEnabled>false</localAnnounceEnabled>
        <relaysEnabled>false</relaysEnabled>
        <natEnabled>false</natEnabled>
        <stunServer></stunServer>
        <stunKeepaliveStartS>0</stunKeepaliveStartS>
        <stunKeepaliveMinS>0</stunKeepaliveMinS>
        <reconnectionIntervalS>1</reconnectionIntervalS>
        <startBrowser>false</startBrowser>
        <urAccepted>-1</urAccepted>
        <urSeen>3</urSeen>
        <urURL></urURL>
        <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
        <releasesURL></releasesURL>
        <crashReportingEnabled>false</crashReportingEnabled>
        <crashReportingURL></crashReportingURL>
        <announceLANAddresses>false</announceLANAddresses>
        <restartOnWakeup>false</restartOnWakeup>
        <setLowPriority>false</setLowPriority>
    </options>
</configuration>
`;
}

// Free ports, no two the same: a port is free again once its probe closes.
async function freePorts(count) {
  const ports = new Set();
  while (ports.size < count) ports.add(await freePort());
  return [...ports];
}

// Keys and the device ID of one instance, with its own home and shared-folder directory.
function prepare(root, name, [guiPort, listenPort]) {
  const home = path.join(root, `${name}-home`);
  const folder = path.join(root, `${name}-folder`);
  mkdirSync(path.join(folder, '.stfolder'), { recursive: true });
  execFileSync(SYNCTHING, ['generate', `--home=${home}`, '--no-default-folder'], { stdio: 'ignore' });
  const deviceId = execFileSync(SYNCTHING, ['serve', `--home=${home}`, '--device-id'], { encoding: 'utf8' }).trim();
  return {
    name, home, folder, deviceId,
    guiPort,
    listenPort,
    apiKey: randomBytes(16).toString('hex'),
    log: path.join(home, 'syncthing.log'),
  };
}

// A REST call with the instance's API key; the parsed JSON answer (null when empty).
export async function rest(instance, method, route) {
  const res = await fetch(`http://127.0.0.1:${instance.guiPort}${route}`, { method, headers: { 'X-API-Key': instance.apiKey } });
  if (!res.ok) throw new Error(`${instance.name} ${method} ${route}: ${res.status} ${await res.text()}`);
  const text = await res.text();
  return text ? JSON.parse(text) : null;
}

async function until(what, ms, probe) {
  const deadline = Date.now() + ms;
  for (;;) {
    let value;
    try {
      value = await probe();
    } catch {
      // The instance may still be starting; the deadline bounds the wait.
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(200);
  }
}

function launch(instance) {
  const out = openSync(instance.log, 'a');
  instance.process = spawn(SYNCTHING, [
    'serve', `--home=${instance.home}`, '--no-browser', '--no-restart', '--no-upgrade', '--no-default-folder',
    '--skip-port-probing', '--logflags=2',
  ], {
    env: { ...process.env, STNORESTART: '1', STNOUPGRADE: '1', STNODEFAULTFOLDER: '1' },
    stdio: ['ignore', out, out],
    // Its own process group: Syncthing runs as a monitor process and a child, and a kill
    // must reach both.
    detached: true,
  });
  closeSync(out);
  instance.exited = new Promise((resolve) => instance.process.on('exit', resolve));
}

export function logTail(instance, lines = 30) {
  return existsSync(instance.log) ? readFileSync(instance.log, 'utf8').split('\n').slice(-lines).join('\n') : '';
}

// Two instances, A and B, each knowing the other, both up and connected to each other.
export async function startPair() {
  const root = mkdtempSync(path.join(os.tmpdir(), 'mirulen-syncthing-'));
  const pair = { root, a: null, b: null };
  try {
    const ports = await freePorts(4);
    pair.a = prepare(root, 'a', ports.slice(0, 2));
    pair.b = prepare(root, 'b', ports.slice(2));
    writeFileSync(path.join(pair.a.home, 'config.xml'), configXml(pair.a, pair.b));
    writeFileSync(path.join(pair.b.home, 'config.xml'), configXml(pair.b, pair.a));
    launch(pair.a);
    launch(pair.b);
    for (const [self, other] of [[pair.a, pair.b], [pair.b, pair.a]]) {
      await until(`${self.name} to connect to ${other.name}`, 60000, async () => {
        const { connections } = await rest(self, 'GET', '/rest/system/connections');
        return connections[other.deviceId]?.connected;
      });
    }
    return pair;
  } catch (err) {
    for (const instance of [pair.a, pair.b]) if (instance) console.error(`--- ${instance.name} log\n${logTail(instance)}`);
    await stopPair(pair);
    throw err;
  }
}

async function stop(instance) {
  if (!instance?.process || instance.process.exitCode !== null || instance.process.signalCode !== null) return;
  try {
    await rest(instance, 'POST', '/rest/system/shutdown');
  } catch {
    // Not answering: the kill below ends it.
  }
  const timer = setTimeout(() => process.kill(-instance.process.pid, 'SIGKILL'), 10000);
  await instance.exited;
  clearTimeout(timer);
}

export async function stopPair(pair) {
  if (!pair) return;
  await Promise.all([stop(pair.a), stop(pair.b)]);
  rmSync(pair.root, { recursive: true, force: true });
}

// The content of the file under the instance's folder once it exists. Syncthing writes a
// temporary file and renames it into place, so a file that exists is complete.
export async function waitForFile(instance, relPath, ms = 60000) {
  return until(`${relPath} on ${instance.name}`, ms, () => readFileSync(path.join(instance.folder, relPath)));
}

// A process and its descendants; Go starts children from any of its threads, and each
// thread lists its own.
function processTree(pid) {
  const children = readdirSync(`/proc/${pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
  return [pid, ...children.flatMap((child) => processTree(Number(child)))];
}

// The local and remote addresses of every IP socket the instance's processes hold.
export function socketsOf(instance) {
  const inodes = new Set();
  for (const pid of processTree(instance.process.pid)) {
    const fdDir = `/proc/${pid}/fd`;
    for (const fd of readdirSync(fdDir)) {
      try {
        const m = readlinkSync(path.join(fdDir, fd)).match(/^socket:\[(\d+)\]$/);
        if (m) inodes.add(m[1]);
      } catch {
        // The descriptor closed while listing.
      }
    }
  }
  const sockets = [];
  for (const table of ['tcp', 'tcp6', 'udp', 'udp6']) {
    const lines = readFileSync(`/proc/${instance.process.pid}/net/${table}`, 'utf8').trim().split('\n').slice(1);
    for (const line of lines) {
      const cols = line.trim().split(/\s+/);
      if (inodes.has(cols[9])) sockets.push({ table, local: ipOf(cols[1]), remote: ipOf(cols[2]) });
    }
  }
  return sockets;
}

// /proc/net lists addresses as hex words in host (little-endian) order.
function ipOf(hexAddress) {
  const [hex] = hexAddress.split(':');
  const bytes = [];
  for (let word = 0; word < hex.length; word += 8) {
    const w = hex.slice(word, word + 8);
    for (let i = 6; i >= 0; i -= 2) bytes.push(parseInt(w.slice(i, i + 2), 16));
  }
  if (bytes.length === 4) return bytes.join('.');
  if (bytes.slice(0, 10).every((b) => b === 0) && bytes[10] === 0xff && bytes[11] === 0xff) return bytes.slice(12).join('.');
  if (bytes.every((b) => b === 0)) return '::';
  if (bytes.slice(0, 15).every((b) => b === 0) && bytes[15] === 1) return '::1';
  return bytes.map((b) => b.toString(16).padStart(2, '0')).join('');
}
