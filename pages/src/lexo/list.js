// ①学習 and ②赤シート: the word list with search and filters, drawn in pieces so a
// catalogue of tens of thousands of cards scrolls without stalls. A search puts the word
// itself first and marks where the text was found; the red sheet hides either side.
import { $, el, clear, debounce, options } from '../common/dom.js';
import { call } from './api.js';
import { store, levelChoices } from './store.js';
import { goTo, registerMode, typingTarget } from './router.js';
import { toast, confirmBox } from './ui.js';
import { timing } from './timing.js';
import * as editor from './editor.js';
import { matcher, highlighted } from './highlight.js';

const LEVEL_ALL = '全部';
const ONLY_CHOICES = [['', 'ぜんぶ'], ['checked', 'チェックあり'], ['unchecked', 'チェックなし'], ['weak', '苦手']];
const COUNT_TEXT = (n) => `${n.toLocaleString('ja-JP')} 件`;
const SELECTED_TEXT = (n) => `　選択 ${n} 件`;
const NONE_TEXT = '該当する単語はありません。';
const CHECK_ON = '✔';
const CHECK_TITLE_ON = 'チェックを外す';
const CHECK_TITLE_OFF = 'チェックを付ける';
const WEAK_TEXT = '苦手';
const WEAK_TITLE = '苦手: 覚えたあとで「忘れてた」が 4 回以上（単語と例文の合計）';
const SHEET_TITLE = 'クリックで意味を見る';
const SHEET_WORD_TITLE = 'クリックで英単語を見る';
const HIDES_MEANING = '意味';
const SHOW_ALL_MEANINGS = '意味をぜんぶ見る';
const SHOW_ALL_WORDS = '英単語をぜんぶ見る';
const HIDES_WORD = '英単語';
const RELEVANCE = '関連順';
const OPEN_TITLE = '詳細を開く';
// The name starts with the number the button shows, so voice control can still say "1".
const OPEN_NAME = (no, word) => `${no} ${word} の詳細を開く`;
const CLEAR_CHECKS_CONFIRM = 'すべての単語のチェックを外します。よろしいですか？';
const CLEAR_CHECKS_YES = '外す';
const SEARCH_DELAY_MS = 200;
const SENTINEL_MARGIN = 600;
const DEFAULT_CHUNK = 1000;
const FIRST_PIECE = 60;

const state = {
  rows: [],
  shown: 0,
  chunk: 1000,
  sheet: false,
  revealAll: false,
  revealed: new Set(),
  selected: new Set(),
  loadSeq: 0,
  loaded: false,
  total: 0,
  params: ['', '', '', ''],
  marks: null,
  fetching: false,
  hidesWord: false,
};

let moreObserver = null;

export function listRows() {
  return state.rows;
}

export function initList() {
  const chunk = Math.trunc(Number(store.cfg.list_chunk));
  state.chunk = chunk > 0 ? chunk : DEFAULT_CHUNK;
  options($('#list-level'), levelChoices(LEVEL_ALL), '');
  options($('#list-only'), ONLY_CHOICES, '');
  $('#list-q').addEventListener('input', debounce(() => reload('search'), SEARCH_DELAY_MS));
  $('#list-level').addEventListener('change', () => reload());
  $('#list-only').addEventListener('change', () => reload());
  setSheetHides(store.sheetHides === HIDES_WORD);
  $('#sheet-hides-word').addEventListener('change', (e) => saveSheetHides(e.target.checked));
  $('#sheet-all').addEventListener('change', (e) => {
    state.revealAll = e.target.checked;
    $('#list-table').classList.toggle('reveal-all', state.revealAll);
    syncCovers();
  });
  $('#list-add').addEventListener('click', () => editor.openNew());
  $('#list-delete').addEventListener('click', deleteSelected);
  $('#list-clear-checks').addEventListener('click', clearChecks);
  $('#list-select-all').addEventListener('change', (e) => selectAllShown(e.target.checked));
  $('#list-body').addEventListener('click', onBodyClick);
  $('#list-body').addEventListener('keydown', onBodyKey);
  moreObserver = new IntersectionObserver((entries) => {
    if (entries.some((e) => e.isIntersecting)) renderMore();
  }, { root: $('#list-wrap'), rootMargin: `${SENTINEL_MARGIN}px` });
  moreObserver.observe($('#list-more'));
  editor.onChange(() => reload());

  // after: what the first load waits for, when the start has something to show first.
  const enter = async (mode, after) => {
    state.sheet = mode === 'sheet';
    $('#list-table').classList.toggle('sheet', state.sheet);
    $('#view-list').classList.toggle('sheet-mode', state.sheet);
    if (!state.loaded) {
      await after;
      await reload();
    } else if (!state.sheet) state.revealed.clear();
    if (state.sheet) resetSheet();
    syncCovers();
  };
  registerMode('study', { view: 'view-list', enter, keydown });
  registerMode('sheet', { view: 'view-list', enter, keydown });
}

