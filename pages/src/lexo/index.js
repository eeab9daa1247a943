import { waitForBridge, errorText } from '../common/bridge.js';
import { $ } from '../common/dom.js';
import { setApi, call } from './api.js';
import { store } from './store.js';
import { initRouter, goTo } from './router.js';
import { showError } from './ui.js';
import { timing } from './timing.js';
import { initSpeech } from './speech.js';
import { initEditor } from './editor.js';
import { initList } from './list.js';
import { initDetail } from './detail.js';
import { initTest } from './test.js';
import { initTestLog } from './testlog.js';
import { initCsv } from './csv.js';
import { initHelp } from './help.js';
import { initZoom } from './zoom.js';
import { initToday, refreshToday } from './today.js';
import { initSync } from './sync.js';

const START_FAILED = '起動に失敗しました: ';

function applyBootstrap(boot) {
  store.app = boot.app;
  store.version = boot.version;
  store.levels = boot.levels;
  store.today = boot.today;
  store.levelMin = boot.level_min;
  store.levelMax = boot.level_max;
  store.testPref = boot.test_pref || {};
  store.cfg = boot.cfg || {};
  store.newPerDay = boot.new_per_day;
  store.sheetHides = boot.sheet_hides;
  $('#app-title').textContent = boot.app;
  $('#app-version').textContent = `v${boot.version}`;
  document.title = boot.app;
}

async function start() {
  try {
    setApi(await waitForBridge());
    applyBootstrap(await call('bootstrap'));
    initSpeech();
    initEditor();
    initList();
    initDetail();
    initTest();
    initTestLog();
    initCsv();
    initHelp();
    initToday();
    initSync();
    initRouter();
    initZoom();
    $('#app-loading').hidden = true;
    // Today's counts ask first, and the list's first piece only once they are drawn: the
    // program answers calls side by side, and the list's rows would share the cores and the
    // page's thread with the counts the learner acts on.
    const counts = refreshToday({ focus: true });
    await Promise.all([counts, goTo('study', counts.catch(() => {}))]);
    timing.firstPaint();
  } catch (err) {
    $('#app-loading').hidden = true;
    showError(new Error(START_FAILED + errorText(err)));
  }
}

start();
