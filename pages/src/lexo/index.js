import { waitForBridge, errorText } from '../common/bridge.js';

async function start() {
  const status = document.getElementById('app-status');
  try {
    const api = await waitForBridge();
    const info = await api.ping();
    document.getElementById('app-title').textContent = info.app;
    document.getElementById('app-version').textContent = `バージョン ${info.version}`;
    document.title = info.app;
    status.textContent = '';
  } catch (err) {
    status.textContent = errorText(err);
    status.classList.add('error');
  }
}

start();
