// "Copy what is shown": the visible entries as text, on the page's own clipboard or,
// where the page may not write there, through the program's copy_text.
import { call, callQuietly } from './api.js';
import { say } from './message.js';
import { filter, hitCount } from './search.js';

const COPIED = (n) => `${n}件をコピーしました`;
const COPY_FAILED = 'コピーできませんでした';

export function initCopy(root) {
  root.querySelector('.faq-copy').addEventListener('click', () => copyVisible().catch(() => {}));
}

async function copyVisible() {
  const { q, category } = filter();
  const { text } = await call('faq_text', q, category);
  if (await writeClipboard(text)) say(COPIED(hitCount()));
  else say(COPY_FAILED, true);
}

async function writeClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const r = await callQuietly('copy_text', text);
    return Boolean(r) && r.ok !== false;
  }
}
