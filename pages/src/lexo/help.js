// ？ help screen: its tabs, the about table, the manual and the record status. The FAQ
// and feedback tabs live in their own modules; each page is built when first opened.
import { $, $$, el, clear } from '../common/dom.js';
import { renderMarkdown, routeLinks, fileUrlOfDir, dirOf } from '../common/markdown.js';
import { call } from './api.js';
import { registerMode } from './router.js';
import { toast } from './ui.js';
import { openFaqTab } from './faqtab.js';
import { openFeedbackTab } from './feedback.js';
import { openSyncTab } from './sync.js';
import { gradingHelp } from './quiz/grading_help.js';
import { rovingTabs, markSelected } from '../common/tabs.js';

const TABS = [
  ['about', '①このアプリについて'],
  ['manual', '②手引書'],
  ['status', '③記録の状態'],
  ['sync', '④同期'],
  ['faq', 'FAQ'],
  ['feedback', '問合せ・要望'],
];
const MISSING_MARK = '✕ ない';
const SHOW = '表示';
const VERSIONS = (a) => [
  ['アプリ', `${a.app} ${a.version}`],
  ['形態', a.frozen ? '配布版（lexo_app ＋ _internal）' : '開発中の実行'],
  ['実行環境', a.runtime_version],
  ['Web ビュー', a.webview_version],
];
const STATUS_ROWS = [
  ['total', '単語'], ['checked', 'チェックあり'], ['regs', '登録NO の数'], ['no_level', 'レベル未設定'],
  ['with_ex', '例文あり'], ['tests', 'テスト記録'], ['today', '今日の回答'], ['first', '最初の回答'], ['last', '最後の回答'],
];
const BACKUP = '控えを取る';
const OPEN_EXPORT = '書き出し先を開く';
const OPEN_BACKUP = '控えの置き場所を開く';
const OPEN_BASE = 'プログラムのフォルダを開く';
const COPY_STATUS = '状態をコピー';
const LOG_TITLE = '動作の記録（最後の 30 行）';
const NO_LOG = '（記録はありません）';
const RELOAD = '読み直す';

const built = new Set();
let current = 'about';

export function initHelp() {
  const view = $('#view-help');
  const tabs = el('div', { className: 'help-tabs', role: 'tablist' });
  const body = el('div', { className: 'help-body' });
  for (const [page, label] of TABS) {
    tabs.append(el('button', { type: 'button', role: 'tab', dataset: { page }, text: label, on: { click: () => openPage(page) } }));
    body.append(el('div', { className: 'help-page', id: `help-${page}`, hidden: true }));
  }
  rovingTabs(tabs, (tab) => openPage(tab.dataset.page));
  clear(view).append(tabs, body);
  routeLinks($('#help-manual'), openLink);
  registerMode('help', { view: 'view-help', enter: () => openPage(current) });
}

export async function openPage(page) {
  current = page;
  markSelected($('#view-help .help-tabs'), $(`#view-help .help-tabs [data-page="${page}"]`));
  for (const div of $$('#view-help .help-body > .help-page')) div.hidden = div.id !== `help-${page}`;
  const container = $(`#help-${page}`);
  const first = !built.has(page);
  built.add(page);
  if (page === 'about' && first) await showAbout(container);
  if (page === 'manual' && first) await showManual(container);
  if (page === 'status') await showStatus(container);
  if (page === 'sync') await openSyncTab(container);
  if (page === 'faq' && first) await openFaqTab(container);
  if (page === 'feedback' && first) await openFeedbackTab(container);
}

async function openLink(url) {
  const result = await call('faq_open', url);
  if (!result.ok) toast(result.message, 'warn');
}

async function reveal(path) {
  const result = await call('reveal', path);
  toast(result.message, result.ok ? 'info' : 'warn');
}

async function showAbout(container) {
  const a = await call('about');
  const rows = el('tbody');
  for (const row of a.rows) {
    rows.append(el('tr', { className: row.primary ? 'primary' : '' },
      el('th', { text: row.label }),
      el('td', {},
        el('div', { className: 'path', text: row.path }),
        row.note ? el('div', { className: 'muted', text: row.note }) : null),
      el('td', { className: 'mark' }, row.exists ? '' : el('span', { className: 'warn', text: MISSING_MARK })),
      el('td', {}, el('button', { type: 'button', text: SHOW, disabled: !row.exists, on: { click: () => reveal(row.path) } }))));
  }
  clear(container).append(
    el('h2', { text: a.app }),
    el('table', { className: 'kv versions' }, el('tbody', {}, VERSIONS(a).map(([k, v]) => el('tr', {}, el('th', { text: k }), el('td', { text: v }))))),
    el('h3', { text: 'ファイルと場所' }),
    el('table', { className: 'about-rows' }, rows));
}

