// The one door from the FAQ page to the program. A rejected call puts its failure text
// on the message line and rejects the caller too, so no view stays half-updated silently.
import { errorText } from '../common/bridge.js';
import { say } from './message.js';

let bridgeApi = null;

export function setApi(api) {
  bridgeApi = api;
}

export async function call(name, ...args) {
  try {
    return await bridgeApi[name](...args);
  } catch (err) {
    say(`${name}: ${errorText(err)}`, true);
    throw err;
  }
}

// For a method a window may lack (the page on its own has no copy_text): null when it is
// missing or fails, and nothing said, because the caller has its own words for that.
export async function callQuietly(name, ...args) {
  if (typeof bridgeApi[name] !== 'function') return null;
  return bridgeApi[name](...args).catch(() => null);
}
