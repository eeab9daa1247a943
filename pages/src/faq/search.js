// The search bar: the words and the category the list is narrowed by, and the count of
// what they found. The categories offered follow the store, here and in the editor.
import { el, clear, debounce } from '../common/dom.js';

const ALL_CATEGORIES = 'すべての分類';
const COUNT = (hit, total) => `${hit} / ${total} 件`;
// The program sends at most a page's worth of a long list; the rest is reached by searching.
const SHOWN = (shown) => `（先頭の ${shown} 件を表示。検索で絞り込めます）`;

let q = null;
let category = null;
let count = null;
let categoryList = null;
let lastHit = 0;

// reload() asks for the list again; typing waits for a pause, a chosen category does not.
export function initSearch(root, reload) {
  q = root.querySelector('.faq-q');
  category = root.querySelector('.faq-category');
  count = root.querySelector('.faq-count');
  categoryList = root.querySelector('datalist');
  const later = debounce(() => reload().catch(() => {}), 200);
  q.addEventListener('input', later);
  q.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && q.value) {
      q.value = '';
      later();
    }
  });
  category.addEventListener('change', () => reload().catch(() => {}));
}

export function filter() {
  return { q: q.value, category: category.value };
}

export function hitCount() {
  return lastHit;
}

export function showResult(result) {
  fillCategories(result.categories);
  lastHit = result.hit;
  count.textContent = COUNT(result.hit, result.total)
    + (result.items.length < result.hit ? SHOWN(result.items.length) : '');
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
