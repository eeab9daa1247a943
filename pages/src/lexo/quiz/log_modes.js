// テスト記録 by answer mode: the filter of the records and the accuracy of each mode.
import { el, clear, options } from '../../common/dom.js';
import { allModes } from './modes.js';

const ALL = '*';
const FILTER_ALL = 'すべて';
const TITLE = '答え方ごとの正答率';
const RIGHT_IS = '正答は「覚えていた」と「思い出した」';
const HEAD = ['答え方', '回答', '正答', '正答率'];
const NONE = '—';

export function modeFilter() {
  return options(el('select', { id: 'log-mode', 'aria-label': '答え方' }), [[ALL, FILTER_ALL], ...allModes()], ALL);
}

// The arguments to add to test_log: nothing for every mode, else the mode ('' is self-grading).
export function modeFilterArgs(select) {
  return select.value === ALL ? [] : [select.value];
}

export function renderByMode(box, byMode) {
  clear(box);
  if (!Array.isArray(byMode) || !byMode.length) return;
  const labels = new Map(allModes());
  const rows = byMode.map((m) => el('tr', { dataset: { mode: m.mode } },
    el('th', { text: labels.get(m.mode) ?? m.mode }),
    el('td', { text: String(m.count) }),
    el('td', { text: String(m.right) }),
    el('td', { text: m.count ? `${Math.round((m.right / m.count) * 100)}%` : NONE })));
  box.append(el('table', { className: 'tests by-mode' },
    el('caption', { text: TITLE }),
    el('thead', {}, el('tr', {}, HEAD.map((h) => el('th', { text: h })))),
    el('tbody', {}, rows)),
    el('p', { className: 'muted', text: RIGHT_IS }));
}