// Which side the red sheet covers; the meanings unless the learner chose the English words.
function setSheetHides(word) {
  state.hidesWord = word;
  $('#sheet-hides-word').checked = word;
  $('#list-table').classList.toggle('hides-word', word);
  $('#sheet-all-text').textContent = word ? SHOW_ALL_WORDS : SHOW_ALL_MEANINGS;
  resetSheet();
}

async function saveSheetHides(word) {
  setSheetHides(word);
  const result = await call('save_sheet_hides', word ? HIDES_WORD : HIDES_MEANING);
  if (!result.ok) toast(result.message, 'warn');
  else store.sheetHides = word ? HIDES_WORD : HIDES_MEANING;
}

function resetSheet() {
  state.revealed.clear();
  for (const row of $('#list-body').querySelectorAll('tr.revealed')) row.classList.remove('revealed');
}

function keydown(event) {
  if (event.key === '/' && !typingTarget(event)) {
    event.preventDefault();
    $('#list-q').focus();
  }
}

// A large catalogue arrives in pieces of list_chunk rows, the next one only when the user
// scrolls that far or ③詳細 steps past the last row loaded; the count is always the total.
export async function reload(reason) {
  const seq = ++state.loadSeq;
  const started = performance.now();
  const q = $('#list-q').value;
  state.params = [q, $('#list-only').value, $('#list-level').value, q.trim() ? RELEVANCE : ''];
  const result = await fetchRows(0);
  if (seq !== state.loadSeq) return; // a newer search is already on its way
  state.rows = result.rows;
  state.total = result.total;
  state.marks = matcher(q);
  state.loaded = true;
  const keep = new Set(state.rows.map((r) => r.id));
  for (const id of state.selected) if (!keep.has(id)) state.selected.delete(id);
  state.revealed.clear();
  render();
  timing.record(reason === 'search' ? 'search' : 'list', started, state.rows.length);
}

function fetchRows(offset) {
  const [q, only, level, order] = state.params;
  return call('list_words', q, only, state.chunk, level, order, offset);
}

// The whole list's size, loaded or not.
export function listTotal() {
  return state.total;
}

// Loads the next piece into the same rows array (③詳細 holds it); false when all are in.
export async function loadMore() {
  if (state.rows.length >= state.total) return false;
  if (state.fetching) return state.fetching;
  const seq = state.loadSeq;
  state.fetching = (async () => {
    try {
      const result = await fetchRows(state.rows.length);
      if (seq !== state.loadSeq || !result.rows.length) return false;
      state.rows.push(...result.rows);
      state.total = result.total;
      updateCount();
      return true;
    } finally {
      state.fetching = false;
    }
  })();
  return state.fetching;
}

async function fetchMore() {
  if (await loadMore()) renderMore();
}

function render() {
  const body = $('#list-body');
  clear(body);
  state.shown = 0;
  $('#list-select-all').checked = false;
  updateCount();
  if (state.rows.length === 0) {
    body.append(el('tr', { className: 'empty' }, el('td', { colSpan: 11, text: NONE_TEXT })));
  }
  renderMore();
  $('#list-wrap').scrollTop = 0;
}

function updateCount() {
  $('#list-count').textContent = COUNT_TEXT(state.total) +
    (state.selected.size ? SELECTED_TEXT(state.selected.size) : '');
  $('#list-delete').disabled = state.selected.size === 0;
}

function renderMore() {
  if (state.shown >= state.rows.length) {
    if (state.rows.length < state.total) fetchMore();
    return;
  }
  // The first piece is one screenful so the list shows at once; then list_chunk at a time.
  const piece = state.shown === 0 ? Math.min(state.chunk, FIRST_PIECE) : state.chunk;
  const end = Math.min(state.rows.length, state.shown + piece);
  const frag = document.createDocumentFragment();
  for (let i = state.shown; i < end; i++) frag.append(rowNode(state.rows[i], i));
  $('#list-body').append(frag);
  state.shown = end;
  // The observer only reports changes; a sentinel still in view after this piece asks again.
  requestAnimationFrame(() => {
    const wrap = $('#list-wrap');
    if (wrap.offsetParent && $('#list-more').getBoundingClientRect().top < wrap.getBoundingClientRect().bottom + SENTINEL_MARGIN) renderMore();
  });
}

