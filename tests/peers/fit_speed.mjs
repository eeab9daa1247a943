// usage: node fit_speed.mjs TOOL RUNS NAME=DB ...: for each database the median time of our fit
// (the whole lexo tool run: reading the records and fitting) and of the FSRS project's optimizer
// (making its items and fitting), their ratio, and the held-out figures of both fits.
import { execFileSync } from 'node:child_process';
import { DEFAULTS, loadReference, peer, referenceFit, score } from './fit_compare.mjs';

const [tool, runs, ...named] = process.argv.slice(2);
const { binding, why } = await loadReference();
if (!binding) {
  console.log(`the FSRS optimizer is not installed (${why}): run scripts/deps`);
  process.exit(1);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cell = (s) => `log loss ${s.log_loss.toFixed(4)}, RMSE ${s.rmse.toFixed(4)}`;

for (const pair of named) {
  const [name, db] = pair.split('=');
  const ours = [], theirs = [];
  let fitted, reference;
  for (let i = 0; i < Number(runs); i++) {
    const start = process.hrtime.bigint();
    fitted = JSON.parse(execFileSync(tool, ['fit', db], { encoding: 'utf8' }));
    ours.push(Number(process.hrtime.bigint() - start) / 1e9);
    reference = await referenceFit(binding, tool, db);
    theirs.push(reference.seconds);
  }
  const records = execFileSync('sqlite3', [db, 'SELECT COUNT(*) FROM tests'], { encoding: 'utf8' }).trim();
  console.log(`${name}: ${records} records, ${fitted.reviews} predicted reviews of ${fitted.cards} cards`);
  console.log(`  fit time, median of ${runs}: ours ${median(ours).toFixed(2)} s, reference ${median(theirs).toFixed(2)} s,` +
    ` ours / reference ${(median(ours) / median(theirs)).toFixed(2)}`);
  console.log(`  held out: defaults ${cell(score(tool, db, DEFAULTS))}`);
  console.log(`            ours     ${cell(score(tool, db, fitted.params))}`);
  console.log(`            reference ${cell(score(tool, db, reference.params))}`);
}
