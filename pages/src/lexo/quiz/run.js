// One card of a test answered in a mode the program grades: the question, the check with the
// proposed grade, then the final grade (1-4 change it, Enter accepts) handed back to the test.
// The test screen calls showQuizCard for each card and quizKeydown for the keys.
import { $, el, clear } from '../../common/dom.js';
import { call } from '../api.js';
import { store } from '../store.js';
import { toast } from '../ui.js';
import { stopSpeech } from '../speech.js';
import { CHOICE, JA_TO_EN } from './modes.js';
import { choiceQuestion } from './choice.js';
import { typedQuestion } from './typed.js';
import { checkView, checkSaid } from './check.js';
import { announce } from '../../common/announce.js';

const UNDO = 'ひとつ戻す（Z）';
const STOP = 'やめる（Esc）';
const SKIP = 'この単語をとばす';
const ACCEPT = '決めて次へ（Enter）';
const QUESTION_SAID = (pos, total, text) => `${pos} / ${total} 問目。${text}`;

// step: 'ask' while the question waits, 'check' once graded, 'busy' while the program works.
const q = { ctx: null, step: 'busy', question: null, chosen: 0, english: false };

export function quizActive() {
  return q.ctx !== null && !$('#test-run').hidden;
}

// ctx: {card, kind, mode, direction, pos, total, meta, canUndo, grade(i), undo(), stop(), skip()}
export async function showQuizCard(ctx) {
  q.ctx = ctx;
  q.step = 'busy';
  q.question = null;
  stopSpeech();
  const ask = el('div', { className: 'quiz-ask' });
  const checked = el('div', { className: 'quiz-check', hidden: true });
  const grades = el('div', { className: 'grades', hidden: true });
  clear($('#test-run')).append(
    el('div', { className: 'progress' },
      el('span', { className: 'progress-text', text: `${ctx.pos + 1} / ${ctx.total}` }),
      el('progress', { max: ctx.total, value: ctx.pos })),
    el('div', { className: 'test-card quiz-card', tabIndex: -1 }, ctx.meta, ask, checked),
    grades,
    el('div', { className: 'run-actions' },
      el('button', { type: 'button', className: 'undo', text: UNDO, disabled: !ctx.canUndo, on: { click: ctx.undo } }),
      el('button', { type: 'button', text: STOP, on: { click: ctx.stop } })));

  const onAnswer = (answer) => checkAnswer(ctx, answer);
  const build = ctx.mode === CHOICE ? choiceQuestion : typedQuestion;
  const question = await build(ctx, onAnswer);
  if (q.ctx !== ctx) return;
  if (question.refused) {
    // A card the mode cannot ask (too few cards for choices, no blank to make) is passed over.
    ask.append(el('p', { className: 'warn', text: question.refused }),
      el('button', { type: 'button', className: 'skip', text: SKIP, on: { click: ctx.skip } }));
    $('#test-run .skip').focus();
    announce(question.refused);
    toast(question.refused, 'warn');
    return;
  }
  q.question = question;
  q.english = ctx.mode !== CHOICE || (ctx.kind === '例文' || ctx.direction === JA_TO_EN);
  q.step = 'ask';
  ask.append(question.node);
  question.focus.focus();
  announce(QUESTION_SAID(ctx.pos + 1, ctx.total, question.say));
}

async function checkAnswer(ctx, answer) {
  if (q.ctx !== ctx || q.step !== 'ask') return;
  q.step = 'busy';
  const c = ctx.card;
  const result = await call('quiz_grade', c.reg_no, c.branch_no, ctx.kind, ctx.mode, answer.typed, answer.helps);
  if (q.ctx !== ctx) return;
  if (!result.ok) {
    toast(result.message, 'warn');
    q.step = 'ask';
    return;
  }
  q.chosen = Math.max(0, store.levels.indexOf(result.grade));
  q.step = 'check';
  const box = $('#test-run .quiz-check');
  box.append(checkView(result, answer, q.english));
  box.hidden = false;
  const grades = $('#test-run .grades');
  grades.append(...store.levels.map((name, i) => el('button', {
    type: 'button', className: `grade lv${i}`, dataset: { grade: String(i) }, on: { click: () => accept(ctx, i) },
  }, el('kbd', { text: String(i + 1) }), ` ${name}`)),
  el('button', { type: 'button', className: 'accept primary', text: ACCEPT, on: { click: () => accept(ctx, q.chosen) } }));
  grades.hidden = false;
  markChosen();
  $('#test-run .test-card').focus();
  announce(checkSaid(result, answer));
}

function markChosen() {
  for (const button of document.querySelectorAll('#test-run .grades .grade')) {
    const on = Number(button.dataset.grade) === q.chosen;
    button.classList.toggle('chosen', on);
    button.setAttribute('aria-pressed', String(on));
  }
}

async function accept(ctx, i) {
  if (q.ctx !== ctx || q.step !== 'check') return;
  q.step = 'busy';
  try {
    await ctx.grade(i);
  } finally {
    // Still on this card: the grade was refused, so it can be given again.
    if (q.ctx === ctx && q.step === 'busy') q.step = 'check';
  }
}

// The keys of a quiz card. Returns false only for what the test screen itself handles
// (Z and Backspace take back the last grade), so its self-grading keys never act here.
export function quizKeydown(event) {
  if (event.ctrlKey || event.altKey || event.metaKey) return true;
  if (event.key === 'Escape') {
    event.preventDefault();
    q.ctx.stop();
    return true;
  }
  if (q.step === 'ask' && q.question.keydown(event)) return true;
  if (q.step === 'check') {
    const i = ['1', '2', '3', '4'].indexOf(event.key);
    if (i >= 0) {
      event.preventDefault();
      q.chosen = i;
      markChosen();
      return true;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      accept(q.ctx, q.chosen);
      return true;
    }
  }
  return !['z', 'Z', 'Backspace'].includes(event.key);
}
