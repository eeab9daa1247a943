// The setup page: shows what the setup program offers and drives install, uninstall and
// launch through the bridge. The program writes into the page through uiLog, uiProgress
// and uiStatus while an operation runs.
import { waitForBridge, errorText } from '../common/bridge.js';
import { el, $, clear } from '../common/dom.js';

const MSG_WORKING_INSTALL = 'インストールしています…';
const MSG_WORKING_UNINSTALL = '削除しています…';
const MSG_READY = '入れる場所を確かめて［インストール］を押してください。';
const MSG_PICK_FAILED = 'フォルダを選べませんでした';

let api = null;
let busy = false;
let installedExe = '';

// The program calls these three with script evaluation; keep them global.
window.uiLog = (text, kind) => {
  const line = el('li', { className: kind === 'ok' ? 'ok' : '', text: String(text) });
  const log = $('#log');
  log.append(line);
  log.scrollTop = log.scrollHeight;
};

window.uiProgress = (percent) => {
  const value = Math.max(0, Math.min(100, Math.trunc(Number(percent) || 0)));
  $('#progress').value = value;
  $('#progress-text').textContent = `${value}%`;
};

window.uiStatus = (text) => {
  $('#status').textContent = String(text);
};

function showResult(ok, message) {
  const box = $('#result');
  box.hidden = !message;
  box.className = `result ${ok ? 'good' : 'bad'}`;
  box.textContent = message || '';
}

function setBusy(on) {
  busy = on;
  for (const id of ['install', 'uninstall', 'launch', 'pick', 'close', 'dir']) $(`#${id}`).disabled = on;
  for (const box of document.querySelectorAll('#options input')) box.disabled = on;
  document.body.classList.toggle('busy', on);
}

function choices() {
  const out = {};
  for (const box of document.querySelectorAll('#options input[type="checkbox"]')) out[box.dataset.key] = box.checked;
  return out;
}

function renderOptions(options) {
  const holder = clear($('#options'));
  for (const opt of options) {
    const id = `opt-${opt.key}`;
    const box = el('input', { type: 'checkbox', id, dataset: { key: opt.key } });
    box.checked = Boolean(opt.default);
    holder.append(el('label', { className: 'option', for: id },
      box,
      el('span', { className: 'option-text' },
        el('span', { className: 'option-label', text: opt.label }),
        opt.sub ? el('span', { className: 'option-sub', text: opt.sub }) : null)));
  }
}

async function run(kind) {
  if (busy) return;
  setBusy(true);
  showResult(true, '');
  $('#launch').hidden = true;
  window.uiProgress(0);
  window.uiStatus(kind === 'install' ? MSG_WORKING_INSTALL : MSG_WORKING_UNINSTALL);
  try {
    const target = $('#dir').value;
    const res = kind === 'install' ? await api.do_install(target, choices()) : await api.do_uninstall(target);
    showResult(Boolean(res && res.ok), res && res.message);
    window.uiStatus(res && res.message ? res.message : '');
    if (kind === 'install' && res && res.ok && res.exe) {
      installedExe = res.exe;
      $('#launch').hidden = false;
    }
  } catch (err) {
    showResult(false, errorText(err));
    window.uiStatus(errorText(err));
  } finally {
    setBusy(false);
    if (!$('#launch').hidden) $('#launch').focus();
  }
}

async function launch() {
  if (busy || !installedExe) return;
  setBusy(true);
  try {
    const res = await api.launch(installedExe);
    if (!res || !res.ok) showResult(false, res && res.message);
  } catch (err) {
    showResult(false, errorText(err));
  } finally {
    setBusy(false);
  }
}

async function pick() {
  if (busy) return;
  try {
    const res = await api.pick_dir($('#dir').value);
    if (res && res.ok) $('#dir').value = res.dir;
  } catch (err) {
    window.uiStatus(`${MSG_PICK_FAILED}: ${errorText(err)}`);
  }
}

async function start() {
  try {
    api = await waitForBridge();
    const config = await api.get_config();
    document.title = `${config.app} セットアップ`;
    $('#app').textContent = config.app || '';
    $('#version').textContent = config.version || '';
    $('#installer-version').textContent = config.installer_version ? `セットアップ ${config.installer_version}` : '';
    $('#lead').textContent = config.lead || '';
    $('#state').textContent = config.state || '';
    $('#dir').value = config.install_dir || '';
    renderOptions(config.options || []);
    $('#uninstall').hidden = !config.uninstall;
    window.uiStatus(MSG_READY);
    document.body.dataset.ready = '1';
    $('#install').focus();
  } catch (err) {
    showResult(false, errorText(err));
    setBusy(true);
  }
}

$('#install').addEventListener('click', () => run('install'));
$('#uninstall').addEventListener('click', () => run('uninstall'));
$('#launch').addEventListener('click', launch);
$('#pick').addEventListener('click', pick);
$('#close').addEventListener('click', () => api && api.close());
$('#dir').addEventListener('keydown', (e) => {
  if (e.key === 'Enter') run('install');
});

start();
