// Page timings on a large catalogue (figures to compare, not a pass/fail test):
//   xvfb-run -a dbus-run-session -- node tests/e2e/bench_page.mjs [cards=50000]
// Prints the medians of first paint, the first list until its first piece is on screen,
// a full reload of the list, and search-as-you-type (one letter at a time).
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { skipUnlessBuilt, programFolder, removeFolder, startApp, stopApp, $, mode, waitFor } from './harness.mjs';

skipUnlessBuilt();
const cards = Number(process.argv[2] || 50000);
const RUNS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function seed(file) {
  const lines = ['登録NO,枝番,レベル,英単語,品詞,意味(日本語),意味(英語),例文(英語),例文(日本語),解説'];
  for (let i = 1; i <= cards; i++) {
    const word = `word${i.toString(36)}`;
    lines.push(`E${String(i).padStart(6, '0')},1,${(i % 20) + 1},${word},名詞,意味その${i},meaning ${i},This is ${word} in a sentence.,これは例文 ${i} です。,note ${i}`);
  }
  writeFileSync(file, lines.join('\r\n'));
}

const seedFile = path.join(os.tmpdir(), `mirulen-bench-${process.pid}.csv`);
seed(seedFile);
const dir = programFolder(seedFile);
const paint = [];
const firstList = [];
const search = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const app = await startApp(dir);
    try {
      const t = await app.driver.executeScript('return window.lexoTiming');
      paint.push(t.firstPaint);
      firstList.push(t.list[0].ms);
      const box = await $(app, '#list-q');
      for (const letter of 'word1z') {
        const before = await app.driver.executeScript('return window.lexoTiming.search.length');
        await box.sendKeys(letter);
        await waitFor(app, `return window.lexoTiming.search.length > ${before}`, 30000);
      }
      const s = await app.driver.executeScript('return window.lexoTiming.search');
      search.push(...s.map((x) => x.ms));
      if (run === 0) console.log('search steps (ms, rows):', JSON.stringify(s));
    } finally {
      await stopApp(app);
    }
  }
  console.log(`cards ${cards}: first paint ${median(paint)} ms; first list on screen ${median(firstList)} ms; ` +
    `search-as-you-type ${median(search)} ms (median of ${search.length})`);
} finally {
  removeFolder(dir);
}
