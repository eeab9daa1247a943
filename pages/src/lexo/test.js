// ④単語テスト and ⑤例文テスト: conditions, one card at a time, grades with keys 1-4 (each
// showing when the card would come back), taking back the last grade, and a summary with a
// retry of what was not remembered. The day's session asks missed cards again before it ends.
import { $, el, clear, options } from '../common/dom.js';
import { call } from './api.js';
import { store, levelChoices } from './store.js';
import { goTo, registerMode, typingTarget } from './router.js';
import { toast } from './ui.js';
import { speakText, stopSpeech, speakAuto, speechControls } from './speech.js';
import { reload as reloadList } from './list.js';
import { announce } from '../common/announce.js';
import { SessionQueue } from './relearn.js';
import { START as TODAY_START, NONE as TODAY_NONE, planOf, refreshToday, onNewDay } from './today.js';
import { answerFields, currentAnswer, rememberAnswer } from './quiz/setup.js';
import { showQuizCard, quizActive, quizKeydown } from './quiz/run.js';
import { CARD_NAME, progressRow, gradeButtons, showGradeHints } from './run_card.js';

const KINDS = {
  wordtest: {
    kind: '単語',
    title: '④単語テスト',
    lead: '英単語を見て、意味を思い出します。',
    empty: '条件に合う単語がありません。',
  },
  extest: {
    kind: '例文',
    title: '⑤例文テスト',
    lead: '日本語の例文を見て、英文を思い出します。例文のない単語は出ません。',
    empty: '条件に合う例文のある単語がありません。',
  },
};
const ORDERS = ['登録No順', 'ランダム', '忘れそうな順'];
const PICKS = ['ぜんぶ', '覚えていた以外', 'まだ出していない', '復習', '苦手'];
const REVIEW_START = (n) => `今日の復習 ${n} 語をはじめる`;
const REVIEW_NONE = '今日の復習はありません。';
const REVIEW_LEAD = (n) => `今日が復習の日の単語: ${n} 語（忘れそうな順に、ぜんぶ出します）`;
const LEVEL_ALL = '全部';
const COUNT_HINT = (n) => `空なら ${n} 問。0 にすると対象の単語をぜんぶ出します。`;
const LEADIN_HINT = (s) => `答えは ${s} 秒たつと自動で出ます（助走）。すぐ見るときは Space か Enter。`;
const START = 'はじめる';
const REVEAL = '答えを見る（Space）';
const UNDO = 'ひとつ戻す（Z）';
const STOP = 'やめる';
const SPEAK = '▶ 読む';
const LAST_TEXT = (r, at) => `前回: ${r}（${at}）`;
const FIRST_TIME = 'はじめて出る単語です';
const SUMMARY_TITLE = (n) => `おつかれさまでした。${n} 問に答えました。`;
const RETRY = (n) => `覚えていた以外をもう一度（${n} 問）`;
const BACK_TO_SETUP = '条件に戻る';
const NONE_ANSWERED = 'まだひとつも答えていません。';
const SAY_QUESTION = (n, total) => `問題 ${n} / ${total}: `;
const SAY_ANSWER = '答え: ';
const TODAY_TITLE = '今日の学習';
const TODAY_LEAD = (p) => `復習 ${p.due} 語のあと、新しい単語 ${p.new_left} 語（覚え直し ${p.relearning} 語）。忘れた単語はこの中でもう一度出ます。`;
const CUSTOM_TITLE = '条件を決めてテストする';
const MISSED_TITLE = '覚え直した単語';
const NEXT_REVIEW = (due) => (due ? `次の復習 ${due.slice(0, 10).replaceAll('-', '/')}` : '');
const DAILY_ORDER = ['忘れそうな順', '復習'];
const NEW_PICK = ['登録No順', '新しい単語'];

const prefs = {};
const run = { mode: null, kind: '', answer: '', direction: '', queue: null, revealed: false, busy: false, timer: 0 };

