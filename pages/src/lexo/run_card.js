// What every test card shares, self-graded or checked by the program: the named progress bar,
// the card's name, and the grade buttons with when each grade would bring the card back.
import { $, el } from '../common/dom.js';
import { call } from './api.js';
import { store } from './store.js';

const PROGRESS_NAME = '問題の進み具合';
const PROGRESS_VALUE = (n, total) => `${n} / ${total} 問`;
export const CARD_NAME = (n, total) => `問題 ${n} / ${total}`;

// pos: how many cards lie behind, so the card on screen is pos + 1.
export function progressRow(pos, total) {
  return el('div', { className: 'progress' },
    el('span', { className: 'progress-text', text: `${pos + 1} / ${total}` }),
    el('progress', { max: total, value: pos, 'aria-label': PROGRESS_NAME, 'aria-valuetext': PROGRESS_VALUE(pos + 1, total) }));
}

// One button per memory level, each with an empty slot that showGradeHints fills.
export function gradeButtons(onGrade) {
  return store.levels.map((name, i) =>
    el('button', { type: 'button', className: `grade lv${i}`, dataset: { grade: String(i) }, on: { click: () => onGrade(i) } },
      el('kbd', { text: String(i + 1) }), ` ${name}`, el('span', { className: 'hint' })));
}

let hintSeq = 0;

// When each grade would bring the card back, asked while the card is shown; a late answer for
// a card no longer shown is dropped.
export async function showGradeHints(c, kind) {
  const seq = ++hintSeq;
  const result = await call('grade_hints', c.reg_no, c.branch_no, kind);
  if (seq !== hintSeq || !result.ok) return;
  for (const hint of result.hints) {
    const i = store.levels.indexOf(hint.result);
    const slot = $(`#test-run .grade[data-grade="${i}"] .hint`);
    if (slot) slot.textContent = hint.text;
  }
}