async function showManual(container) {
  const m = await call('manual');
  if (!m.ok) {
    clear(container).append(el('p', { className: 'warn pre', text: m.message }), gradingHelp());
    return;
  }
  const dir = dirOf(m.path);
  const doc = el('article', { className: 'markdown manual' });
  doc.append(renderMarkdown(m.text, { base: fileUrlOfDir(dir) }));
  // The pictures ship in img/ beside the executable, while the manual itself may be the
  // built-in copy in _internal: a picture missing there is looked for one folder up.
  if (/\/_internal\/$/.test(dir)) {
    const fallback = fileUrlOfDir(dir.replace(/_internal\/$/, ''));
    for (const img of doc.querySelectorAll('img')) {
      img.addEventListener('error', () => {
        const rel = img.getAttribute('src').slice(fileUrlOfDir(dir).length);
        if (rel && !/^[a-z]+:/i.test(rel)) img.src = new URL(rel, fallback).href;
      }, { once: true });
    }
  }
  clear(container).append(doc, gradingHelp());
}

// notice: nodes to show in the result line (the outcome of the button that led here).
async function showStatus(container, notice = []) {
  const s = await call('data_status');
  const kv = (pairs) => el('table', { className: 'kv' }, el('tbody', {}, pairs.map(([k, v]) => el('tr', {}, el('th', { text: k }), el('td', { text: String(v) })))));
  const levelWord = Object.entries(s.per_level_word).sort((a, b) => Number(a[0]) - Number(b[0]));
  const result = el('div', { className: 'result', role: 'status' }, notice);
  const copy = async () => {
    const r = await call('copy_text', statusText(s));
    toast(r.message, r.ok ? 'info' : 'warn');
  };
  const backup = async () => {
    const r = await call('backup');
    const outcome = [el('p', { className: r.ok ? 'ok' : 'warn', text: r.message })];
    if (r.ok) await showStatus(container, outcome);
    else clear(result).append(...outcome);
  };
  clear(container).append(
    el('div', { className: 'row' },
      el('button', { type: 'button', id: 'status-backup', className: 'primary', text: BACKUP, on: { click: backup } }),
      el('button', { type: 'button', text: OPEN_EXPORT, on: { click: () => openFolder('export') } }),
      el('button', { type: 'button', text: OPEN_BACKUP, on: { click: () => openFolder('backup') } }),
      el('button', { type: 'button', text: OPEN_BASE, on: { click: () => openFolder('base') } }),
      el('button', { type: 'button', id: 'status-copy', text: COPY_STATUS, on: { click: copy } }),
      el('button', { type: 'button', text: RELOAD, on: { click: () => showStatus(container) } })),
    result,
    el('div', { className: 'status-grid' },
      el('section', {}, el('h2', { text: '単語と記録' }), kv(STATUS_ROWS.map(([k, label]) => [label, s[k] === '' ? '—' : s[k]]))),
      el('section', {}, el('h2', { text: 'レベル別の単語' }), kv(levelWord.length ? levelWord : [['—', 0]])),
      el('section', {}, el('h2', { text: '種別ごとの回答' }), kv(Object.entries(s.per_kind).length ? Object.entries(s.per_kind) : [['—', 0]])),
      el('section', {}, el('h2', { text: '記憶レベルごとの回答' }), kv(Object.entries(s.per_level).length ? Object.entries(s.per_level) : [['—', 0]]))),
    kv([['読み上げ', s.speak], ['データベース', s.db], ['書き出し先', s.export_dir], ['初期単語', s.seed || '—']]),
    el('h2', { text: LOG_TITLE }),
    el('pre', { className: 'log-tail', tabIndex: 0, 'aria-label': LOG_TITLE, text: s.log.length ? s.log.join('\n') : NO_LOG }));
}

// The status as plain text, for pasting into a mail or a chat.
function statusText(s) {
  const lines = STATUS_ROWS.map(([k, label]) => `${label}: ${s[k]}`);
  lines.push(`レベル別: ${Object.entries(s.per_level_word).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  lines.push(`種別: ${Object.entries(s.per_kind).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  lines.push(`記憶レベル: ${Object.entries(s.per_level).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  lines.push(`読み上げ: ${s.speak}`, `データベース: ${s.db}`, `書き出し先: ${s.export_dir}`, `初期単語: ${s.seed}`);
  return lines.join('\n');
}

async function openFolder(which) {
  const result = await call('open_folder', which);
  if (!result.ok) toast(result.message, 'warn');
}
