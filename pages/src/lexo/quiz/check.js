// The checked answer: right or not, the right answer, the typed one with its wrong parts
// marked (a chosen option is marked whole), and the proposed grade. Everything from data
// arrives as text nodes.
import { el } from '../../common/dom.js';

const RIGHT = '正解';
const WRONG = 'ちがいます';
const EXPECTED = '正しい答え: ';
const TYPED = 'あなたの答え: ';
const EMPTY = '（空欄）';
const PROPOSED = (grade) => `提案: ${grade}`;
const HOW = '1〜4 で変えられます。Enter で決めて次へ。';
const HELPED = (n) => `ヒント・聞き直し ${n} 回`;

// answer: what the question handed over ({shown, helps, expected when the page knows it better}).
export function checkView(result, answer, english) {
  const typed = el('span', { className: 'marks', lang: english ? 'en' : 'ja' });
  const marks = answer.expected === undefined && Array.isArray(result.marks) ? result.marks : [{ text: answer.shown, wrong: !result.correct }];
  for (const m of marks) typed.append(m.wrong ? el('mark', { text: m.text }) : el('span', { text: m.text }));
  if (!typed.textContent) typed.append(el('span', { className: 'muted', text: EMPTY }));
  return el('div', { className: `quiz-result ${result.correct ? 'right' : 'wrong'}` },
    el('p', { className: 'verdict', text: result.correct ? RIGHT : WRONG }),
    el('p', { className: 'expected' }, EXPECTED, el('span', { lang: english ? 'en' : 'ja', text: answer.expected ?? result.expected })),
    el('p', { className: 'typed' }, TYPED, typed),
    answer.helps ? el('p', { className: 'muted', text: HELPED(answer.helps) }) : null,
    el('p', { className: 'proposed' }, el('strong', { text: PROPOSED(result.grade) }), `　${HOW}`));
}

// What a screen reader hears once the answer is checked.
export function checkSaid(result, answer) {
  return `${result.correct ? RIGHT : WRONG}。${EXPECTED}${answer.expected ?? result.expected}。${PROPOSED(result.grade)}。${HOW}`;
}
