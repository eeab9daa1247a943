// Ctrl+plus / Ctrl+minus / Ctrl+0: the window's zoom in 10 % steps from 50 to 200 %. The
// program applies the level to the web view and keeps it for the next start.
import { call } from './api.js';
import { store } from './store.js';
import { toast } from './ui.js';

const STEP = 0.1;
const MIN = 0.5;
const MAX = 2;
// "+" sits on Shift+; of a Japanese keyboard and on Shift+= of an English one; both count
// without the Shift, as in the usual browsers.
const LARGER = new Set(['+', '=', ';', 'Add']);
const SMALLER = new Set(['-', '_', 'Subtract']);

function nextLevel(event, level) {
  if (LARGER.has(event.key) || event.code === 'NumpadAdd') return Math.min(MAX, level + STEP);
  if (SMALLER.has(event.key) || event.code === 'NumpadSubtract') return Math.max(MIN, level - STEP);
  if (event.key === '0' || event.code === 'Numpad0') return 1;
  return null;
}

export function initZoom() {
  document.addEventListener('keydown', async (event) => {
    if (!event.ctrlKey || event.altKey || event.metaKey) return;
    const level = Number(store.cfg.zoom) || 1;
    const next = nextLevel(event, level);
    if (next === null) return;
    event.preventDefault();
    const rounded = Math.round(next * 10) / 10;
    if (rounded === level) return;
    const result = await call('save_zoom', rounded);
    if (result.ok) store.cfg.zoom = result.zoom;
    toast(result.message, result.ok ? 'info' : 'warn');
  }, true);
}
