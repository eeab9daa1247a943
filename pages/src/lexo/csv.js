// CSV: importing a word list through its preview and column matching, exporting cards and
// test records, writing the template. Every result names its file and offers to open its folder.
import { $, el, clear } from '../common/dom.js';
import { call } from './api.js';
import { registerMode } from './router.js';
import { toast } from './ui.js';
import { reload as reloadList } from './list.js';

const IMPORT_TITLE = '単語CSVを取り込む';
const IMPORT_LEAD = 'Excel などで作った単語の一覧（CSV、タブ区切りも可）を取り込みます。文字コードは UTF-8 と Shift_JIS のどちらでも読めます。ファイルを選ぶと、どの列を何として取り込むかと、取り込んだらどうなるかが先に見られます。';
const PICK = 'ファイルを選ぶ…';
const NO_FILE = '（まだ選んでいません）';
const OVERWRITE = '同じ登録NO・枝番の単語があれば上書きする';
const HEADER_ROW = '1行目は見出し';
const IMPORT = '取り込む';
const CANCEL = 'やめる';
const UNUSED = '（使わない）';
const BAD_TITLE = '取り込めなかった行（最初の 20 件まで）';
const PREVIEW_BAD = '取り込めない行';
const SAME_WORD = '同じ英単語がすでにあります %N 件';
const SAME_WORD_ADD = 'それでも追加する（別の登録NOで）';
const SAME_WORD_PASS = 'その行は取り込まない';
const EXPORT_TITLE = '書き出す';
const EXPORT_LEAD = '書き出したファイルは Excel でそのまま開けます（CSV は Shift_JIS）。Excel で書き出すと、Shift_JIS にない文字もそのまま残ります。';
const EXPORT_WORDS = '単語一覧を書き出す';
const EXPORT_TESTS = 'テスト記録を書き出す';
const EXPORT_XLSX = 'Excel で書き出す';
const EXPORT_WORDS_XLSX = '単語一覧を Excel で書き出す';
const EXPORT_TESTS_XLSX = 'テスト記録を Excel で書き出す';
const EXPORT_TEMPLATE = '取り込み見本を書き出す';
const OPEN_FOLDER = 'フォルダを開く';
const WORKING = '処理中…';
const PROGRESS_MS = 250;
// The fields a column can fill, with the names of our own CSV's headers.
const FIELDS = [
  ['reg_no', '登録NO'], ['branch_no', '枝番'], ['level', 'レベル'], ['word', '英単語'], ['pos', '品詞'],
  ['ja', '意味(日本語)'], ['en', '意味(英語)'], ['ex_en', '例文(英語)'], ['ex_ja', '例文(日本語)'], ['note', '解説'],
];

let built = false;
let picked = '';
// The preview with the proposed matching: which columns there are and whether the file is
// in our own format, which imports as it always has while the proposal stands.
let proposed = null;
let previewSeq = 0;

export function initCsv() {
  registerMode('csv', { view: 'view-csv', enter });
}

