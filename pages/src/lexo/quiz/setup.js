// 「答え方」 on the test set-up: the answer mode, for 4択 of the word test its direction, and
// how many of the chosen cards the mode has to leave out. Whatever starts a session (the
// conditions, today's reviews, a retry) runs in the mode chosen here.
import { el, options, debounce } from '../../common/dom.js';
import { call } from '../api.js';
import { modesOf, modeLabel, normalMode, SELF, CHOICE, SPELL, CLOZE, LISTEN, EN_TO_JA, JA_TO_EN } from './modes.js';

const ANSWER = '答え方';
const DIRECTION = '向き';
const LEFT_OUT = (n, mode) => `${modeLabel(mode)}では、条件に合う単語のうち ${n} 語を出しません（意味や例文がない、例文の中に見つからないなど）。`;
const MODE_HINTS = {
  [SELF]: '答えを見て、どれくらい覚えていたかを自分で選びます。',
  [CHOICE]: '4 つの中から 1〜4 のキーで選びます。',
  [SPELL]: '意味を見て英語を書きます。F1 で次の 1 文字を見られます（ヒントを使うと「思い出した」になります）。',
  [CLOZE]: '例文の空所に入る形を書きます。F1 で次の 1 文字を見られます。',
  [LISTEN]: '読み上げを聞いて書きます。F2 でもう一度聞けます（聞き直すと「思い出した」になります）。',
};
const CONDITION_FIELDS = ['order', 'pick', 'count', 'level'];

const chosen = { 単語: { mode: SELF, direction: EN_TO_JA }, 例文: { mode: SELF, direction: JA_TO_EN } };

// The mode in force for sessions of this kind.
export function currentAnswer(kind) {
  return chosen[kind] || { mode: SELF, direction: EN_TO_JA };
}

export function rememberAnswer(kind, mode) {
  chosen[kind].mode = normalMode(kind, mode);
}

// The fields for the set-up form; they watch the form's conditions to count what is left out.
export function answerFields(kind) {
  const state = chosen[kind];
  const mode = options(el('select', { name: 'answer_mode' }), modesOf(kind).map((m) => [m, modeLabel(m)]), state.mode);
  const direction = options(el('select', { name: 'direction' }), [[EN_TO_JA, EN_TO_JA], [JA_TO_EN, JA_TO_EN]], state.direction);
  const directionLabel = el('label', { className: 'answer-direction' }, DIRECTION, direction);
  const hint = el('p', { className: 'muted answer-hint' });
  const leftOut = el('p', { className: 'left-out', role: 'status' });
  const node = el('div', { className: 'answer-fields' },
    el('div', { className: 'setup-grid' }, el('label', {}, ANSWER, mode), directionLabel), hint, leftOut);

  const show = () => {
    state.mode = mode.value;
    state.direction = direction.value;
    directionLabel.hidden = !(kind === '単語' && state.mode === CHOICE);
    hint.textContent = MODE_HINTS[state.mode] || '';
  };
  let asked = 0;
  const count = async (form) => {
    const ticket = ++asked;
    if (state.mode === SELF) {
      leftOut.textContent = '';
      return;
    }
    const f = form.elements;
    const [order, pick, n, level] = CONDITION_FIELDS.map((name) => f[name].value.trim());
    const result = await call('test_start', kind, order, pick, n, level, state.mode);
    if (ticket !== asked) return;
    leftOut.textContent = result.left_out ? LEFT_OUT(result.left_out, state.mode) : '';
  };
  const watch = (form) => {
    const later = debounce(() => count(form), 250);
    mode.addEventListener('change', () => { show(); count(form); });
    direction.addEventListener('change', show);
    for (const name of CONDITION_FIELDS) form.elements[name].addEventListener(name === 'count' ? 'input' : 'change', later);
    count(form);
  };
  show();
  return { node, watch };
}