export function initTest() {
  for (const mode of Object.keys(KINDS)) {
    const kind = KINDS[mode].kind;
    prefs[kind] = { order: ORDERS[0], pick: PICKS[0], count: '', level: '', ...(store.testPref[kind] || {}) };
    rememberAnswer(kind, prefs[kind].mode);
    registerMode(mode, { view: 'view-test', enter, leave, keydown });
  }
  // The set-up's counts are today's; a new day draws them again.
  onNewDay(() => {
    if (!$('#view-test').hidden && !$('#test-setup').hidden) renderSetup();
  });
}

// arg: { rows } to run a session at once (the day's session from the strip).
function enter(mode, arg) {
  if (arg && arg.rows) {
    run.mode = mode;
    run.kind = KINDS[mode].kind;
    begin(arg.rows, true);
    return;
  }
  if (run.mode === mode && run.queue && !run.queue.done()) {
    showPane('run');
    showCard();
    return;
  }
  run.mode = mode;
  run.kind = KINDS[mode].kind;
  run.queue = null;
  renderSetup();
}

// The day's session of one kind: the reviews due, the faintest first, then today's new words
// in registration order; missed cards come back before it ends.
export async function startDaily(kind) {
  const [reviews, fresh] = await Promise.all([
    call('test_start', kind, ...DAILY_ORDER, 0, '', ...modeArg(currentAnswer(kind).mode)),
    call('test_start', kind, ...NEW_PICK, 0, '', ...modeArg(currentAnswer(kind).mode))]);
  const seen = new Set(reviews.rows.map((r) => r.id));
  const rows = [...reviews.rows, ...fresh.rows.filter((r) => !seen.has(r.id))];
  if (!rows.length) {
    toast(TODAY_NONE, 'warn');
    return;
  }
  await goTo(kind === KINDS.extest.kind ? 'extest' : 'wordtest', { rows });
}

function leave() {
  clearTimeout(run.timer);
  stopSpeech();
}

function showPane(name) {
  $('#test-setup').hidden = name !== 'setup';
  $('#test-run').hidden = name !== 'run';
  $('#test-summary').hidden = name !== 'summary';
}

async function renderSetup() {
  showPane('setup');
  const kind = run.kind;
  const info = KINDS[run.mode];
  const p = prefs[run.kind];
  const order = options(el('select', { name: 'order' }), ORDERS.map((o) => [o, o]), p.order);
  const pick = options(el('select', { name: 'pick' }), PICKS.map((o) => [o, o]), p.pick);
  const level = options(el('select', { name: 'level' }), levelChoices(LEVEL_ALL), p.level);
  const count = el('input', { name: 'count', value: p.count, inputmode: 'numeric', placeholder: String(store.cfg.test_count), autocomplete: 'off', className: 'count-input' });
  const start = el('button', { type: 'submit', className: 'big', text: START });
  const leadin = Number(store.cfg.speak_leadin) || 0;
  const answer = answerFields(run.kind);
  const form = el('form', { className: 'setup-form', on: { submit: (e) => { e.preventDefault(); startTest(form); } } },
    el('h3', { text: CUSTOM_TITLE }),
    el('p', { className: 'lead', text: info.lead }),
    el('div', { className: 'setup-grid' },
      el('label', {}, '出題順', order),
      el('label', {}, '対象', pick),
      el('label', {}, '問題数', count),
      el('label', {}, 'レベル', level)),
    el('p', { className: 'muted', text: COUNT_HINT(store.cfg.test_count) }),
    answer.node,
    speechControls(),
    leadin > 0 ? el('p', { className: 'muted', text: LEADIN_HINT(leadin) }) : null,
    el('div', { className: 'setup-actions' }, start));
  const daily = el('section', { className: 'daily-choice', role: 'region', 'aria-labelledby': 'daily-title' });
  const today = el('div', { className: 'review-today' });
  clear($('#test-setup')).append(el('h2', { text: info.title }), daily, today, form);
  answer.watch(form);
  const [forecast] = await Promise.all([call('review_forecast', kind), refreshToday()]);
  if (kind !== run.kind || !daily.isConnected) return;
  renderReviewToday(today, forecast.today);
  renderDaily(daily, planOf(kind));
  // The first choice takes the focus, unless the learner is already filling in the form.
  if (form.contains(document.activeElement)) return;
  (daily.querySelector('.daily-start') || today.querySelector('.review-start') || start).focus();
}

