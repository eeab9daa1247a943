// Markdown files: the visible entries written out, a chosen file read in (same questions
// overwritten or skipped, as the box says). The program shows the file dialogs.
import { call } from './api.js';
import { say } from './message.js';
import { filter } from './search.js';
import { load } from './list.js';

const IMPORTING = '取り込み中…';
const EXPORTING = '書き出し中…';

let importButton = null;
let exportButton = null;
let overwrite = null;

export function initFiles(root) {
  importButton = root.querySelector('.faq-import');
  exportButton = root.querySelector('.faq-export');
  overwrite = root.querySelector('.faq-overwrite-box');
  importButton.addEventListener('click', () => importFile().catch(() => {}));
  exportButton.addEventListener('click', () => exportFile().catch(() => {}));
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
  const { q, category } = filter();
  const result = await busy(EXPORTING, () => call('faq_export', q, category, null));
  if (result.canceled) say('');
  else say(result.ok ? `${result.message}: ${result.path}` : result.message, !result.ok);
}