function enter() {
  if (built) return;
  built = true;
  const pathText = el('span', { id: 'csv-path', className: 'path', text: NO_FILE });
  clear($('#view-csv')).append(
    el('section', { className: 'panel' },
      el('h2', { text: IMPORT_TITLE }),
      el('p', { className: 'muted', text: IMPORT_LEAD }),
      el('div', { className: 'row' },
        el('button', { type: 'button', id: 'csv-pick', text: PICK, on: { click: pick } }), pathText),
      el('label', { className: 'row' },
        el('input', { type: 'checkbox', id: 'csv-overwrite', checked: true, on: { change: () => refreshCounts() } }), ` ${OVERWRITE}`),
      el('div', { id: 'csv-preview', className: 'csv-preview', hidden: true },
        el('p', { id: 'csv-preview-info', className: 'muted' }),
        el('label', { className: 'row' },
          el('input', { type: 'checkbox', id: 'csv-header', on: { change: headerChanged } }), ` ${HEADER_ROW}`),
        el('div', { className: 'table-wrap csv-preview-wrap' }, el('table', { id: 'csv-preview-table', className: 'words' })),
        el('p', { id: 'csv-preview-counts', role: 'status' }),
        el('fieldset', { id: 'csv-same-word', className: 'csv-same-word', hidden: true },
          el('legend', { id: 'csv-same-word-count' }),
          sameWordChoice('add', SAME_WORD_ADD, true), sameWordChoice('pass', SAME_WORD_PASS, false)),
        el('p', { id: 'csv-preview-problem', className: 'warn' }),
        el('div', { className: 'row' },
          el('button', { type: 'button', id: 'csv-import', className: 'primary', text: IMPORT, disabled: true, on: { click: importCsv } }),
          el('button', { type: 'button', id: 'csv-cancel', text: CANCEL, on: { click: cancel } }))),
      el('div', { id: 'csv-import-result', className: 'result', role: 'status' })),
    el('section', { className: 'panel' },
      el('h2', { text: EXPORT_TITLE }),
      el('p', { className: 'muted', text: EXPORT_LEAD }),
      el('div', { className: 'row' },
        el('button', { type: 'button', id: 'csv-export-words', text: EXPORT_WORDS, on: { click: () => exportWith('export_csv', 'words') } }),
        el('button', { type: 'button', id: 'xlsx-export-words', text: EXPORT_XLSX, 'aria-label': EXPORT_WORDS_XLSX, on: { click: () => exportWith('export_xlsx', 'words') } })),
      el('div', { className: 'row' },
        el('button', { type: 'button', id: 'csv-export-tests', text: EXPORT_TESTS, on: { click: () => exportWith('export_csv', 'tests') } }),
        el('button', { type: 'button', id: 'xlsx-export-tests', text: EXPORT_XLSX, 'aria-label': EXPORT_TESTS_XLSX, on: { click: () => exportWith('export_xlsx', 'tests') } })),
      el('div', { className: 'row' },
        el('button', { type: 'button', id: 'csv-export-template', text: EXPORT_TEMPLATE, on: { click: () => exportWith('export_template') } })),
      el('div', { id: 'csv-export-result', className: 'result', role: 'status' })));
}

function sameWordChoice(value, label, checked) {
  return el('label', { className: 'row' },
    el('input', { type: 'radio', name: 'csv-same-word', value, checked, on: { change: () => refreshCounts() } }), ` ${label}`);
}

async function pick() {
  const result = await call('pick_csv');
  if (!result.ok) {
    toast(result.message, 'warn');
    return;
  }
  if (!result.path) return; // cancelled: keep the earlier choice
  picked = result.path;
  clear($('#csv-import-result'));
  // Each file starts from adding every row, as the import always has.
  document.querySelector('input[name="csv-same-word"][value="add"]').checked = true;
  // The path shows once the preview stands, so what is shown is what 取り込む uses.
  if (await loadPreview(null, true)) $('#csv-path').textContent = picked;
}

const overwrite = () => $('#csv-overwrite').checked;
// Rows whose English word the catalogue already holds under another number: added unless
// the learner chose to pass them over.
const addSameWord = () => !document.querySelector('input[name="csv-same-word"][value="pass"]').checked;
const currentMapping = () => Array.from(document.querySelectorAll('#csv-preview-table select.csv-field'), (s) => s.value || null);

// With mapping null: the proposal, the columns and the rows drawn afresh. firstLoad lets the
// program guess the header row; later the checkbox says.
async function loadPreview(mapping, firstLoad = false) {
  const seq = ++previewSeq;
  const header = firstLoad ? null : $('#csv-header').checked;
  const result = await call('preview_csv', picked, mapping, overwrite(), header, addSameWord());
  if (seq !== previewSeq) return false;
  if (!result.ok) {
    hidePreview();
    clear($('#csv-import-result')).append(el('p', { className: 'warn', text: result.message }));
    return false;
  }
  if (firstLoad) proposed = result;
  $('#csv-header').checked = result.header;
  $('#csv-preview-info').textContent = `${result.label} ・ ${result.row_count} 行`;
  drawTable(result);
  showCounts(result);
  $('#csv-preview').hidden = false;
  return true;
}

// Turning the header row on or off keeps the learner's matching; back at the file's first
// reading with the proposal untouched, the proposal stands again (and with it our own
// format's import).
function headerChanged() {
  loadPreview(keepsProposal() ? null : currentMapping());
}

