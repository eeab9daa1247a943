// Bridge call timings in the real window on a large study database (figures, not a test):
//   xvfb-run -a dbus-run-session -- node tests/e2e/bench_bridge.mjs FILLED_LEXO_DB
// Starts the program on a copy of the database and prints the median of 15 calls of each
// method the page makes when it lists, searches and starts a test, timed inside the page.
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { skipUnlessBuilt, programFolder, removeFolder, startApp, stopApp } from './harness.mjs';

skipUnlessBuilt();
const CALLS = 15;
const cases = [
  ['list_words first screenful', 'list_words', ['', '', 100, '']],
  ['list_words search "river"', 'list_words', ['river', '', 100, '']],
  ['list_words search that misses', 'list_words', ['zzzz', '', 100, '']],
  ['test_start ランダム 覚えていた以外 20', 'test_start', ['単語', 'ランダム', '覚えていた以外', 20, '']],
];

const dir = programFolder(null);
copyFileSync(process.argv[2], path.join(dir, 'lexo.db'));
let app;
try {
  app = await startApp(dir);
  for (const [label, method, args] of cases) {
    const times = await app.driver.executeAsyncScript(`
      const [method, args, calls, done] = arguments;
      (async () => {
        const out = [];
        for (let i = 0; i < calls; i++) {
          const t = performance.now();
          await window.bridge.api[method](...args);
          out.push(performance.now() - t);
        }
        done(out);
      })();`, method, args, CALLS);
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`${label.padEnd(40)} median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms` +
      ` (min ${sorted[0].toFixed(1)}, max ${sorted[sorted.length - 1].toFixed(1)}, ${CALLS} calls)`);
  }
} finally {
  await stopApp(app);
  removeFolder(dir);
}
