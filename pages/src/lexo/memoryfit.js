// テスト記録's panel for fitting the memory model to the learner's own records: start the fit,
// watch it, compare how well the defaults and the fitted parameters predict the held-out
// reviews, then use the result or go back to the defaults.
import { $, el, clear } from '../common/dom.js';
import { call } from './api.js';
import { toast } from './ui.js';

const TITLE = '記憶モデルを自分の記録に合わせる';
const START = '記憶モデルを合わせる';
const CANCEL = 'やめる';
const USE = 'この結果を使う';
const RESET = '既定に戻す';
const NOTE = '記録の 5 分の 1 を確かめ用に取っておき、残りで合わせます。数が小さいほど予測が正確です。';
const RUNNING = (done, total) => `合わせています… ${done} / ${total || '?'}`;
const CANCELLED = 'やめました。設定は変わっていません。';
const FIGURES = (r) => `${r.reviews} 回の復習（${r.cards} 語）から。確かめ用の記録で：`;
const ROW = (name, s) => `${name}　対数損失 ${s.log_loss.toFixed(4)}　RMSE ${(s.rmse * 100).toFixed(2)}%`;
const IN_FORCE = (custom) => (custom ? 'いまは合わせたパラメータを使っています。' : 'いまは既定のパラメータを使っています。');
const APPLIED = '合わせたパラメータを使います。';
const RESET_DONE = '既定のパラメータに戻しました。';
const POLL_MS = 300;
const BAR_NAME = '合わせる進み具合';

let result = null;
let onChange = () => {};

// The panel; `changed` runs after the parameters in force changed, to redraw what follows them.
export function memoryFitPanel(changed) {
  onChange = changed;
  const panel = el('section', { id: 'fit-panel', className: 'fit-panel' },
    // テスト記録 has no other heading: the panel's is the level right under the page title.
    el('h2', { className: 'fit-title', text: TITLE }),
    el('p', { className: 'muted', text: NOTE }),
    el('div', { className: 'toolbar' },
      el('button', { type: 'button', id: 'fit-start', text: START, on: { click: start } }),
      el('button', { type: 'button', id: 'fit-cancel', text: CANCEL, hidden: true, on: { click: () => call('fit_cancel') } }),
      el('button', { type: 'button', id: 'fit-use', text: USE, disabled: true, on: { click: use } }),
      el('button', { type: 'button', id: 'fit-reset', text: RESET, on: { click: reset } })),
    el('progress', { id: 'fit-bar', hidden: true, 'aria-label': BAR_NAME }),
    el('div', { id: 'fit-status', className: 'muted', role: 'status' }),
    el('div', { id: 'fit-figures' }));
  queueMicrotask(poll);
  return panel;
}

async function start() {
  const r = await call('fit_memory_model');
  if (!r.ok) {
    toast(r.message, 'warn');
    return;
  }
  poll();
}

async function poll() {
  if (!$('#fit-panel')) return;
  const p = await call('fit_progress');
  const bar = $('#fit-bar');
  bar.hidden = !p.running;
  $('#fit-start').disabled = p.running;
  $('#fit-cancel').hidden = !p.running;
  $('#fit-reset').disabled = !p.custom;
  if (p.running) {
    bar.max = p.total || 1;
    bar.value = p.done;
    $('#fit-status').textContent = RUNNING(p.done, p.total);
    setTimeout(poll, POLL_MS);
    return;
  }
  result = p.result ?? null;
  $('#fit-use').disabled = !result;
  $('#fit-status').textContent = p.cancelled ? CANCELLED : IN_FORCE(p.custom);
  const figures = clear($('#fit-figures'));
  if (result) {
    figures.append(el('p', { text: FIGURES(result) }),
      el('div', { className: 'fit-row before', text: ROW('いまのパラメータ', result.before) }),
      el('div', { className: 'fit-row after', text: ROW('合わせたパラメータ', result.after) }));
  }
}

async function use() {
  if (!result) return;
  const r = await call('apply_memory_params', result.params);
  if (!r.ok) {
    toast(r.message, 'warn');
    return;
  }
  toast(APPLIED);
  await poll();
  onChange();
}

async function reset() {
  const r = await call('apply_memory_params', null);
  if (!r.ok) {
    toast(r.message, 'warn');
    return;
  }
  toast(RESET_DONE);
  await poll();
  onChange();
}