// The first choice: the day's session of this kind.
function renderDaily(box, plan) {
  const idle = !plan.due && !plan.new_left && !plan.relearning;
  clear(box).append(
    el('h3', { id: 'daily-title', text: TODAY_TITLE }),
    el('p', { className: 'review-lead', text: idle ? TODAY_NONE : TODAY_LEAD(plan) }));
  if (idle) return;
  const start = el('button', { type: 'button', className: 'primary big daily-start', text: TODAY_START, on: { click: () => startDaily(run.kind) } });
  box.append(start);
}

// One button for the day's reviews: due cards of every level, the faintest first, all of them.
function renderReviewToday(box, n) {
  if (!n) {
    clear(box).append(el('p', { className: 'muted', text: REVIEW_NONE }));
    return;
  }
  clear(box).append(
    el('p', { className: 'review-lead', text: REVIEW_LEAD(n) }),
    el('button', { type: 'button', className: 'review-start big', text: REVIEW_START(n), on: { click: startReview } }));
}

async function startReview() {
  const result = await call('test_start', run.kind, '忘れそうな順', '復習', 0, '', ...modeArg(currentAnswer(run.kind).mode));
  if (!result.rows.length) {
    toast(REVIEW_NONE, 'warn');
    return;
  }
  begin(result.rows, true);
}

async function startTest(form) {
  const f = form.elements;
  const cond = { order: f.order.value, pick: f.pick.value, count: f.count.value.trim(), level: f.level.value, mode: currentAnswer(run.kind).mode };
  prefs[run.kind] = cond;
  await call('save_test_pref', run.kind, cond.order, cond.pick, cond.count, cond.level, ...modeArg(cond.mode));
  const result = await call('test_start', run.kind, cond.order, cond.pick, cond.count, cond.level, ...modeArg(cond.mode));
  if (!result.rows.length) {
    toast(KINDS[run.mode].empty, 'warn');
    return;
  }
  begin(result.rows, false);
}

// Self-graded sessions call the program exactly as they always did: the mode is the last argument.
function modeArg(mode) {
  return mode ? [mode] : [];
}

// relearn: cards graded 忘れてた or 初めて出会った come back later in this session.
function begin(rows, relearn) {
  ({ mode: run.answer, direction: run.direction } = currentAnswer(run.kind));
  run.queue = new SessionQueue(rows, relearn);
  showPane('run');
  showCard();
}

function card() {
  return run.queue.current();
}

function isMiss(result) {
  return result === store.levels[2] || result === store.levels[3];
}

function isWordTest() {
  return run.kind === '単語';
}

