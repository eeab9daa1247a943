// The one place the page talks to the program. A rejected call shows its failure
// text in the banner and rejects the caller too, so no screen stays half-updated silently.
import { errorText } from '../common/bridge.js';
import { showError } from './ui.js';

let bridgeApi = null;

export function setApi(api) {
  bridgeApi = api;
}

export async function call(name, ...args) {
  const fn = bridgeApi && bridgeApi[name];
  if (typeof fn !== 'function') {
    const err = new Error(`${MSG_NO_METHOD}: ${name}`);
    showError(err);
    throw err;
  }
  try {
    return await fn(...args);
  } catch (err) {
    showError(new Error(`${name}: ${errorText(err)}`));
    throw err;
  }
}

const MSG_NO_METHOD = 'プログラムにこの機能がありません';
