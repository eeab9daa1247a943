// The FAQ page: runs inside the main page's FAQ tab (handed over as text) or on its own.
// Everything it shows comes from the FAQ bridge methods, through api.js; answers are
// rendered by answer.js. Each run of this script is a bundle of its own, so the modules'
// state belongs to the one root it starts.
import { waitForBridge, errorText } from '../common/bridge.js';
import { setApi } from './api.js';
import { initMessage, say } from './message.js';
import { initSearch } from './search.js';
import { initList, load } from './list.js';
import { initEditor } from './editor.js';
import { initCopy } from './copy.js';
import { initFiles } from './files.js';

function start(root, api) {
  setApi(api);
  initSearch(root, load);
  initList(root);
  initEditor(root);
  initCopy(root);
  initFiles(root);
  return load();
}

// The main page inserts this page's markup before running its script, so the newest
// FAQ root without a running page is ours.
const roots = [...document.querySelectorAll('.faq-app:not([data-started])')];
const root = roots[roots.length - 1];
if (root) {
  root.dataset.started = '1';
  initMessage(root);
  waitForBridge()
    .then((api) => start(root, api))
    .catch((err) => say(errorText(err), true));
}