function rowNode(row, index) {
  const tr = el('tr', { dataset: { index: String(index), id: String(row.id) } });
  if (state.revealed.has(row.id)) tr.classList.add('revealed');
  const cover = el('button', { type: 'button', className: 'sheet-cover', title: SHEET_TITLE, dataset: { act: 'reveal' } },
    el('span', { className: 'ja' }, mark(row.ja)),
    row.en ? el('span', { className: 'en', lang: 'en' }, mark(row.en)) : null);
  coverState(cover, row.id);
  tr.append(
    el('td', { className: 'c-no' },
      el('button', { type: 'button', className: 'link no-btn', text: row.no, title: OPEN_TITLE, 'aria-label': OPEN_NAME(row.no, row.word), dataset: { act: 'open' } })),
    el('td', { className: 'c-sel' },
      el('input', { type: 'checkbox', checked: state.selected.has(row.id), dataset: { act: 'select' }, 'aria-label': `${row.word} を選ぶ` })),
    el('td', { className: 'c-chk' }, checkButton(row)),
    el('td', { className: 'c-reg', text: row.branch_no !== 1 ? `${row.reg_no}-${row.branch_no}` : row.reg_no }),
    el('td', { className: 'c-lv', text: row.level }),
    el('td', { className: 'c-word', lang: 'en' },
      el('button', { type: 'button', className: 'word-cover', title: SHEET_WORD_TITLE, dataset: { act: 'reveal' } },
        el('span', { className: 'word' }, mark(row.word))),
      row.weak ? weakMark() : null),
    el('td', { className: 'c-pos', text: row.pos }),
    el('td', { className: 'c-ja' }, cover),
    el('td', { className: 'c-ex' },
      row.ex_en ? el('div', { className: 'ex-en sheet-hide-word', lang: 'en' }, mark(row.ex_en)) : null,
      row.ex_ja ? el('div', { className: 'ex-ja sheet-hide' }, mark(row.ex_ja)) : null),
    el('td', { className: 'c-last' }, resultBadge(row.last_word)),
    el('td', { className: 'c-last' }, resultBadge(row.last_ex)),
  );
  return tr;
}

// On the red sheet a cover is a disclosure: it tells whether its meaning is showing.
function coverState(cover, id) {
  if (state.sheet) cover.setAttribute('aria-expanded', String(state.revealAll || state.revealed.has(id)));
  else cover.removeAttribute('aria-expanded');
}

function syncCovers() {
  for (const tr of $('#list-body').querySelectorAll('tr[data-index]')) {
    const cover = tr.querySelector('.sheet-cover');
    if (cover) coverState(cover, state.rows[Number(tr.dataset.index)].id);
  }
}

function mark(text) {
  return highlighted(text, state.marks);
}

// The 苦手 mark of the list and ③詳細: a word, so that it is read out, with why in its title.
export function weakMark() {
  return el('span', { className: 'weak-mark', lang: 'ja', text: WEAK_TEXT, title: WEAK_TITLE });
}

export function resultBadge(result) {
  if (!result) return '';
  const rank = store.levels.indexOf(result);
  return el('span', { className: `badge lv${rank < 0 ? 'x' : rank}`, text: result });
}

function checkButton(row) {
  return el('button', {
    type: 'button',
    className: `check${row.checked ? ' on' : ''}`,
    text: row.checked ? CHECK_ON : '',
    title: row.checked ? CHECK_TITLE_ON : CHECK_TITLE_OFF,
    'aria-pressed': String(Boolean(row.checked)),
    dataset: { act: 'check' },
  });
}

async function onBodyClick(event) {
  const target = event.target.closest('[data-act]');
  const tr = event.target.closest('tr[data-index]');
  if (!target || !tr) return;
  const index = Number(tr.dataset.index);
  const row = state.rows[index];
  switch (target.dataset.act) {
    case 'open':
      goTo('detail', { rows: state.rows, index, total: listTotal, more: loadMore });
      break;
    case 'select':
      if (target.checked) state.selected.add(row.id);
      else state.selected.delete(row.id);
      updateCount();
      break;
    case 'check':
      await toggleCheck(row, target);
      break;
    case 'reveal':
      // Only the side the sheet covers lifts.
      if (!state.sheet || target.classList.contains('word-cover') !== state.hidesWord) break;
      if (state.revealed.has(row.id)) state.revealed.delete(row.id);
      else state.revealed.add(row.id);
      tr.classList.toggle('revealed');
      coverState(target, row.id);
      break;
    default:
  }
}

// Up and down move between rows in the same column, so the red sheet works from the keyboard.
function onBodyKey(event) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  const cell = event.target.closest('td');
  const tr = event.target.closest('tr');
  if (!cell || !tr) return;
  const sibling = event.key === 'ArrowDown' ? tr.nextElementSibling : tr.previousElementSibling;
  const focusable = sibling && sibling.children[cell.cellIndex]?.querySelector('button, input');
  if (focusable) {
    event.preventDefault();
    focusable.focus();
  }
}

async function toggleCheck(row, button) {
  const result = await call('toggle_check', row.id, !row.checked);
  if (!result.ok) {
    toast(result.message, 'warn');
    return;
  }
  Object.assign(row, result.row);
  button.replaceWith(checkButton(row));
}

function selectAllShown(on) {
  for (const box of $('#list-body').querySelectorAll('input[data-act="select"]')) {
    box.checked = on;
    const row = state.rows[Number(box.closest('tr').dataset.index)];
    if (on) state.selected.add(row.id);
    else state.selected.delete(row.id);
  }
  updateCount();
}

async function deleteSelected() {
  const ids = [...state.selected];
  const done = await editor.deleteCards(ids);
  if (done) state.selected.clear();
}

async function clearChecks() {
  if (!(await confirmBox(CLEAR_CHECKS_CONFIRM, CLEAR_CHECKS_YES))) return;
  const result = await call('clear_checks');
  toast(result.message);
  await reload();
}
