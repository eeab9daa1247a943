// The editor form: a new entry or a correction, with a live preview of the answer. The
// program checks what is saved; a refused entry stays in the form as the user wrote it.
import { clear, debounce } from '../common/dom.js';
import { call } from './api.js';
import { say } from './message.js';
import { filter } from './search.js';
import { renderAnswer, routeAnswerLinks } from './answer.js';

const NEW_TITLE = '新しい質問';
const EDIT_TITLE = '質問を直す';

const listeners = [];
let form = null;
let editQ = null;
let editCategory = null;
let editAnswer = null;
let preview = null;
let editingId = null;

// listener(id) runs after a save with the saved entry's id; the save waits for it.
export function onSaved(listener) {
  listeners.push(listener);
}

export function initEditor(root) {
  form = root.querySelector('.faq-editor');
  editQ = root.querySelector('.faq-edit-q');
  editCategory = root.querySelector('.faq-edit-category');
  editAnswer = root.querySelector('.faq-edit-answer');
  preview = root.querySelector('.faq-preview');
  root.querySelector('.faq-add').addEventListener('click', () => openEditor(null));
  editAnswer.addEventListener('input', updatePreview);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    save().catch(() => {});
  });
  form.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      save().catch(() => {});
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeEditor();
    }
  });
  root.querySelector('.faq-edit-cancel').addEventListener('click', closeEditor);
  routeAnswerLinks(preview);
}

// item null: a new entry, in the category the list is showing.
export function openEditor(item) {
  editingId = item ? item.id : null;
  form.dataset.title = item ? EDIT_TITLE : NEW_TITLE;
  editQ.value = item ? item.question : '';
  editCategory.value = item ? item.category : filter().category;
  editAnswer.value = item ? item.answer : '';
  updatePreview();
  form.hidden = false;
  editQ.focus();
}

function closeEditor() {
  form.hidden = true;
  editingId = null;
}

const updatePreview = debounce(() => {
  clear(preview).append(renderAnswer(editAnswer.value));
}, 200);

async function save() {
  const result = await call('faq_save', {
    id: editingId, question: editQ.value, answer: editAnswer.value, category: editCategory.value,
  });
  say(result.message, !result.ok);
  if (!result.ok) {
    editQ.focus();
    return;
  }
  closeEditor();
  for (const listener of listeners) await listener(result.id);
}