function drawTable(result) {
  const fieldSelect = (i) => {
    const select = el('select', { className: 'csv-field', dataset: { col: String(i) }, 'aria-label': result.columns[i], on: { change: () => { titleField(select); refreshCounts(); } } },
      el('option', { value: '', text: UNUSED }),
      FIELDS.map(([value, label]) => el('option', { value, text: label })));
    select.value = result.mapping[i] || '';
    titleField(select);
    return select;
  };
  clear($('#csv-preview-table')).append(
    el('thead', {},
      el('tr', { className: 'csv-fields' }, result.columns.map((_, i) => el('th', {}, fieldSelect(i)))),
      el('tr', {}, result.columns.map((name) => el('th', { className: 'csv-column', text: name })))),
    el('tbody', {}, result.rows.map((row) => el('tr', {}, row.map((cell) => el('td', { text: cell }))))));
}

// The chosen field's full name as the pull-down's tooltip, should a narrow column cut it.
function titleField(select) {
  select.title = select.selectedOptions[0]?.textContent ?? '';
}

// 取り込む waits while a matching problem stands.
function showCounts(result) {
  const counts = result.problem ? '' : `取り込むと: 追加 ${result.add} ／ 更新 ${result.update} ／ 素通り ${result.skip} ／ ${PREVIEW_BAD} ${result.bad_count}`;
  $('#csv-preview-counts').textContent = counts;
  $('#csv-preview-problem').textContent = result.problem;
  $('#csv-same-word').hidden = Boolean(result.problem) || !result.same_word;
  $('#csv-same-word-count').textContent = SAME_WORD.replace('%N', result.same_word);
  $('#csv-import').disabled = Boolean(result.problem);
}

// The counts for the matching chosen now; the table stays as it is. While the proposal
// stands the program counts our own format as import_csv will import it.
async function refreshCounts() {
  if (!proposed) return;
  const seq = ++previewSeq;
  const mapping = keepsProposal() ? null : currentMapping();
  const result = await call('preview_csv', picked, mapping, overwrite(), $('#csv-header').checked, addSameWord());
  if (seq !== previewSeq) return;
  if (!result.ok) {
    $('#csv-preview-problem').textContent = result.message;
    $('#csv-import').disabled = true;
    return;
  }
  showCounts(result);
}

function hidePreview() {
  proposed = null;
  $('#csv-preview').hidden = true;
  $('#csv-import').disabled = true;
}

function cancel() {
  ++previewSeq;
  hidePreview();
  picked = '';
  $('#csv-path').textContent = NO_FILE;
  clear($('#csv-import-result'));
}

function keepsProposal() {
  const now = currentMapping();
  return proposed.mapping.every((field, i) => (field || null) === now[i]) && $('#csv-header').checked === proposed.header;
}

async function importCsv() {
  const box = clear($('#csv-import-result'));
  const button = $('#csv-import');
  button.disabled = true;
  const working = el('p', { id: 'csv-progress', className: 'muted', text: WORKING });
  box.append(working);
  const poll = setInterval(async () => {
    const p = await call('import_progress').catch(() => null);
    if (p && p.done) working.textContent = p.total ? `${WORKING} ${p.done} / ${p.total} 行` : `${WORKING} ${p.done} 行`;
  }, PROGRESS_MS);
  try {
    const result = proposed.own_format && keepsProposal()
      ? await call('import_csv', picked, overwrite(), addSameWord())
      : await call('import_csv_mapped', picked, currentMapping(), overwrite(), $('#csv-header').checked, addSameWord());
    clearInterval(poll);
    clear(box);
    if (!result.ok) {
      box.append(el('p', { className: 'warn', text: result.message }));
      return;
    }
    hidePreview();
    box.append(el('p', { className: 'ok', text: result.message }),
      el('p', { className: 'muted path', text: result.path }));
    if (result.bad.length) {
      box.append(el('h3', { text: BAD_TITLE }), el('ul', { className: 'bad-rows' }, result.bad.map((b) => el('li', { text: b }))));
    }
    reloadList();
  } finally {
    clearInterval(poll);
    if (proposed) button.disabled = Boolean($('#csv-preview-problem').textContent);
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
