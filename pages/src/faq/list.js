// The entries the search bar selects, one <details> each with its edit, move and delete
// buttons. Opened entries stay open across reloads, so a search or a save folds nothing away.
import { el, clear } from '../common/dom.js';
import { call } from './api.js';
import { say } from './message.js';
import { filter, showResult } from './search.js';
import { answerView, setImageBase, routeAnswerLinks } from './answer.js';
import { openEditor, onSaved } from './editor.js';

const EMPTY_STORE = 'FAQ はまだありません。「＋ 追加」で書くか、「取り込み…」で Markdown ファイルを読み込んでください。';
const EMPTY_HIT = '条件に合う項目はありません。';
const EDIT = '編集';
const DELETE = '削除';
const DELETE_SURE = '本当に削除';
const UP = '↑';
const DOWN = '↓';
const UP_TITLE = '一つ上へ';
const DOWN_TITLE = '一つ下へ';
// Sixteen 編集 buttons read alike to a screen reader; each names its question.
const EDIT_NAME = (q) => `「${q}」を編集`;
const DELETE_NAME = (q) => `「${q}」を削除`;
const DELETE_SURE_NAME = (q) => `「${q}」を本当に削除`;
const CONFIRM_MS = 3000;

const open = new Set();
let list = null;
let empty = null;
let loadSeq = 0;

export function initList(root) {
  list = root.querySelector('.faq-list');
  empty = root.querySelector('.faq-empty');
  root.querySelector('.faq-expand').addEventListener('click', () => {
    for (const d of list.querySelectorAll('details')) d.open = true;
  });
  root.querySelector('.faq-collapse').addEventListener('click', () => {
    for (const d of list.querySelectorAll('details')) d.open = false;
  });
  routeAnswerLinks(list);
  onSaved(async (id) => {
    open.add(id);
    await load();
  });
}

export async function load() {
  const seq = ++loadSeq;
  const { q, category } = filter();
  const result = await call('faq_list', q, category);
  if (seq !== loadSeq) return;  // a newer search is already on its way
  setImageBase(result.image_base);
  showResult(result);
  clear(list);
  for (const item of result.items) list.append(el('li', {}, row(item)));
  empty.hidden = result.items.length > 0;
  empty.textContent = result.total === 0 ? EMPTY_STORE : EMPTY_HIT;
}

function row(item) {
  const details = el('details', { className: 'faq-item', open: open.has(item.id), dataset: { id: item.id } });
  const answer = answerView(item.answer);
  if (open.has(item.id)) answer.fill();
  details.addEventListener('toggle', () => {
    if (details.open) {
      open.add(item.id);
      answer.fill();
    } else {
      open.delete(item.id);
    }
  });
  details.append(
    el('summary', {},
      el('span', { className: 'faq-question', text: item.question }),
      item.category ? el('span', { className: 'faq-chip', text: item.category }) : null),
    answer.node,
    el('div', { className: 'faq-item-actions' },
      el('button', { type: 'button', text: EDIT, 'aria-label': EDIT_NAME(item.question), on: { click: () => openEditor(item) } }),
      el('button', { type: 'button', text: UP, title: UP_TITLE, 'aria-label': UP_TITLE, on: { click: () => move(item.id, -1) } }),
      el('button', { type: 'button', text: DOWN, title: DOWN_TITLE, 'aria-label': DOWN_TITLE, on: { click: () => move(item.id, 1) } }),
      deleteButton(item)));
  return details;
}

// The first click arms the button for a moment; only a second click deletes.
function deleteButton(item) {
  const remove = el('button', { type: 'button', className: 'faq-danger', text: DELETE, 'aria-label': DELETE_NAME(item.question) });
  let armed = 0;
  remove.addEventListener('click', async () => {
    if (!armed) {
      remove.textContent = DELETE_SURE;
      remove.setAttribute('aria-label', DELETE_SURE_NAME(item.question));
      remove.classList.add('armed');
      armed = setTimeout(() => {
        armed = 0;
        remove.textContent = DELETE;
        remove.setAttribute('aria-label', DELETE_NAME(item.question));
        remove.classList.remove('armed');
      }, CONFIRM_MS);
      return;
    }
    clearTimeout(armed);
    const result = await call('faq_delete', [item.id]);
    say(result.message, !result.ok);
    open.delete(item.id);
    await load();
  });
  return remove;
}

async function move(id, delta) {
  const result = await call('faq_move', id, delta);
  if (result.ok) await load();
}
