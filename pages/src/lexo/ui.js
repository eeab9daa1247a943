// Page-wide feedback: the error banner, the short notice, the confirmation box.
import { errorText } from '../common/bridge.js';
import { $, el } from '../common/dom.js';

const TOAST_MS = 4000;
let toastTimer = 0;

const DISMISS = '閉じる';

export function showError(err) {
  const banner = $('#app-error');
  banner.replaceChildren(
    el('span', { text: errorText(err) }),
    el('button', { type: 'button', className: 'dismiss', text: DISMISS, on: { click: clearError } }));
  banner.hidden = false;
}

export function clearError() {
  const banner = $('#app-error');
  banner.hidden = true;
  banner.textContent = '';
}

export function toast(message, kind = 'info') {
  const box = $('#toast');
  box.textContent = message;
  box.className = `toast ${kind}`;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, TOAST_MS);
}

// Resolves true only for an explicit yes; Escape and the cancel button say no.
export function confirmBox(text, yesLabel) {
  const dialog = $('#confirm-dialog');
  $('#confirm-text').textContent = text;
  $('#confirm-yes').textContent = yesLabel;
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
    dialog.showModal();
    $('#confirm-no').focus();
  });
}
