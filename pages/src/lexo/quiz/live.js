// A polite live region for the tests: screen readers hear each new question and each
// checked answer without the focus moving there.
import { $, el } from '../../common/dom.js';

const ID = 'quiz-live';

export function announce(text) {
  let region = $(`#${ID}`);
  if (!region) {
    region = el('div', { id: ID, className: 'sr-only', role: 'status', 'aria-live': 'polite' });
    $('#view-test').append(region);
  }
  // Emptied first, so the same words twice in a row are read again.
  region.textContent = '';
  requestAnimationFrame(() => { region.textContent = text; });
}
