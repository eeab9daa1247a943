// What the start-up data says, shared by every mode.
export const store = {
  app: '',
  version: '',
  levels: [],
  today: '',
  levelMin: 1,
  levelMax: 20,
  testPref: {},
  cfg: {},
  newPerDay: 20,
  sheetHides: '意味',
};

export function levelChoices(allLabel) {
  const pairs = [['', allLabel]];
  for (let n = store.levelMin; n <= store.levelMax; n++) pairs.push([String(n), String(n)]);
  pairs.push(['未設定', '未設定']);
  return pairs;
}
