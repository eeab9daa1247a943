// 今日の学習: what today asks of the learner per kind (reviews due, new words left, words
// being relearned), drawn as a strip on ①学習 and a badge in the header, with one button that
// runs the day's session. The day is the program's clock, asked again once a minute and
// whenever the window comes back to the front, so a window left open overnight moves on.
import { $, el, clear } from '../common/dom.js';
import { call } from './api.js';
import { store } from './store.js';
import { goTo } from './router.js';
import { toast } from './ui.js';
import { timing } from './timing.js';
import * as editor from './editor.js';
import { startDaily } from './test.js';

export const KINDS = ['単語', '例文'];
const KIND_KEY = 'mirulen.today.kind';
const CLOCK_CHECK_MS = 60 * 1000;
const TITLE = '今日の学習';
export const START = '今日の学習をはじめる';
export const NONE = '今日の学習はありません';
const EMPTY_HINT = '単語を CSV で取り込むか、ここで足すとはじまります。';
const DONE_HINT = '今日の分は終わりました。新しい単語を増やすときは 1 日の数を変えてください。';
const IMPORT = 'CSV を取り込む';
const ADD = '＋ 単語を足す';
const KIND_GROUP = '学習する種類';
const PACE_LABEL = '1 日の新しい単語';
const PACE_SAVED = (n) => `1 日の新しい単語を ${n} 語にしました`;
const COUNT_LABELS = [['due', '復習'], ['new_left', '新しい単語'], ['relearning', '覚え直し']];
const DATE_TEXT = (iso) => iso.slice(5).replace('-', '/');
const BADGE_TEXT = (kind, p) => `${kind} 復習 ${p.due}・新 ${p.new_left}${p.relearning ? `・覚え直し ${p.relearning}` : ''}`;
const KIND_NAME = (kind, p) => `${kind}: 復習 ${p.due} 語、新しい単語 ${p.new_left} 語、覚え直し ${p.relearning} 語`;

const state = { plan: null, empty: false, kind: KINDS[0], seq: 0, drawn: false, dayListeners: [], pace: null };

export function initToday() {
  const saved = localStorage.getItem(KIND_KEY);
  if (KINDS.includes(saved)) state.kind = saved;
  // One field for the whole life of the page: redrawing the counts never takes it from under
  // the learner's fingers.
  state.pace = el('input', {
    type: 'number', id: 'today-pace', min: '0', max: '500', step: '1', className: 'count-input',
    on: { change: (e) => savePace(e.target) },
  });
  clear($('#today-strip')).append(el('div', { className: 'today-body' }), el('label', { className: 'today-pace' }, PACE_LABEL, state.pace));
  $('#today-badge').addEventListener('click', async () => {
    await goTo('study');
    $('#today-strip .today-start')?.focus();
  });
  setInterval(checkDay, CLOCK_CHECK_MS);
  window.addEventListener('focus', checkDay);
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) checkDay();
  });
}

// Runs fn(iso) whenever the program's clock has moved to another day.
export function onNewDay(fn) {
  state.dayListeners.push(fn);
}

// Today's date "YYYY-MM-DD" by the program's clock now; telling everyone if the day moved.
export async function currentDay() {
  const now = await call('today');
  if (now.iso !== store.today) {
    store.today = now.iso;
    refreshToday();
    for (const fn of state.dayListeners) fn(now.iso);
  }
  return now.iso;
}

async function checkDay() {
  try {
    await currentDay();
  } catch {
    // The failure is already in the banner; the next check tries again.
  }
}

// Asks for today's plan and draws the strip and the badge; focus: put the focus on the button.
export async function refreshToday({ focus = false } = {}) {
  const seq = ++state.seq;
  const plan = await call('today_plan', '');
  const empty = isIdle(plan) ? (await call('list_words', '', '', 1)).total === 0 : false;
  if (seq !== state.seq) return;
  state.plan = plan;
  state.empty = empty;
  drawBadge();
  drawStrip();
  if (focus) $('#today-strip .today-start')?.focus();
  if (!state.drawn) {
    state.drawn = true;
    timing.todayDrawn();
  }
}

// The counts of one kind from the last plan (zeros before the first one).
export function planOf(kind) {
  const p = state.plan && state.plan.kinds && state.plan.kinds[kind];
  return { due: 0, new_left: 0, relearning: 0, ...(p || {}) };
}

function isIdle(p) {
  return !p.due && !p.new_left && !p.relearning;
}

// The chosen kind in the bar; both kinds in its name and tooltip.
function drawBadge() {
  const badge = $('#today-badge');
  const p = planOf(state.kind);
  badge.textContent = BADGE_TEXT(state.kind, p);
  const name = `${TITLE}（${KINDS.map((k) => KIND_NAME(k, planOf(k))).join('／')}）`;
  // The name starts with what the badge shows, so voice control finds it by its text.
  badge.setAttribute('aria-label', `${badge.textContent}　${name}`);
  badge.title = name;
  badge.classList.toggle('idle', isIdle(p));
  badge.hidden = false;
}

function drawStrip() {
  const { plan, empty } = state;
  const strip = $('#today-strip');
  const p = planOf(state.kind);
  const kinds = el('div', { className: 'today-kinds', role: 'group', 'aria-label': KIND_GROUP }, KINDS.map((k) =>
    el('button', {
      type: 'button', className: `kind${k === state.kind ? ' on' : ''}`, text: k, 'aria-pressed': String(k === state.kind),
      dataset: { kind: k }, on: { click: () => chooseKind(k) },
    })));
  const counts = el('dl', { className: 'today-counts' }, COUNT_LABELS.map(([key, label]) =>
    el('div', { className: `today-count ${key}` }, el('dt', { text: label }), el('dd', { text: String(p[key]) }))));
  if (document.activeElement !== state.pace) state.pace.value = String(plan.new_per_day ?? store.newPerDay ?? '');
  const actions = el('div', { className: 'today-actions' });
  if (isIdle(p)) {
    actions.append(el('p', { className: 'today-none', text: NONE }),
      el('p', { className: 'muted', text: empty ? EMPTY_HINT : DONE_HINT }));
    if (empty) {
      actions.append(
        el('button', { type: 'button', className: 'today-import', text: IMPORT, on: { click: () => goTo('csv') } }),
        el('button', { type: 'button', className: 'today-add', text: ADD, on: { click: () => editor.openNew() } }));
    }
  } else {
    actions.append(el('button', { type: 'button', className: 'primary big today-start', text: START, on: { click: () => startDaily(state.kind) } }));
  }
  clear($('.today-body', strip)).append(
    el('h2', { id: 'today-title' }, TITLE, el('span', { className: 'today-date', text: DATE_TEXT(store.today) })),
    kinds, counts, actions);
  strip.hidden = false;
}

function chooseKind(kind) {
  state.kind = kind;
  localStorage.setItem(KIND_KEY, kind);
  if (!state.plan) return;
  drawBadge();
  drawStrip();
  $(`#today-strip .kind[data-kind="${kind}"]`)?.focus();
}

async function savePace(input) {
  if (!input.value.trim()) return; // emptied while typing a new number: not a choice yet
  const result = await call('save_new_per_day', input.value);
  if (!result.ok) {
    toast(result.message, 'warn');
    return;
  }
  store.newPerDay = result.new_per_day ?? Number(input.value);
  toast(PACE_SAVED(store.newPerDay));
  await refreshToday();
}
