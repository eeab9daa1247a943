// Our fit beside the FSRS project's own optimizer (fsrs-rs, through its Node binding) on the
// same histories: both fit the training histories, and both results are scored by the same
// reckoning on the held-out ones.
import { execFileSync } from 'node:child_process';

export const DEFAULTS = [0.212, 1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001, 1.8722, 0.1666, 0.796,
  1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542];

// The binding, or null with the reason when it is not installed here.
export async function loadReference() {
  try {
    return { binding: await import('@open-spaced-repetition/binding') };
  } catch (e) {
    return { binding: null, why: e.message.split('\n')[0] };
  }
}

export function peer(tool, ...args) {
  return JSON.parse(execFileSync(tool, args, { encoding: 'utf8', maxBuffer: 1 << 30 }));
}

// Every review after a history's first is one item, the history up to it, once a day has
// passed in it (the optimizer refuses items of one day).
function items(binding, histories) {
  const { FSRSBindingItem, FSRSBindingReview } = binding;
  const out = [];
  for (const h of histories) {
    const reviews = h.map(([rating, elapsed], i) => new FSRSBindingReview(rating, i === 0 ? 0 : elapsed));
    let later = false;
    for (let i = 1; i < reviews.length; i++) {
      later ||= h[i][1] > 0;
      if (later) out.push(new FSRSBindingItem(reviews.slice(0, i + 1)));
    }
  }
  return out;
}

export async function referenceFit(binding, tool, db) {
  const { train } = peer(tool, 'histories', db);
  const start = process.hrtime.bigint();
  const params = await binding.computeParameters(items(binding, train), { enableShortTerm: true });
  return { params, seconds: Number(process.hrtime.bigint() - start) / 1e9 };
}

export function score(tool, db, params) {
  return peer(tool, 'score', db, params.join(','));
}

// Held-out log loss and RMSE of the defaults, our fit and the reference's, with the fits' times.
export async function compareOn(binding, tool, db) {
  const ours = peer(tool, 'fit', db);
  const reference = await referenceFit(binding, tool, db);
  return {
    reviews: ours.reviews,
    cards: ours.cards,
    defaults: score(tool, db, DEFAULTS),
    ours: { ...score(tool, db, ours.params), seconds: ours.seconds },
    reference: { ...score(tool, db, reference.params), seconds: reference.seconds },
  };
}

export function figureLine(name, f) {
  const cell = (s) => `${s.log_loss.toFixed(4)} / ${s.rmse.toFixed(4)}`;
  return `${name}: ${f.reviews} reviews of ${f.cards} cards; log loss / RMSE held out: defaults ${cell(f.defaults)}, ` +
    `ours ${cell(f.ours)} (${f.ours.seconds.toFixed(2)} s), reference ${cell(f.reference)} ` +
    `(${f.reference.seconds.toFixed(2)} s)`;
}
