// Mode switching: one view visible at a time, the tab of the current mode marked.
import { $, $$ } from '../common/dom.js';
import { rovingTabs, markSelected } from '../common/tabs.js';

const modes = new Map();
let current = null;

// enter(mode, arg) shows the mode's view; keydown(event) gets the keys while it is active.
export function registerMode(name, handlers) {
  modes.set(name, handlers);
}

export function currentMode() {
  return current;
}

export async function goTo(name, arg) {
  const next = modes.get(name);
  if (!next) return;
  const prev = modes.get(current);
  if (prev && prev.leave && current !== name) prev.leave();
  current = name;
  markSelected($('.modes'), $(`.modes [data-mode="${name}"]`));
  for (const view of $$('.view')) view.hidden = view.id !== next.view;
  await next.enter(name, arg);
}

export function initRouter() {
  for (const tab of $$('.modes [data-mode]')) {
    tab.addEventListener('click', () => goTo(tab.dataset.mode));
  }
  rovingTabs($('.modes'), (tab) => goTo(tab.dataset.mode));
  document.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || document.querySelector('dialog[open]')) return;
    const handlers = modes.get(current);
    if (handlers && handlers.keydown) handlers.keydown(event);
  });
}

// Keys typed into a field belong to the field, not to the mode's shortcuts.
export function typingTarget(event) {
  const t = event.target;
  return t instanceof HTMLElement && (t.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(t.tagName));
}
