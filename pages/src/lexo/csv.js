// CSV: importing a word CSV, exporting cards and test records, writing the template.
// Every result names its file and offers to open the folder it went to.
import { $, el, clear } from '../common/dom.js';
import { call } from './api.js';
import { registerMode } from './router.js';
import { toast } from './ui.js';
import { reload as reloadList } from './list.js';

const IMPORT_TITLE = '単語CSVを取り込む';
const IMPORT_LEAD = 'Excel で作った単語CSV（登録NO・英単語の列が必要）を取り込みます。文字コードは UTF-8 と Shift_JIS のどちらでも読めます。';
const PICK = 'ファイルを選ぶ…';
const NO_FILE = '（まだ選んでいません）';
const OVERWRITE = '同じ登録NO・枝番の単語があれば上書きする';
const IMPORT = '取り込む';
const BAD_TITLE = '取り込めなかった行（最初の 20 件まで）';
const EXPORT_TITLE = '書き出す';
const EXPORT_LEAD = '書き出したファイルは Excel でそのまま開けます（Shift_JIS）。';
const EXPORT_WORDS = '単語一覧を書き出す';
const EXPORT_TESTS = 'テスト記録を書き出す';
const EXPORT_TEMPLATE = '取り込み見本を書き出す';
const OPEN_FOLDER = 'フォルダを開く';
const WORKING = '処理中…';

let built = false;
let picked = '';

export function initCsv() {
  registerMode('csv', { view: 'view-csv', enter });
}

function enter() {
  if (built) return;
  built = true;
  const pathText = el('span', { id: 'csv-path', className: 'path', text: NO_FILE });
  const importButton = el('button', { type: 'button', id: 'csv-import', className: 'primary', text: IMPORT, disabled: true, on: { click: importCsv } });
  clear($('#view-csv')).append(
    el('section', { className: 'panel' },
      el('h2', { text: IMPORT_TITLE }),
      el('p', { className: 'muted', text: IMPORT_LEAD }),
      el('div', { className: 'row' },
        el('button', { type: 'button', id: 'csv-pick', text: PICK, on: { click: pick } }), pathText),
      el('label', { className: 'row' }, el('input', { type: 'checkbox', id: 'csv-overwrite', checked: true }), ` ${OVERWRITE}`),
      el('div', { className: 'row' }, importButton),
      el('div', { id: 'csv-import-result', className: 'result', role: 'status' })),
    el('section', { className: 'panel' },
      el('h2', { text: EXPORT_TITLE }),
      el('p', { className: 'muted', text: EXPORT_LEAD }),
      el('div', { className: 'row' },
        el('button', { type: 'button', id: 'csv-export-words', text: EXPORT_WORDS, on: { click: () => exportWith('export_csv', 'words') } }),
        el('button', { type: 'button', id: 'csv-export-tests', text: EXPORT_TESTS, on: { click: () => exportWith('export_csv', 'tests') } }),
        el('button', { type: 'button', id: 'csv-export-template', text: EXPORT_TEMPLATE, on: { click: () => exportWith('export_template') } })),
      el('div', { id: 'csv-export-result', className: 'result', role: 'status' })));
}

async function pick() {
  const result = await call('pick_csv');
  if (!result.ok) {
    toast(result.message, 'warn');
    return;
  }
  if (!result.path) return; // cancelled: keep the earlier choice
  picked = result.path;
  $('#csv-path').textContent = picked;
  $('#csv-import').disabled = false;
}

async function importCsv() {
  const box = clear($('#csv-import-result'));
  const button = $('#csv-import');
  button.disabled = true;
  box.append(el('p', { className: 'muted', text: WORKING }));
  try {
    const result = await call('import_csv', picked, $('#csv-overwrite').checked);
    clear(box);
    if (!result.ok) {
      box.append(el('p', { className: 'warn', text: result.message }));
      return;
    }
    box.append(el('p', { className: 'ok', text: result.message }),
      el('p', { className: 'muted path', text: result.path }));
    if (result.bad.length) {
      box.append(el('h3', { text: BAD_TITLE }), el('ul', { className: 'bad-rows' }, result.bad.map((b) => el('li', { text: b }))));
    }
    reloadList();
  } finally {
    button.disabled = false;
  }
}

async function exportWith(method, ...args) {
  const box = clear($('#csv-export-result'));
  box.append(el('p', { className: 'muted', text: WORKING }));
  const result = await call(method, ...args).finally(() => clear(box));
  box.append(
    el('p', { className: result.ok ? 'ok' : 'warn', text: result.message }),
    result.folder ? el('button', { type: 'button', className: 'open-folder', text: OPEN_FOLDER, on: { click: () => openExportFolder() } }) : null);
}

async function openExportFolder() {
  const result = await call('open_folder', 'export');
  if (!result.ok) toast(result.message, 'warn');
}
