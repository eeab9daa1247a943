// The FAQ tab holds the FAQ page, a page file of its own that the program hands over as
// text (faq_ui). It is our own shipped page, not data: its markup and styles go in as
// they are and its scripts run once, in this window, where window.bridge already exists.
import { el, clear } from '../common/dom.js';
import { call } from './api.js';

export async function openFaqTab(container) {
  const result = await call('faq_ui');
  if (!result.ok) {
    clear(container).append(el('p', { className: 'warn pre', text: result.message }));
    return;
  }
  activate(container, result.html);
}

function activate(container, html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  clear(container);
  for (const style of doc.head.querySelectorAll('style')) container.append(document.importNode(style, true));
  for (const node of [...doc.body.childNodes]) {
    if (node.nodeName !== 'SCRIPT') container.append(document.importNode(node, true));
  }
  // Parsed scripts never run; fresh elements with the same text do, in document order.
  for (const old of doc.querySelectorAll('script')) {
    const script = document.createElement('script');
    script.textContent = old.textContent;
    container.append(script);
  }
}
