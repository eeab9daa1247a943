// Adding, correcting and deleting cards. The program validates; the page shows its
// refusals beside the form and keeps what the user typed.
import { $, el, clear } from '../common/dom.js';
import { call } from './api.js';
import { toast, confirmBox } from './ui.js';

const TITLE_NEW = '単語を足す';
const TITLE_EDIT = '単語を直す';
const DELETE_CONFIRM = (n) => `${n} 件の単語を消します。その単語のテスト記録も一緒に消えます。よろしいですか？`;
const DELETE_YES = '消す';
const FIELDS = ['reg_no', 'branch_no', 'level', 'word', 'pos', 'ja', 'en', 'ex_en', 'ex_ja', 'note'];

const listeners = [];
let editingId = 0;

export function onChange(listener) {
  listeners.push(listener);
}

function changed(id) {
  for (const listener of listeners) listener(id);
}

export function initEditor() {
  $('#edit-form').addEventListener('submit', (event) => {
    event.preventDefault();
    save();
  });
  $('#edit-cancel').addEventListener('click', () => $('#edit-dialog').close());
}

export async function openNew() {
  const { reg_no: regNo } = await call('next_reg_no');
  open(TITLE_NEW, 0, { reg_no: regNo, branch_no: 1 });
  $('#edit-form').elements.word.focus();
}

export function openEdit(card) {
  open(TITLE_EDIT, card.id, card);
  $('#edit-form').elements.word.focus();
}

function open(title, id, values) {
  editingId = id;
  $('#edit-title').textContent = title;
  const form = $('#edit-form');
  for (const name of FIELDS) form.elements[name].value = values[name] ?? '';
  showMessages([]);
  $('#edit-dialog').showModal();
}

function showMessages(messages) {
  const box = $('#edit-messages');
  clear(box);
  for (const text of messages) box.append(el('li', { text }));
  box.hidden = messages.length === 0;
}

async function save() {
  const form = $('#edit-form');
  const m = {};
  if (editingId) m.id = editingId;
  for (const name of FIELDS) m[name] = form.elements[name].value;
  const button = $('#edit-save');
  button.disabled = true;
  try {
    const result = await call('save_word', m);
    if (!result.ok) {
      showMessages(result.messages || [result.message]);
      return;
    }
    $('#edit-dialog').close();
    toast(result.message);
    changed(result.id);
  } finally {
    button.disabled = false;
  }
}

// Resolves true when the cards were deleted.
export async function deleteCards(ids) {
  if (!ids.length) return false;
  if (!(await confirmBox(DELETE_CONFIRM(ids.length), DELETE_YES))) return false;
  const result = await call('delete_words', ids);
  toast(result.message, result.ok ? 'info' : 'warn');
  if (result.ok) changed(0);
  return result.ok;
}
