// "Copy what is shown": the visible entries as text, put on the clipboard by the program's
// copy_text (the page itself has no clipboard access).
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
  const r = await callQuietly('copy_text', text);
  return Boolean(r) && r.ok !== false;
}
