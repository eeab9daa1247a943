// 4択: the word and four meanings, or the meaning and four words; keys 1-4 or a click.
// The example-sentence test shows its Japanese sentence above the meaning and asks the word.
import { el } from '../../common/dom.js';
import { call } from '../api.js';
import { EN_TO_JA, JA_TO_EN } from './modes.js';

const LEAD_MEANING = '意味を 1〜4 から選んでください。';
const LEAD_WORD = '英単語を 1〜4 から選んでください。';
const KEYS = ['1', '2', '3', '4'];

// onAnswer({typed, shown, helps, expected}) is called once with the chosen option's index and text;
// the right option is named as shown, in either direction.
export async function choiceQuestion({ card, kind, direction }, onAnswer) {
  const dir = kind === '単語' ? direction : JA_TO_EN;
  const result = await call('quiz_choices', card.reg_no, card.branch_no, dir);
  if (!result.ok) return { refused: result.message };
  const english = dir === JA_TO_EN;
  const lead = english ? LEAD_WORD : LEAD_MEANING;
  let answered = false;
  const pick = (i) => {
    if (answered) return;
    answered = true;
    buttons[i].classList.add('picked');
    onAnswer({ typed: i, shown: result.options[i], helps: 0, expected: result.options[result.answer] });
  };
  const buttons = result.options.map((text, i) => el('button', {
    type: 'button', className: 'choice', on: { click: () => pick(i) },
  }, el('kbd', { text: KEYS[i] }), ' ', el('span', { lang: english ? 'en' : 'ja', text })));
  const node = el('div', { className: 'question quiz-choice' },
    kind === '例文' && card.ex_ja ? el('div', { className: 'q-sentence', text: card.ex_ja }) : null,
    el('div', { className: english ? 'q-meaning' : 'q-word', lang: english ? 'ja' : 'en', text: result.prompt }),
    !english && card.pos ? el('div', { className: 'q-pos', text: card.pos }) : null,
    el('p', { className: 'quiz-lead', text: lead }),
    el('div', { className: 'choices', role: 'group', 'aria-label': lead }, buttons));
  return {
    node,
    focus: buttons[0],
    say: `${result.prompt}。${lead}${result.options.map((t, i) => ` ${KEYS[i]} ${t}`).join('、')}`,
    keydown(event) {
      const i = KEYS.indexOf(event.key);
      if (i < 0 || i >= buttons.length) return false;
      event.preventDefault();
      pick(i);
      return true;
    },
  };
}
