// A date field that always reads and shows year/month/day (2026/12/15), whatever the
// system's locale: a text field with its own checking and keys, not the web view's date
// control, which follows the locale (12/15/2026 under an English one).
import { el } from './dom.js';

const PLACEHOLDER = 'YYYY/MM/DD';
const HINT = '年/月/日（例: 2026/12/15）。↑↓ で1日、PageUp/PageDown で1か月ずつ動きます。';
export const BAD_DATE = '日付は 2026/12/15 の形で入れてください。';

const pad = (n, width = 2) => String(n).padStart(width, '0');

// "YYYY-MM-DD" for the parts when they name a real day, else null.
function isoOf(y, m, d) {
  if (y < 1000 || y > 9999) return null;
  const t = new Date(Date.UTC(y, m - 1, d));
  if (t.getUTCFullYear() !== y || t.getUTCMonth() !== m - 1 || t.getUTCDate() !== d) return null;
  return `${pad(y, 4)}-${pad(m)}-${pad(d)}`;
}

// What the user typed as "YYYY-MM-DD": '' for an empty field, null when it is no date.
// Full-width digits and separators (as a Japanese input method gives them), "-" or "." in
// place of "/", one-digit months and days, and eight digits in a row are all understood.
export function parseDate(text) {
  const s = String(text).normalize('NFKC').trim();
  if (!s) return '';
  const m = /^(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})$/.exec(s) || /^(\d{4})(\d{2})(\d{2})$/.exec(s);
  return m ? isoOf(Number(m[1]), Number(m[2]), Number(m[3])) : null;
}

// "2026-12-15" -> "2026/12/15"; '' stays ''.
export function showDate(iso) {
  return iso ? iso.replaceAll('-', '/') : '';
}

function shift(iso, days, months) {
  const [y, m, d] = iso.split('-').map(Number);
  // A month step keeps the day where it can (Jan 31 + 1 month = Feb 28/29).
  const last = new Date(Date.UTC(y, m - 1 + months + 1, 0)).getUTCDate();
  const t = new Date(Date.UTC(y, m - 1 + months, Math.min(d, last) + days));
  return isoOf(t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate()) ?? iso;
}

// The field. props go to the <input> (id, aria-label ...). onCommit runs after the field
// took a new date (Enter, leaving the field, a step key); onInvalid when the text was no
// date; today() gives "YYYY-MM-DD" (or a promise of it) for a step from an empty field, asked
// each time, so a field used after midnight starts from the new day.
export function dateField(props, { onCommit = () => {}, onInvalid = () => {}, today = () => '' } = {}) {
  const input = el('input', {
    type: 'text', inputmode: 'numeric', autocomplete: 'off', spellcheck: 'false', maxLength: 10,
    placeholder: PLACEHOLDER, title: HINT, className: 'date-field', ...props,
  });
  input.dataset.iso = '';

  const commit = () => {
    const iso = parseDate(input.value);
    if (iso === null) {
      input.setAttribute('aria-invalid', 'true');
      onInvalid(BAD_DATE);
      return;
    }
    input.removeAttribute('aria-invalid');
    input.value = showDate(iso);
    if (iso === input.dataset.iso) return;
    input.dataset.iso = iso;
    onCommit(iso);
  };
  const step = async (days, months) => {
    const from = parseDate(input.value) || input.dataset.iso || (await today());
    if (!from) return;
    input.value = showDate(shift(from, days, months));
    commit();
  };
  const keys = {
    Enter: commit,
    ArrowUp: () => step(1, 0),
    ArrowDown: () => step(-1, 0),
    PageUp: () => step(0, 1),
    PageDown: () => step(0, -1),
    Escape: () => { input.value = showDate(input.dataset.iso); input.removeAttribute('aria-invalid'); },
  };
  input.addEventListener('keydown', (e) => {
    const action = keys[e.key];
    if (!action || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    action();
  });
  input.addEventListener('change', commit);
  return input;
}

// The date the field holds as "YYYY-MM-DD", '' when empty.
export function dateOf(input) {
  return input.dataset.iso;
}

// Puts a date ("YYYY-MM-DD" or '') into the field without running onCommit.
export function setDate(input, iso) {
  input.dataset.iso = iso;
  input.value = showDate(iso);
  input.removeAttribute('aria-invalid');
}