function showCard() {
  clearTimeout(run.timer);
  run.revealed = false;
  const c = card();
  const total = run.queue.total;
  if (run.answer) {
    showQuizCard({
      card: c, kind: run.kind, mode: run.answer, direction: run.direction, pos: run.queue.pos, total, meta: cardMeta(c),
      canUndo: run.queue.answers.length > 0, grade, undo, stop: finish, skip,
    });
    return;
  }
  const question = isWordTest()
    ? el('div', { className: 'question' },
      el('div', { className: 'q-word', lang: 'en', text: c.word }),
      c.pos ? el('div', { className: 'q-pos', text: c.pos }) : null)
    : el('div', { className: 'question' }, el('div', { className: 'q-sentence', text: c.ex_ja || c.ex_en }));
  const answer = isWordTest()
    ? el('div', { className: 'answer', hidden: true },
      el('div', { className: 'a-main', text: c.ja }),
      c.en ? el('div', { className: 'a-sub', lang: 'en', text: c.en }) : null,
      c.ex_en ? el('div', { className: 'a-ex', lang: 'en', text: c.ex_en }) : null,
      c.ex_ja ? el('div', { className: 'a-ex', text: c.ex_ja }) : null)
    : el('div', { className: 'answer', hidden: true },
      el('div', { className: 'a-main', lang: 'en', text: c.ex_en }),
      el('div', { className: 'a-sub' }, el('span', { lang: 'en', text: c.word }), c.ja ? `　${c.ja}` : ''));
  const grades = el('div', { className: 'grades' }, gradeButtons(grade));
  const leadin = Number(store.cfg.speak_leadin) || 0;
  clear($('#test-run')).append(
    progressRow(run.queue.pos, total),
    el('div', { className: 'test-card', tabIndex: -1, role: 'group', 'aria-label': CARD_NAME(run.queue.pos + 1, total) },
      cardMeta(c),
      question,
      leadin > 0 ? el('div', { className: 'leadin' }, el('div', { className: 'leadin-bar', style: `animation-duration:${leadin}s` })) : null,
      answer,
      el('div', { className: 'card-actions' },
        el('button', { type: 'button', className: 'reveal primary', text: REVEAL, on: { click: reveal } }),
        el('button', { type: 'button', text: SPEAK, on: { click: () => speakQuestion(true) } }))),
    grades,
    el('div', { className: 'run-actions' },
      el('button', { type: 'button', className: 'undo', text: UNDO, disabled: run.queue.answers.length === 0, on: { click: undo } }),
      el('button', { type: 'button', text: STOP, on: { click: finish } })));
  // The card, not 答えを見る, takes the focus, and the question is said, so a screen reader
  // reads the word itself; Space and Enter still show the answer from there.
  $('#test-run .test-card').focus();
  announce(SAY_QUESTION(run.queue.pos + 1, total), isWordTest() ? el('span', { lang: 'en', text: c.word }) : c.ex_ja || c.ex_en);
  if (leadin > 0) run.timer = setTimeout(reveal, leadin * 1000);
  if (speakAuto()) speakQuestion(false);
  showGradeHints(c, run.kind);
}

function cardMeta(c) {
  return el('div', { className: 'card-meta' },
    el('span', { text: `${c.reg_no}${c.level ? `　レベル ${c.level}` : ''}` }),
    el('span', { text: c.last_result ? LAST_TEXT(c.last_result, c.last_at) : FIRST_TIME }));
}

// A card its answer mode cannot ask goes by ungraded.
function skip() {
  run.queue.pos += 1;
  if (run.queue.done()) finish();
  else showCard();
}

// The question is read in its own language; the English answer once it is shown.
function speakQuestion(byUser) {
  const c = card();
  if (isWordTest()) speakText(c.word);
  else if (run.revealed) speakText(c.ex_en);
  else if (!speakText(c.ex_ja, 'ja-JP') && byUser) toast('日本語の読み上げの声がありません', 'warn');
}

function reveal() {
  if (run.revealed || $('#test-run').hidden) return;
  clearTimeout(run.timer);
  run.revealed = true;
  $('#test-run .answer').hidden = false;
  $('#test-run .reveal').hidden = true;
  const bar = $('#test-run .leadin');
  if (bar) bar.hidden = true;
  if (!isWordTest() && speakAuto()) speakText(card().ex_en);
  $('#test-run .test-card').focus();
  const c = card();
  const word = el('span', { lang: 'en', text: c.word });
  if (isWordTest()) announce(SAY_ANSWER, word, `、${c.ja}`);
  else announce(SAY_ANSWER, el('span', { lang: 'en', text: c.ex_en }), '（', word, `、${c.ja}）`);
}

async function grade(i) {
  if (run.busy || !run.queue || run.queue.done()) return;
  run.busy = true;
  const c = card();
  try {
    const result = await call('test_answer', c.reg_no, c.branch_no, run.kind, store.levels[i], ...modeArg(run.answer));
    if (!result.ok) {
      toast(result.message, 'warn');
      return;
    }
    run.queue.answer(result.result, isMiss(result.result), result.uid);
    if (run.queue.done()) finish();
    else showCard();
  } finally {
    run.busy = false;
  }
}

