// The help's account of the answer modes: which memory level the program proposes when,
// and the keys, in the learner's words.
import { el } from '../../common/dom.js';

const TITLE = '答え方と採点';
const LEAD = '「自分で採点」のほかの答え方（4択・つづり・穴埋め・聞き取り）では、答えを見てプログラムが記憶レベルを提案します。'
  + '提案は 1〜4 のキーで変えられ、Enter で決まります。記録と復習の予定は、決めたレベルで付きます。';
const GRADING_HEAD = ['答えは', '提案される記憶レベル'];
const GRADING = [
  ['1 回目で正解（ヒントも聞き直しも使わずに）', '覚えていた'],
  ['ヒントを見て正解、聞き直して正解、または 5 文字以上の単語で 1 文字だけちがう', '思い出した'],
  ['まちがい。その単語をこの種類のテストで出すのがはじめて', '初めて出会った'],
  ['まちがい', '忘れてた'],
];
const KEYS_HEAD = ['キー', 'すること'];
const KEYS = [
  ['1〜4', '4択の答えを選ぶ／答え合わせのあとで記憶レベルを変える'],
  ['Enter', '書いた答えを答え合わせする／記憶レベルを決めて次へ'],
  ['F1', 'ヒント: 次の 1 文字を見る（つづり・穴埋め）'],
  ['F2', 'もう一度聞く（聞き取り）'],
  ['Z', 'ひとつ前の記録を取り消す'],
  ['Esc', 'テストをやめる'],
];
const NOTE = '入力は大文字・小文字、全角・半角、まっすぐな・曲がったアポストロフィ、前後の空白を区別しません。'
  + '例文は単語ごとに比べ、句読点は見ません。';

function table(head, rows) {
  return el('table', { className: 'kv grading' },
    el('thead', {}, el('tr', {}, head.map((h) => el('th', { text: h })))),
    el('tbody', {}, rows.map(([a, b]) => el('tr', {}, el('td', { text: a }), el('td', { text: b })))));
}

export function gradingHelp() {
  return el('section', { className: 'grading-help', id: 'help-grading' },
    el('h2', { text: TITLE }),
    el('p', { text: LEAD }),
    table(GRADING_HEAD, GRADING),
    el('p', { className: 'muted', text: NOTE }),
    table(KEYS_HEAD, KEYS));
}
