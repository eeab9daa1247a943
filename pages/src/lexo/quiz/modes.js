// The ways of answering a test: self-grading (the default) and the four the program grades.
// A value the page does not know, or one the test kind cannot use, falls back to self-grading.
export const SELF = '';
export const CHOICE = '4択';
export const SPELL = 'つづり';
export const CLOZE = '穴埋め';
export const LISTEN = '聞き取り';

export const EN_TO_JA = '英→和';
export const JA_TO_EN = '和→英';

const LABELS = new Map([
  [SELF, '自分で採点'],
  [CHOICE, '4択'],
  [SPELL, 'つづり'],
  [CLOZE, '穴埋め'],
  [LISTEN, '聞き取り'],
]);

// 穴埋め needs the example sentence, so only the example-sentence test offers it.
const BY_KIND = {
  単語: [SELF, CHOICE, SPELL, LISTEN],
  例文: [SELF, CHOICE, SPELL, CLOZE, LISTEN],
};

export function modeLabel(mode) {
  return LABELS.get(mode) ?? mode;
}

export function modesOf(kind) {
  return BY_KIND[kind] || [SELF];
}

export function normalMode(kind, mode) {
  return modesOf(kind).includes(mode) ? mode : SELF;
}

// Every mode with its label, self-grading first, for lists that show them all.
export function allModes() {
  return [...LABELS.entries()];
}