async function undo() {
  if (run.busy || !run.queue || !run.queue.answers.length) return;
  run.busy = true;
  // The record this very answer made, not whatever is newest on file for the card: another
  // machine's answers arrive by sync in between.
  const { card: c, uid } = run.queue.answers[run.queue.answers.length - 1];
  try {
    const result = await call('test_undo', c.reg_no, c.branch_no, run.kind, uid ?? '');
    toast(result.message, result.ok ? 'info' : 'warn');
    run.queue.undo();
    showPane('run');
    showCard();
  } finally {
    run.busy = false;
  }
}

function finish() {
  clearTimeout(run.timer);
  stopSpeech();
  showPane('summary');
  const answers = run.queue.answers;
  const counts = store.levels.map((name) => answers.filter((g) => g.result === name).length);
  // Each card once, by the grade it got last in this session.
  const lastGrade = new Map(answers.map((g) => [g.card.id, g]));
  const retry = [...lastGrade.values()].filter((g) => g.result !== store.levels[0]).map((g) => g.card);
  const box = clear($('#test-summary'));
  box.append(el('h2', { text: answers.length ? SUMMARY_TITLE(answers.length) : NONE_ANSWERED }));
  box.append(el('div', { className: 'summary-counts' }, store.levels.map((name, i) =>
    el('div', { className: `summary-count lv${i}` }, el('span', { className: 'n', text: String(counts[i]) }), el('span', { text: name })))));
  const missed = el('section', { className: 'summary-missed', hidden: true });
  const list = el('ol', { className: 'summary-list' }, answers.map((g) => {
    const c = g.card;
    return el('li', {}, el('span', { lang: 'en', text: isWordTest() ? c.word : c.ex_en }), '　', el('span', { className: 'muted', text: g.result }));
  }));
  const actions = el('div', { className: 'setup-actions' });
  if (retry.length) {
    actions.append(el('button', { type: 'button', className: 'primary retry', text: RETRY(retry.length), on: { click: () => begin(retry, run.queue.relearn) } }));
  }
  actions.append(el('button', { type: 'button', className: 'back', text: BACK_TO_SETUP, on: { click: () => { run.queue = null; renderSetup(); } } }));
  if (answers.length) {
    actions.append(el('button', { type: 'button', className: 'undo', text: UNDO, on: { click: undo } }));
  }
  box.append(missed, list, actions);
  (box.querySelector('.retry') || box.querySelector('.back')).focus();
  showMissed(missed, run.queue.missed(isMiss));
  reloadList();
  refreshToday();
}

// The cards not known at first, with their meanings and the day each is due next.
async function showMissed(box, cards) {
  if (!cards.length) return;
  const kind = run.kind;
  const details = await Promise.all(cards.map((c) => call('word_detail', c.id)));
  const dueKey = kind === KINDS.wordtest.kind ? 'due_word' : 'due_ex';
  clear(box).append(el('h3', { text: MISSED_TITLE }), el('ul', { className: 'missed-list' }, cards.map((c, i) => {
    const d = details[i].ok ? details[i].row : null;
    return el('li', {},
      el('span', { className: 'missed-word', lang: 'en', text: c.word }), '　',
      el('span', { className: 'missed-ja', text: c.ja }), '　',
      el('span', { className: 'muted missed-next', text: d ? NEXT_REVIEW(d[dueKey]) : '' }));
  })));
  box.hidden = false;
}

function keydown(event) {
  if (run.answer && quizActive() && quizKeydown(event)) return;
  if (typingTarget(event) || event.ctrlKey || event.altKey || event.metaKey) return;
  const running = !$('#test-run').hidden;
  const summary = !$('#test-summary').hidden;
  if (running && ['1', '2', '3', '4'].includes(event.key)) {
    event.preventDefault();
    grade(Number(event.key) - 1);
  } else if (running && (event.key === ' ' || event.key === 'Enter') && !run.revealed) {
    event.preventDefault();
    reveal();
  } else if ((running || summary) && (event.key === 'z' || event.key === 'Z' || event.key === 'Backspace')) {
    event.preventDefault();
    undo();
  } else if (running && event.key === 'Escape') {
    event.preventDefault();
    finish();
  }
}
