// The FAQ page: runs inside the main page's FAQ tab (handed over as text) or on its own.
// Everything it shows comes from the FAQ bridge methods; answers are Markdown rendered
// through marked and DOMPurify, links go to the desktop through faq_open, and pictures
// the page cannot load itself come as data URLs from faq_image.
import { waitForBridge, errorText } from '../common/bridge.js';
import { el, clear, debounce } from '../common/dom.js';
import { renderMarkdown, routeLinks, fileUrlOfDir } from '../common/markdown.js';

const ALL_CATEGORIES = 'すべての分類';
const COUNT = (hit, total) => `${hit} / ${total} 件`;
const EMPTY_STORE = 'FAQ はまだありません。「＋ 追加」で書くか、「取り込み…」で Markdown ファイルを読み込んでください。';
const EMPTY_HIT = '条件に合う項目はありません。';
const NO_ANSWER = '（回答はまだありません）';
const EDIT = '編集';
const DELETE = '削除';
const DELETE_SURE = '本当に削除';
const UP = '↑';
const DOWN = '↓';
const UP_TITLE = '一つ上へ';
const DOWN_TITLE = '一つ下へ';
const COPIED = (n) => `${n}件をコピーしました`;
const COPY_FAILED = 'コピーできませんでした';
const IMAGE_FAILED = '画像を表示できません';
const NEW_TITLE = '新しい質問';
const EDIT_TITLE = '質問を直す';
const IMPORTING = '取り込み中…';
const EXPORTING = '書き出し中…';
const CONFIRM_MS = 3000;

