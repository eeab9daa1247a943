// 同期: the folder a file-sync tool replicates between the learner's machines, what this
// machine and the others have written there, and a round on demand. The program also runs
// rounds by itself while the window is open; when one brings changes it fires
// "mirulen-synced" on window, and everything that shows study data is drawn again.
import { el, clear, append } from '../common/dom.js';
import { call } from './api.js';
import { reload as reloadList } from './list.js';
import { refreshToday } from './today.js';

const TITLE = '同期';
const ABOUT = '何台かのパソコンで学ぶとき、Syncthing や共有フォルダで複製されるフォルダを指定すると、'
  + '単語と記録をそのフォルダ経由で合わせます。開いている間は 30 秒ごとと、ほかのパソコンのファイルが届いたときに同期します。'
  + '空にして保存すると同期を止めます。';
const FOLDER = '同期フォルダ';
const FOLDER_PLACEHOLDER = '例: /home/me/Sync（空: 同期しない）';
const PICK = 'フォルダを選ぶ';
const SAVE = '保存';
const OFF = '同期を止める';
const NOW = 'いま同期';
const WORKING = '同期しています…';
const DONE = '同期しました';
const THIS_MACHINE = 'このパソコン';
const LAST_SYNC = '最後の同期';
const OTHERS = 'ほかのパソコン';
const NO_OTHERS = 'まだほかのパソコンのファイルはありません';
const MACHINE_COLUMNS = ['名前', 'ID', 'ファイル', '最後のファイル'];
const SKIPPED = '読み飛ばしたファイル';
const SYNCED_BY_ITSELF = 'ほかのパソコンの変更を取り込みました';
const NONE = '—';
const COUNTS = (r) => `書き出し ${r.written} 件（ファイル ${r.files_written}）、取り込み ${r.applied} ファイル（変更 ${r.changes_applied} 件）`;

const panel = { els: null };

// Draws again what shows study data after another machine's changes came in.
export function initSync() {
  window.addEventListener('mirulen-synced', () => {
    reloadList();
    refreshToday();
    if (panel.els) showStatus([el('p', { className: 'ok', text: SYNCED_BY_ITSELF })]);
  });
}

export async function openSyncTab(container) {
  if (!panel.els) build(container);
  await showStatus();
}

function build(container) {
  const e = {};
  e.folder = el('input', { type: 'text', id: 'sync-folder', className: 'sync-folder', placeholder: FOLDER_PLACEHOLDER, autocomplete: 'off', spellcheck: false });
  e.result = el('div', { id: 'sync-result', className: 'result', role: 'status' });
  e.save = el('button', { type: 'button', id: 'sync-save', text: SAVE, on: { click: () => save(e.folder.value) } });
  e.now = el('button', { type: 'button', id: 'sync-now', className: 'primary', text: NOW, on: { click: syncNow } });
  e.status = el('div', { id: 'sync-status' });
  panel.els = e;
  clear(container).append(
    el('section', { className: 'sync-panel', 'aria-labelledby': 'sync-title' },
      el('h2', { id: 'sync-title', text: TITLE }),
      el('p', { className: 'muted', text: ABOUT }),
      el('div', { className: 'row' },
        el('label', { htmlFor: 'sync-folder', text: FOLDER }), e.folder,
        el('button', { type: 'button', id: 'sync-pick', text: PICK, on: { click: pick } }),
        e.save,
        el('button', { type: 'button', id: 'sync-off', text: OFF, on: { click: () => save('') } })),
      el('div', { className: 'row' }, e.now),
      e.result,
      e.status));
}

// notice: nodes for the result line (what the button that led here came to).
async function showStatus(notice) {
  const s = await call('sync_status');
  const e = panel.els;
  if (!e.folder.matches(':focus')) e.folder.value = s.folder || '';
  if (notice) clear(e.result).append(...notice);
  const machine = s.machine || {};
  const kv = (pairs) => el('table', { className: 'kv' }, el('tbody', {}, pairs.map(([k, v]) => el('tr', {}, el('th', { scope: 'row', text: k }), el('td', { text: v })))));
  append(clear(e.status), [
    s.message ? el('p', { className: s.ok ? 'muted' : 'warn', text: s.message }) : null,
    kv([[THIS_MACHINE, machine.id ? `${machine.name || NONE}（${machine.id}）` : NONE], [LAST_SYNC, s.last_sync || NONE]]),
    el('h3', { id: 'sync-others', text: OTHERS }),
    (s.machines || []).length
      ? el('table', { className: 'sync-machines', 'aria-labelledby': 'sync-others' },
        el('thead', {}, el('tr', {}, MACHINE_COLUMNS.map((c) => el('th', { scope: 'col', text: c })))),
        el('tbody', {}, s.machines.map((m) => el('tr', {},
          el('td', { text: m.name || NONE }), el('td', { className: 'path', text: m.id }),
          el('td', { className: 'num', text: String(m.files) }), el('td', { text: m.last_file_at || NONE })))))
      : el('p', { className: 'muted', text: NO_OTHERS }),
    skippedList(s.skipped)]);
}

function skippedList(skipped) {
  if (!skipped || !skipped.length) return null;
  return [
    el('h3', { id: 'sync-skipped', text: SKIPPED }),
    el('ul', { className: 'sync-skipped', 'aria-labelledby': 'sync-skipped' }, skipped.map((s) =>
      el('li', {}, el('span', { className: 'path', text: s.file }), `: ${s.reason}`))),
  ];
}

async function pick() {
  const e = panel.els;
  const r = await call('pick_sync_folder', e.folder.value);
  if (!r.ok) {
    clear(e.result).append(el('p', { className: 'warn', text: r.message }));
    return;
  }
  if (!r.path) return;
  e.folder.value = r.path;
  e.save.focus();
}

async function save(folder) {
  const e = panel.els;
  const r = await call('save_sync_folder', folder.trim());
  const line = el('p', { className: r.ok ? 'ok' : 'warn', text: r.message });
  if (!r.ok) {
    clear(e.result).append(line);
    return;
  }
  e.folder.value = r.folder;
  await showStatus([line]);
}

async function syncNow() {
  const e = panel.els;
  e.now.disabled = true;
  clear(e.result).append(el('p', { className: 'muted', text: WORKING }));
  const r = await call('sync_now').finally(() => {
    clear(e.result);
    e.now.disabled = false;
  });
  const lines = [el('p', { className: r.ok ? 'ok' : 'warn', text: r.message || DONE })];
  if (r.ok) lines.push(el('p', { className: 'muted', text: COUNTS(r) }));
  if (r.ok && r.applied > 0) {
    reloadList();
    refreshToday();
  }
  await showStatus(lines);
}
