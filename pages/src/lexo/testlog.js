// テスト記録: the answers on record, filtered by kind and dates, with counts per memory
// level and a bar chart of the answers per day; the reviews of the next two weeks and a year
// of study days with the streaks.
import { $, el, clear, options } from '../common/dom.js';
import { dateField, dateOf, setDate } from '../common/datefield.js';
import { call } from './api.js';
import { registerMode } from './router.js';
import { toast, confirmBox } from './ui.js';
import { resultBadge, reload as reloadList } from './list.js';
import { modeFilter, modeFilterArgs, renderByMode } from './quiz/log_modes.js';
import { memoryFitPanel } from './memoryfit.js';
import { currentDay, onNewDay } from './today.js';

const KIND_CHOICES = [['', '両方'], ['単語', '単語テスト'], ['例文', '例文テスト']];
const ROW_LIMIT = 500;
const RECORDS_NAME = '回答の記録';
const TOTAL_TEXT = (n) => `合計 ${n} 件`;
const ROWS_CUT = (shown) => `新しい順に ${shown} 件まで表示しています。`;
const NO_ROWS = 'この条件のテスト記録はありません。';
const CHART_TITLE = '日ごとの回答数（記録のある日、新しい 14 日分）';
const NO_DAYS = 'まだ回答がありません。';
const CLEAR_BUTTON = '記録を消す…';
const CLEAR_CONFIRM = (label) => `${label}の記録をすべて消します。元に戻せません。よろしいですか？`;
const CLEAR_ALL_LABEL = '単語テストと例文テスト';
const CLEAR_YES = '消す';
const HEAD = ['日時', '種別', '登録NO', '英単語', '意味', '結果', '回'];
const FORECAST_TITLE = '復習の予定（今日と、これから 14 日）';
const CALENDAR_TITLE = 'この 1 年の学習（1 マス 1 日、列が 1 週）';
const STREAK_TEXT = (now, best) => [`いまの連続 ${now} 日`, `最長 ${best} 日`];
const DAY_TITLE = (d, c) => `${d}: ${c} 件`;
const SHADES = 4;
const RETENTION_LABEL = '実際の記憶率';
const RETENTION_KIND = (kind, share, reviews, recalled) => (share === null
  ? `${kind} —（復習はまだありません）`
  : `${kind} ${Math.round(share * 100)} %（復習 ${reviews} 回のうち ${recalled} 回）`);
const RETENTION_AIM = (aim) => `（目標 ${Math.round(aim * 100)} %）`;
const RETENTION_TITLE = 'この期間の復習（2 回目からの回答）で「覚えていた」か「思い出した」だった割合';

let built = false;

export function initTestLog() {
  registerMode('log', { view: 'view-log', enter });
  // The forecast and the calendar end today; past midnight they move on while shown.
  onNewDay(() => {
    if (built && !$('#view-log').hidden) refreshPlan();
  });
}

function enter() {
  if (!built) build();
  return Promise.all([refresh(), refreshPlan()]);
}

function build() {
  built = true;
  const kind = options(el('select', { id: 'log-kind', 'aria-label': '種別' }), KIND_CHOICES, '');
  // Year/month/day whatever the system's locale; a date takes effect once it is complete.
  const dates = { onCommit: refresh, onInvalid: (message) => toast(message, 'warn'), today: currentDay };
  const from = dateField({ id: 'log-from', 'aria-label': 'いつから' }, dates);
  const to = dateField({ id: 'log-to', 'aria-label': 'いつまで' }, dates);
  const answerMode = modeFilter();
  kind.addEventListener('change', () => Promise.all([refresh(), refreshPlan()]));
  answerMode.addEventListener('change', refresh);
  const span = (iso) => { setDate(from, iso); setDate(to, iso); refresh(); };
  clear($('#view-log')).append(
    el('div', { className: 'toolbar' },
      el('label', {}, '種別 ', kind),
      el('label', {}, '期間 ', from), '〜', to,
      el('button', { type: 'button', text: '今日', on: { click: async () => span(await currentDay()) } }),
      el('button', { type: 'button', text: '期間を外す', on: { click: () => span('') } }),
      el('span', { className: 'toolbar-gap' }),
      el('button', { type: 'button', className: 'danger-text', id: 'log-clear', text: CLEAR_BUTTON, on: { click: clearLog } })),
    el('div', { className: 'log-top' },
      el('div', {},
        el('div', { id: 'log-counts', className: 'summary-counts' }),
        el('p', { id: 'log-retention', className: 'true-retention', title: RETENTION_TITLE })),
      el('figure', { className: 'chart' }, el('figcaption', { text: CHART_TITLE }), el('div', { id: 'log-chart', className: 'bars' })),
      el('div', { className: 'log-modes' }, el('label', {}, '答え方 ', answerMode), el('div', { id: 'log-modes' }))),
    el('div', { className: 'log-plan' },
      el('figure', { className: 'chart' }, el('figcaption', { text: FORECAST_TITLE }), el('div', { id: 'log-forecast', className: 'bars' })),
      el('figure', { className: 'calendar-box' }, el('figcaption', { text: CALENDAR_TITLE }),
        el('div', { className: 'calendar-row' }, el('div', { id: 'log-calendar', className: 'calendar' }), el('div', { id: 'log-streaks', className: 'streaks' })))),
    memoryFitPanel(refreshPlan),
    el('p', { id: 'log-note', className: 'muted' }),
    // The records scroll on their own; a keyboard reaches them to scroll them too.
    el('div', { className: 'table-wrap', tabIndex: 0, role: 'region', 'aria-label': RECORDS_NAME }, el('table', { className: 'words log' },
      el('thead', {}, el('tr', {}, HEAD.map((h) => el('th', { text: h })))),
      el('tbody', { id: 'log-body' }))));
}

