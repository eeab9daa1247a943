// The typed answers: つづり (the meaning shown, the word typed), 穴埋め (the example with its
// blank, the missing form typed) and 聞き取り (the word or sentence read aloud, typed as heard).
// F1 shows the next letter and F2 reads again; either counts as help for the grade.
import { el } from '../../common/dom.js';
import { call } from '../api.js';
import { speakText } from '../speech.js';
import { SPELL, CLOZE, LISTEN } from './modes.js';

const FIELD_LABEL = '答え';
const LEAD = {
  [SPELL]: '英単語を書いて Enter。',
  [CLOZE]: '空所に入る形を、文の中のとおりに書いて Enter。',
  [LISTEN]: '聞こえた英語を書いて Enter。',
};
const HINT_KEY = 'F1';
const REPLAY_KEY = 'F2';
const HINT_BUTTON = `ヒント（${HINT_KEY}）`;
const REPLAY_BUTTON = `もう一度聞く（${REPLAY_KEY}）`;
const HINT_TEXT = (shown, rest) => `ヒント: ${shown}${'_'.repeat(rest)}`;
const REPLAYS = (n) => `聞き直し ${n} 回`;
const LISTEN_WORD = '単語を読み上げます。';
const LISTEN_SENTENCE = '例文を読み上げます。';
const NO_SPEECH = 'この環境では読み上げが使えません。F2 で読み直しを試せます。';
const BLANK = '____';

// onAnswer({typed, shown, helps}) is called once, when the learner checks the answer with Enter.
export async function typedQuestion({ card, kind, mode }, onAnswer) {
  let prompt;
  let expected = card.word;
  if (mode === CLOZE) {
    const cloze = await call('quiz_cloze', card.reg_no, card.branch_no);
    if (!cloze.ok) return { refused: cloze.message };
    expected = cloze.expected;
    prompt = clozePrompt(cloze);
  } else if (mode === SPELL) {
    prompt = el('div', { className: 'question' },
      kind === '例文' && card.ex_ja ? el('div', { className: 'q-sentence', text: card.ex_ja }) : null,
      el('div', { className: 'q-meaning', text: card.ja }),
      card.pos ? el('div', { className: 'q-pos', text: card.pos }) : null);
  } else {
    expected = kind === '例文' ? card.ex_en : card.word;
    prompt = el('div', { className: 'question' },
      el('div', { className: 'q-listen', text: kind === '例文' ? LISTEN_SENTENCE : LISTEN_WORD }));
  }

  const field = el('input', {
    type: 'text', className: 'quiz-input', lang: 'en', 'aria-label': FIELD_LABEL, autocomplete: 'off',
    autocapitalize: 'off', spellcheck: 'false',
  });
  const status = el('p', { className: 'quiz-help muted', role: 'status' });
  let helps = 0;
  let answered = false;

  const hint = () => {
    // The next letter after what is typed right so far, at least one more than last time.
    const typed = field.value;
    let right = 0;
    while (right < typed.length && right < expected.length && typed[right].toLowerCase() === expected[right].toLowerCase()) right += 1;
    const shownNow = Math.min(expected.length, Math.max(right + 1, helps + 1));
    helps += 1;
    status.textContent = HINT_TEXT(expected.slice(0, shownNow), expected.length - shownNow);
    field.focus();
  };
  const speak = () => speakText(expected);
  const replay = () => {
    helps += 1;
    const spoken = speak();
    status.textContent = spoken ? REPLAYS(helps) : `${NO_SPEECH}　${REPLAYS(helps)}`;
    field.focus();
  };
  const check = () => {
    if (answered) return;
    answered = true;
    field.readOnly = true;
    // Reading again after the check stays possible; a hint would only spoil nothing now.
    if (mode !== LISTEN) helpButton.disabled = true;
    onAnswer({ typed: field.value, shown: field.value, helps });
  };

  const helpButton = mode === LISTEN
    ? el('button', { type: 'button', className: 'replay', text: REPLAY_BUTTON, on: { click: replay } })
    : el('button', { type: 'button', className: 'hint-key', text: HINT_BUTTON, on: { click: hint } });
  const node = el('div', { className: 'quiz-typed' },
    prompt,
    el('p', { className: 'quiz-lead', text: LEAD[mode] }),
    el('div', { className: 'quiz-answer-row' }, field, helpButton),
    status);
  if (mode === LISTEN && !speak()) status.textContent = NO_SPEECH;

  return {
    node,
    focus: field,
    say: mode === LISTEN ? LEAD[mode] : `${prompt.textContent}。${LEAD[mode]}`,
    helps: () => helps,
    keydown(event) {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        check();
        return true;
      }
      if (event.key === HINT_KEY && mode !== LISTEN) {
        event.preventDefault();
        hint();
        return true;
      }
      if (event.key === REPLAY_KEY && mode === LISTEN) {
        event.preventDefault();
        replay();
        return true;
      }
      return false;
    },
  };
}

// The sentence with its blank as a marked gap, and the translation below it.
function clozePrompt(cloze) {
  const parts = cloze.sentence.split(BLANK);
  const sentence = el('div', { className: 'q-sentence', lang: 'en' });
  parts.forEach((part, i) => {
    if (i > 0) sentence.append(el('span', { className: 'blank', 'aria-label': '空所', text: '＿＿＿' }));
    sentence.append(part);
  });
  return el('div', { className: 'question' },
    sentence,
    cloze.translation ? el('div', { className: 'q-translation', text: cloze.translation }) : null);
}
