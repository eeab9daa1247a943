// Start-up of the window on a large study database (figures to compare, not a pass/fail test):
//   xvfb-run -a dbus-run-session -- node tests/e2e/bench_startup.mjs PROGRAM_FOLDER [RUNS=7]
// The folder holds a filled lexo.db (bench/startup.sh makes it). Each run starts the program,
// waits until the page has drawn today's counts and prints the time from the process start
// to that paint; the first, cold run is shown but left out of the median.
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { startApp, stopApp, waitFor } from './harness.mjs';

const dir = process.argv[2];
const runs = Number(process.argv[3] || 7);
const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Wall-clock milliseconds at which a process started: its start in ticks since boot, set
// against the seconds since boot and the wall clock read together now.
function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - ticks / TICKS) * 1000;
}

function programPid(driverPid) {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(driverPid)], { encoding: 'utf8' });
  const line = out.split('\n').find((l) => l.trim().endsWith('lexo_app'));
  if (!line) throw new Error('lexo_app is not a child of the driver');
  return Number(line.trim().split(/\s+/)[0]);
}

const warm = [];
for (let run = 0; run <= runs; run++) {
  const app = await startApp(dir);
  try {
    const drawn = await waitFor(app, 'return window.lexoTiming.todayDrawn', 30000);
    const origin = await app.driver.executeScript('return performance.timeOrigin');
    const started = startedAt(programPid(app.driverProcess.pid));
    const ms = Math.round(drawn - started);
    // Where the time goes: until the page starts loading, then until the counts are drawn.
    console.log(`${run === 0 ? 'cold' : `warm ${run}`}: today's counts drawn ${ms} ms after the process start ` +
      `(page load begins at ${Math.round(origin - started)} ms)`);
    if (run > 0) warm.push(ms);
  } finally {
    await stopApp(app);
  }
}
console.log(`window start to today's counts: median ${median(warm)} ms of ${warm.length} warm starts`);
