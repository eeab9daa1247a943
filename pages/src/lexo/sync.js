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
const REFUSED = '取り込まなかった変更とフォルダ';
const REFUSED_CHANGES = (n) => `（変更 ${n} 件）`;
const FIRST = 'この機械が最初';
const HELD = '消す前に確かめる変更';
const HELD_ASK = (who, amount) => `${who} の変更は ${amount}を消します。`;
const APPLY = '消す（先にバックアップを取る）';
const KEEP = '消さずに残す';
const REMOVED = (amount) => `${amount}を消しました`;
const SYNCED_BY_ITSELF = 'ほかのパソコンの変更を取り込みました';
const NONE = '—';
// "単語 25 語と記録 3 件": only the kinds there are some of.
const AMOUNT = (cards, answers) => [cards > 0 ? `単語 ${cards} 語` : '', answers > 0 ? `記録 ${answers} 件` : '']
  .filter(Boolean).join('と');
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
  e.now = el('button', { type: 'button', id: 'sync-now', className: 'primary', text: NOW, on: { click: () => runRound('sync_now') } });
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
    s.waiting_first ? waitingFirst(s.message) : s.message ? el('p', { className: s.ok ? 'muted' : 'warn', text: s.message }) : null,
    heldList(s.held),
    kv([[THIS_MACHINE, machine.id ? `${machine.name || NONE}（${machine.id}）` : NONE], [LAST_SYNC, s.last_sync || NONE]]),
    el('h3', { id: 'sync-others', text: OTHERS }),
    (s.machines || []).length
      ? el('table', { className: 'sync-machines', 'aria-labelledby': 'sync-others' },
        el('thead', {}, el('tr', {}, MACHINE_COLUMNS.map((c) => el('th', { scope: 'col', text: c })))),
        el('tbody', {}, s.machines.map((m) => el('tr', {},
          el('td', { text: m.name || NONE }), el('td', { className: 'path', text: m.id }),
          el('td', { className: 'num', text: String(m.files) }), el('td', { text: m.last_file_at || NONE })))))
      : el('p', { className: 'muted', text: NO_OTHERS }),
    skippedList(s.skipped),
    refusedList(s.refused)]);
}

// A collection that never synced writes nothing until the learner says no other machine
// holds the study data yet; otherwise its sample cards could go out as the newest.
function waitingFirst(message) {
  return el('div', { className: 'sync-ask' },
    el('p', { id: 'sync-first-why', text: message }),
    el('button', {
      type: 'button', id: 'sync-first', className: 'primary', text: FIRST, 'aria-describedby': 'sync-first-why',
      on: { click: () => runRound('sync_first_machine') },
    }));
}

// Files that would take away many cards or answers wait for the learner's answer, one
// question each; the sentence describes both buttons, so a screen reader names the machine.
function heldList(held) {
  if (!held || !held.length) return null;
  return [
    el('h3', { id: 'sync-held', text: HELD }),
    el('ul', { className: 'sync-held', 'aria-labelledby': 'sync-held' }, held.map((h, i) => {
      const id = `sync-held-${i}`;
      const decide = (choice) => el('button', {
        type: 'button', text: choice === 'apply' ? APPLY : KEEP, 'aria-describedby': id, dataset: { choice },
        on: { click: () => runRound('sync_decide', h.file, choice) },
      });
      return el('li', { className: 'sync-ask' },
        el('p', { id, text: HELD_ASK(h.name || h.machine, AMOUNT(h.cards, h.answers)) }),
        el('div', { className: 'row' }, decide('apply'), decide('keep')));
    })),
  ];
}

function skippedList(skipped) {
  if (!skipped || !skipped.length) return null;
  return [
    el('h3', { id: 'sync-skipped', text: SKIPPED }),
    el('ul', { className: 'sync-skipped', 'aria-labelledby': 'sync-skipped' }, skipped.map((s) =>
      el('li', {}, el('span', { className: 'path', text: s.file }), `: ${s.reason}`))),
  ];
}

// A refused folder has no changes counted: its path and reason say it all.
function refusedList(refused) {
  if (!refused || !refused.length) return null;
  return [
    el('h3', { id: 'sync-refused', text: REFUSED }),
    el('ul', { className: 'sync-skipped sync-refused', 'aria-labelledby': 'sync-refused' }, refused.map((r) =>
      el('li', {}, el('span', { className: 'path', text: r.file }), `: ${r.reason}`,
        r.changes > 0 ? REFUSED_CHANGES(r.changes) : null))),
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

// 「いま同期」, 「この機械が最初」 and the answers to a held file all run a round; its result
// goes on the result line and the panel is drawn again.
async function runRound(method, ...args) {
  const e = panel.els;
  const buttons = [e.now, ...e.status.querySelectorAll('button')];
  for (const b of buttons) b.disabled = true;
  clear(e.result).append(el('p', { className: 'muted', text: WORKING }));
  const r = await call(method, ...args).finally(() => {
    clear(e.result);
    for (const b of buttons) b.disabled = false;
  });
  if (r.ok && r.applied > 0) {
    reloadList();
    refreshToday();
  }
  await showStatus(roundLines(r));
  // The button pressed for a held file or the first machine is gone once the panel is drawn
  // again: the keyboard goes on from 「いま同期」 instead of the top of the page.
  if (!document.activeElement || document.activeElement === document.body) e.now.focus();
}

function roundLines(r) {
  const lines = [el('p', { className: !r.ok ? 'warn' : r.waiting_first ? 'muted' : 'ok', text: r.message || DONE })];
  if (!r.ok || r.waiting_first) return lines;
  lines.push(el('p', { className: 'muted', text: COUNTS(r) }));
  const removed = r.removed || {};
  if (removed.cards > 0 || removed.answers > 0) lines.push(el('p', { text: REMOVED(AMOUNT(removed.cards, removed.answers)) }));
  return lines;
}
