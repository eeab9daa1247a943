// The host injects window.bridge.api before any page script runs and fires
// "bridgeready" once it is usable; either may come first from our point of view.
const BRIDGE_WAIT_MS = 10000;

export const MSG_NO_BRIDGE = 'プログラムとの接続がありません。アプリから開いてください。';

export function waitForBridge(timeoutMs = BRIDGE_WAIT_MS) {
  const ready = () => window.bridge && window.bridge.api && typeof window.bridge.api === 'object';
  if (ready()) return Promise.resolve(window.bridge.api);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      window.removeEventListener('bridgeready', onReady);
      if (ready()) resolve(window.bridge.api);
      else reject(new Error(MSG_NO_BRIDGE));
    }, timeoutMs);
    function onReady() {
      if (!ready()) return;
      clearTimeout(timer);
      window.removeEventListener('bridgeready', onReady);
      resolve(window.bridge.api);
    }
    window.addEventListener('bridgeready', onReady);
  });
}

// A rejected call carries the program's failure text; show that, not "Error: ...".
export function errorText(err) {
  if (err == null) return '';
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (typeof err.message === 'string') return err.message;
  return String(err);
}
