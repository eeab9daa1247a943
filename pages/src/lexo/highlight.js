// Marks where a search text occurs in a field, built as text nodes and <mark> elements so
// the card's text is never read as markup.
import { el } from '../common/dom.js';

const escapeRegExp = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A matcher for the trimmed search text (case ignored), or null for an empty one.
export function matcher(query) {
  const q = String(query ?? '').trim();
  return q ? new RegExp(escapeRegExp(q), 'giu') : null;
}

// The text as nodes with every match in a <mark>; plain text when nothing matches.
export function highlighted(text, re) {
  const s = String(text ?? '');
  if (!re || !s) return [s];
  const parts = [];
  let at = 0;
  for (const m of s.matchAll(re)) {
    if (m.index > at) parts.push(s.slice(at, m.index));
    parts.push(el('mark', { text: m[0] }));
    at = m.index + m[0].length;
  }
  if (at < s.length) parts.push(s.slice(at));
  return parts;
}