function start(root, api) {
  const q = root.querySelector('.faq-q');
  const category = root.querySelector('.faq-category');
  const count = root.querySelector('.faq-count');
  const list = root.querySelector('.faq-list');
  const empty = root.querySelector('.faq-empty');
  const message = root.querySelector('.faq-message');
  const editor = root.querySelector('.faq-editor');
  const editQ = root.querySelector('.faq-edit-q');
  const editCategory = root.querySelector('.faq-edit-category');
  const editAnswer = root.querySelector('.faq-edit-answer');
  const preview = root.querySelector('.faq-preview');
  const categoryList = root.querySelector('datalist');
  const overwrite = root.querySelector('.faq-overwrite-box');
  const importButton = root.querySelector('.faq-import');
  const exportButton = root.querySelector('.faq-export');

  const open = new Set();
  let editingId = null;
  let imageBase = '';
  let loadSeq = 0;
  let lastHit = 0;

  async function call(name, ...args) {
    try {
      return await api[name](...args);
    } catch (err) {
      say(`${name}: ${errorText(err)}`, true);
      throw err;
    }
  }

  function say(text, warn = false) {
    message.hidden = !text;
    message.textContent = text || '';
    message.classList.toggle('warn', warn);
  }

  function render(text) {
    const fragment = renderMarkdown(text, { base: imageBase ? fileUrlOfDir(imageBase) : '' });
    for (const img of fragment.querySelectorAll('img')) watchImage(img);
    return fragment;
  }

  // A picture the window cannot read by itself (a page handed over as text has no file
  // access) is asked of the program once; data URLs and web pictures load as they are.
  function watchImage(img) {
    const src = img.getAttribute('src') || '';
    if (!src || /^(data|https?):/i.test(src)) return;
    img.addEventListener('error', async () => {
      const result = await call('faq_image', src).catch(() => null);
      if (result && result.ok) {
        img.src = result.data;
      } else {
        img.replaceWith(el('span', { className: 'faq-image-missing', text: `${IMAGE_FAILED}: ${img.alt || src}`, title: result?.message || '' }));
      }
    }, { once: true });
  }

  async function load() {
    const seq = ++loadSeq;
    const result = await call('faq_list', q.value, category.value);
    if (seq !== loadSeq) return;  // a newer search is already on its way
    imageBase = result.image_base || '';
    fillCategories(result.categories);
    lastHit = result.hit;
    count.textContent = COUNT(result.hit, result.total);
    clear(list);
    for (const item of result.items) list.append(row(item));
    empty.hidden = result.items.length > 0;
    empty.textContent = result.total === 0 ? EMPTY_STORE : EMPTY_HIT;
  }

  function fillCategories(categories) {
    const chosen = category.value;
    clear(category).append(el('option', { value: '', text: ALL_CATEGORIES }));
    for (const c of categories) category.append(el('option', { value: c, text: c }));
    // A category that no longer exists falls back to all, on the next search.
    category.value = categories.includes(chosen) ? chosen : '';
    clear(categoryList);
    for (const c of categories) categoryList.append(el('option', { value: c }));
  }

  function row(item) {
    const details = el('details', { className: 'faq-item', open: open.has(item.id), dataset: { id: item.id } });
    const answer = el('div', { className: 'faq-answer' });
    let rendered = false;
    const fill = () => {
      if (rendered) return;
      rendered = true;
      if (item.answer) answer.append(render(item.answer));
      else answer.append(el('p', { className: 'faq-muted', text: NO_ANSWER }));
    };
    if (open.has(item.id)) fill();
    details.addEventListener('toggle', () => {
      if (details.open) {
        open.add(item.id);
        fill();
      } else {
        open.delete(item.id);
      }
    });
    const remove = el('button', { type: 'button', className: 'faq-danger', text: DELETE });
    let armed = 0;
    remove.addEventListener('click', async () => {
      if (!armed) {
        remove.textContent = DELETE_SURE;
        remove.classList.add('armed');
        armed = setTimeout(() => {
          armed = 0;
          remove.textContent = DELETE;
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
    details.append(
      el('summary', {},
        el('span', { className: 'faq-question', text: item.question }),
        item.category ? el('span', { className: 'faq-chip', text: item.category }) : null),
      answer,
      el('div', { className: 'faq-item-actions' },
        el('button', { type: 'button', text: EDIT, on: { click: () => edit(item) } }),
        el('button', { type: 'button', text: UP, title: UP_TITLE, on: { click: () => move(item.id, -1) } }),
        el('button', { type: 'button', text: DOWN, title: DOWN_TITLE, on: { click: () => move(item.id, 1) } }),
        remove));
    return details;
  }

  async function move(id, delta) {
    const result = await call('faq_move', id, delta);
    if (result.ok) await load();
  }

  function edit(item) {
    editingId = item ? item.id : null;
    editor.dataset.title = item ? EDIT_TITLE : NEW_TITLE;
    editQ.value = item ? item.question : '';
    editCategory.value = item ? item.category : category.value;
    editAnswer.value = item ? item.answer : '';
    updatePreview();
    editor.hidden = false;
    editQ.focus();
  }

  function closeEditor() {
    editor.hidden = true;
    editingId = null;
  }

  const updatePreview = debounce(() => {
    clear(preview).append(render(editAnswer.value));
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
    open.add(result.id);
    closeEditor();
    await load();
  }

  async function copyVisible() {
    const { text } = await call('faq_text', q.value, category.value);
    if (await writeClipboard(text)) say(COPIED(lastHit));
    else say(COPY_FAILED, true);
  }

  // The page's own clipboard first; the program's copy_text where the page may not write.
  async function writeClipboard(text) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      if (typeof api.copy_text !== 'function') return false;
      const r = await api.copy_text(text).catch(() => null);
      return Boolean(r) && r.ok !== false;
    }
  }

  // Files with many pictures take a while: the buttons rest and the line says so.
  async function busy(text, work) {
    const buttons = [importButton, exportButton];
    for (const b of buttons) b.disabled = true;
    say(text);
    try {
      return await work();
    } finally {
      for (const b of buttons) b.disabled = false;
    }
  }

  async function importFile() {
    const result = await busy(IMPORTING, () => call('faq_import', null, overwrite.checked));
    say(result.canceled ? '' : result.message, !result.ok && !result.canceled);
    if (result.ok) await load();
  }

  async function exportFile() {
    const result = await busy(EXPORTING, () => call('faq_export', q.value, category.value, null));
    if (result.canceled) say('');
    else say(result.ok ? `${result.message}: ${result.path}` : result.message, !result.ok);
  }

  const reload = debounce(() => load().catch(() => {}), 200);
  q.addEventListener('input', reload);
  q.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && q.value) {
      q.value = '';
      reload();
    }
  });
  category.addEventListener('change', () => load().catch(() => {}));
  root.querySelector('.faq-add').addEventListener('click', () => edit(null));
  root.querySelector('.faq-copy').addEventListener('click', () => copyVisible().catch(() => {}));
  importButton.addEventListener('click', () => importFile().catch(() => {}));
  exportButton.addEventListener('click', () => exportFile().catch(() => {}));
  root.querySelector('.faq-expand').addEventListener('click', () => {
    for (const d of list.querySelectorAll('details')) d.open = true;
  });
  root.querySelector('.faq-collapse').addEventListener('click', () => {
    for (const d of list.querySelectorAll('details')) d.open = false;
  });
  editAnswer.addEventListener('input', updatePreview);
  editor.addEventListener('submit', (e) => {
    e.preventDefault();
    save().catch(() => {});
  });
  editor.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      save().catch(() => {});
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeEditor();
    }
  });
  root.querySelector('.faq-edit-cancel').addEventListener('click', closeEditor);

  const openLink = async (url) => {
    const result = await call('faq_open', url).catch(() => null);
    if (result && !result.ok) say(result.message, true);
  };
  routeLinks(list, openLink);
  routeLinks(preview, openLink);

  return load();
}

// The main page inserts this page's markup before running its script, so the newest
// FAQ root without a running page is ours.
const roots = [...document.querySelectorAll('.faq-app:not([data-started])')];
const root = roots[roots.length - 1];
if (root) {
  root.dataset.started = '1';
  waitForBridge()
    .then((api) => start(root, api))
    .catch((err) => {
      const note = root.querySelector('.faq-message');
      note.hidden = false;
      note.classList.add('warn');
      note.textContent = errorText(err);
    });
}