async function refresh() {
  const kind = $('#log-kind').value;
  const result = await call('test_log', kind, dateOf($('#log-from')), dateOf($('#log-to')), ROW_LIMIT, ...modeFilterArgs($('#log-mode')));
  renderCounts(result);
  renderRetention(result);
  renderByMode($('#log-modes'), result.by_mode);
  renderChart(result.days);
  renderRows(result);
}

// The plan follows the kind, not the period: drawn on entering and when the kind changes.
async function refreshPlan() {
  const kind = $('#log-kind').value;
  const [forecast, calendar] = await Promise.all([call('review_forecast', kind), call('study_calendar', kind)]);
  renderForecast(forecast.days);
  renderCalendar(calendar);
}

// Today first (overdue cards included), then each of the next 14 days.
function renderForecast(days) {
  const chart = clear($('#log-forecast'));
  const max = Math.max(1, ...days.map((d) => d.c));
  days.forEach((day, i) => {
    chart.append(el('div', { className: `bar${i === 0 ? ' today' : ''}`, title: DAY_TITLE(day.d, day.c) },
      el('span', { className: 'bar-n', text: String(day.c) }),
      el('span', { className: 'bar-fill', style: `height:${Math.round((day.c / max) * 100)}%` }),
      el('span', { className: 'bar-d', text: i === 0 ? '今日' : day.d.slice(5) })));
  });
}

// Sunday on top; the first column starts on the weekday of the first day.
function renderCalendar(calendar) {
  const grid = clear($('#log-calendar'));
  const [y, m, d] = calendar.days[0].d.split('-').map(Number);
  const lead = new Date(Date.UTC(y, m - 1, d)).getUTCDay();
  for (let i = 0; i < lead; i += 1) grid.append(el('span', { className: 'day blank' }));
  const max = Math.max(1, ...calendar.days.map((x) => x.c));
  for (const day of calendar.days) {
    const shade = day.c ? Math.ceil((day.c / max) * SHADES) : 0;
    grid.append(el('span', { className: `day shade${shade}`, title: DAY_TITLE(day.d, day.c), dataset: { d: day.d, c: String(day.c) } }));
  }
  const [now, best] = STREAK_TEXT(calendar.current_streak, calendar.longest_streak);
  clear($('#log-streaks')).append(
    el('div', { className: 'streak current', text: now }),
    el('div', { className: 'streak longest', text: best }),
    el('div', { className: 'muted', text: TOTAL_TEXT(calendar.total) }));
}

function renderCounts(result) {
  const box = clear($('#log-counts'));
  // The four levels in their order first, then any other grade found on record.
  const names = [...result.levels, ...Object.keys(result.counts).filter((k) => !result.levels.includes(k))];
  names.forEach((name) => {
    const rank = result.levels.indexOf(name);
    box.append(el('div', { className: `summary-count lv${rank < 0 ? 'x' : rank}` },
      el('span', { className: 'n', text: String(result.counts[name] ?? 0) }), el('span', { text: name })));
  });
  box.append(el('div', { className: 'summary-count total' },
    el('span', { className: 'n', text: String(result.total) }), el('span', { text: TOTAL_TEXT(result.total) })));
}

// The share of reviews recalled in the period, per kind, beside the retention the schedule aims at.
function renderRetention(result) {
  const kinds = result.true_retention.map((k) => RETENTION_KIND(k.kind, k.share, k.reviews, k.recalled));
  $('#log-retention').textContent = `${RETENTION_LABEL} ${kinds.join('・')}${RETENTION_AIM(result.review_retention)}`;
}

// Oldest day on the left, like a calendar; bars scale to the busiest day.
function renderChart(days) {
  const chart = clear($('#log-chart'));
  if (!days.length) {
    chart.append(el('p', { className: 'muted', text: NO_DAYS }));
    return;
  }
  const max = Math.max(1, ...days.map((d) => d.c));
  for (const day of [...days].reverse()) {
    chart.append(el('div', { className: 'bar', title: `${day.d}: ${day.c} 件` },
      el('span', { className: 'bar-n', text: String(day.c) }),
      el('span', { className: 'bar-fill', style: `height:${Math.round((day.c / max) * 100)}%` }),
      el('span', { className: 'bar-d', text: day.d.slice(5) })));
  }
}

function renderRows(result) {
  const body = clear($('#log-body'));
  $('#log-note').textContent = result.total > result.rows.length ? ROWS_CUT(result.rows.length) : '';
  if (!result.rows.length) {
    body.append(el('tr', { className: 'empty' }, el('td', { colSpan: HEAD.length, text: NO_ROWS })));
    return;
  }
  const frag = document.createDocumentFragment();
  for (const r of result.rows) {
    frag.append(el('tr', {},
      el('td', { text: r.done_at }), el('td', { text: r.kind }),
      el('td', { text: r.branch_no !== 1 ? `${r.reg_no}-${r.branch_no}` : r.reg_no }),
      el('td', { lang: 'en', text: r.word }), el('td', { text: r.ja }),
      el('td', {}, resultBadge(r.result)), el('td', { text: String(r.seq) })));
  }
  body.append(frag);
}

async function clearLog() {
  const kind = $('#log-kind').value;
  const label = KIND_CHOICES.find(([v]) => v === kind)[1];
  if (!(await confirmBox(CLEAR_CONFIRM(kind ? label : CLEAR_ALL_LABEL), CLEAR_YES))) return;
  const result = await call('clear_tests', kind);
  toast(result.message);
  await Promise.all([refresh(), refreshPlan()]);
  reloadList();
}
