// ③詳細: one card with every field and its recent tests, stepping through the list it came from.
import { $, el, clear } from '../common/dom.js';
import { call } from './api.js';
import { registerMode, typingTarget } from './router.js';
import { resultBadge, listRows, listTotal, loadMore, weakMark } from './list.js';
import { speakText } from './speech.js';
import { toast } from './ui.js';
import * as editor from './editor.js';

const EMPTY_TEXT = '単語がありません。①学習で単語を足すか、CSV を取り込んでください。';
const POS_TEXT = (i, n) => `${i + 1} / ${n}`;
const NO_TESTS = 'まだテストしていません。';
const CHECK_TEXT = (card) => (card.checked ? `✔ チェックあり（通算 ${card.check_count} 回` : `チェックなし（通算 ${card.check_count} 回`) +
  (card.last_check ? `・最後 ${card.last_check}）` : '）');
const FIELD_LABELS = [
  ['ja', '意味(日本語)'], ['en', '意味(英語)'], ['ex_en', '例文(英語)'], ['ex_ja', '例文(日本語)'], ['note', '解説'],
];
const TEST_HEAD = ['種別', '日時', '結果', '回'];
const LAPSES_TEXT = (n) => `覚えたあとで忘れた回数 ${n} 回（単語と例文の合計）`;
const REVIEW_KINDS = [['単語', 'due_word', 'recall_word'], ['例文', 'due_ex', 'recall_ex']];
const REVIEW_TEXT = (due, recall) => (due ? `次の復習 ${due.slice(0, 10)}　いま思い出せる確率 ${Math.round(recall * 100)}%` : 'まだテストしていません');

// total() and more() reach the cards of the list not loaded yet.
const state = { rows: [], index: 0, card: null, total: () => state.rows.length, more: async () => false };

export function initDetail() {
  $('#detail-prev').addEventListener('click', () => step(-1));
  $('#detail-next').addEventListener('click', () => step(1));
  $('#detail-edit').addEventListener('click', () => state.card && editor.openEdit(state.card));
  $('#detail-delete').addEventListener('click', async () => {
    if (state.card && (await editor.deleteCards([state.card.id]))) {
      state.rows = state.rows.filter((r) => r.id !== state.card.id);
      state.index = Math.min(state.index, state.rows.length - 1);
      await show();
    }
  });
  $('#detail-speak').addEventListener('click', () => state.card && speakText(state.card.word));
  editor.onChange((id) => {
    if (id && state.card && id === state.card.id) show();
  });
  registerMode('detail', { view: 'view-detail', enter, keydown });
}

// arg: { rows, index, total, more } from a list row, or nothing from the tab (keeps the last card).
async function enter(mode, arg) {
  if (arg && arg.rows) {
    Object.assign(state, { total: () => arg.rows.length, more: async () => false }, arg);
  } else if (!state.rows.length) {
    if (listRows().length) Object.assign(state, { rows: listRows(), total: listTotal, more: loadMore });
    else state.rows = (await call('list_words')).rows;
    state.index = 0;
  }
  await show();
}

function keydown(event) {
  if (typingTarget(event)) return;
  if (event.key === 'ArrowLeft') { event.preventDefault(); step(-1); }
  if (event.key === 'ArrowRight') { event.preventDefault(); step(1); }
}

async function step(delta) {
  const next = state.index + delta;
  if (next < 0 || next >= state.total()) return;
  if (next >= state.rows.length && !(await state.more())) return;
  if (next >= state.rows.length) return; // the list was loaded afresh meanwhile
  state.index = next;
  await show();
}

async function show() {
  const body = $('#detail-body');
  const n = Math.max(state.rows.length, state.total());
  $('#detail-prev').disabled = state.index <= 0;
  $('#detail-next').disabled = state.index >= n - 1;
  for (const id of ['#detail-edit', '#detail-delete', '#detail-speak']) $(id).disabled = n === 0;
  if (!n) {
    state.card = null;
    $('#detail-pos').textContent = '';
    clear(body).append(el('p', { className: 'empty', text: EMPTY_TEXT }));
    return;
  }
  const index = state.index;
  const result = await call('word_detail', state.rows[index].id);
  // A later step draws its own card; the position changes only with the card it names.
  if (index !== state.index) return;
  $('#detail-pos').textContent = POS_TEXT(index, n);
  if (!result.ok) {
    state.card = null;
    toast(result.message, 'warn');
    clear(body).append(el('p', { className: 'empty', text: result.message }));
    return;
  }
  state.card = result.row;
  render(body, result.row);
}

function render(body, card) {
  const fields = el('dl', { className: 'fields' });
  for (const [key, label] of FIELD_LABELS) {
    fields.append(el('dt', { text: label }), el('dd', { className: `f-${key}`, text: card[key], lang: key.endsWith('_en') || key === 'en' ? 'en' : null }));
  }
  const tests = card.tests.length
    ? el('table', { className: 'tests' },
      el('thead', {}, el('tr', {}, TEST_HEAD.map((h) => el('th', { text: h })))),
      el('tbody', {}, card.tests.map((t) => el('tr', {},
        el('td', { text: t.kind }), el('td', { text: t.done_at }), el('td', {}, resultBadge(t.result)), el('td', { text: t.seq })))))
    : el('p', { className: 'muted', text: NO_TESTS });
  clear(body).append(
    el('div', { className: 'card-head' },
      el('span', { className: 'reg', text: `${card.reg_no}${card.branch_no !== 1 ? `-${card.branch_no}` : ''}` }),
      card.level ? el('span', { className: 'lv', text: `レベル ${card.level}` }) : null,
      el('h2', { className: 'word', text: card.word, lang: 'en' }),
      card.pos ? el('span', { className: 'pos', text: card.pos }) : null,
      card.weak ? weakMark() : null),
    fields,
    el('p', { className: 'muted check-line', text: CHECK_TEXT(card) }),
    el('h3', { text: '復習の予定' }),
    el('dl', { className: 'fields review' }, REVIEW_KINDS.map(([kind, due, recall]) => [
      el('dt', { text: kind }), el('dd', { className: `review-${due}`, text: REVIEW_TEXT(card[due], card[recall]) })]).flat()),
    el('p', { className: 'muted lapses-line', text: LAPSES_TEXT(card.lapses) }),
    el('h3', { text: '最近のテスト' }),
    tests,
    el('p', { className: 'muted stamps', text: `登録 ${card.created_at}　更新 ${card.updated_at}` }),
  );
}
