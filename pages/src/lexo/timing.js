// Durations the page measures about itself (first paint, list loads, searches).
// The end-to-end suite reads them from window.lexoTiming to report the figures.
// todayDrawn is wall-clock milliseconds, so a bench can set it against the process start.
const samples = { firstPaint: null, todayDrawn: null, list: [], search: [] };

export const timing = {
  // started: performance.now() when the request left; the rows count once painted.
  record(kind, started, rows) {
    const list = samples[kind];
    if (!list) return;
    requestAnimationFrame(() => {
      list.push({ ms: Math.round(performance.now() - started), rows });
    });
  },
  todayDrawn() {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      samples.todayDrawn = performance.timeOrigin + performance.now();
    }));
  },
  firstPaint() {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      samples.firstPaint = Math.round(performance.now());
    }));
  },
};

window.lexoTiming = samples;
