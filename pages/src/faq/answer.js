// Answers as the user reads them: Markdown rendered through marked and DOMPurify, pictures
// the page cannot load itself fetched as data URLs from faq_image, links sent to the
// desktop through faq_open.
import { el } from '../common/dom.js';
import { renderMarkdown, routeLinks, fileUrlOfDir } from '../common/markdown.js';
import { call } from './api.js';
import { say } from './message.js';

const NO_ANSWER = '（回答はまだありません）';
const IMAGE_FAILED = '画像を表示できません';

let imageBase = '';

// The folder relative pictures live in; every list the program sends names it.
export function setImageBase(dir) {
  imageBase = dir || '';
}

export function renderAnswer(text) {
  const fragment = renderMarkdown(text, { base: imageBase ? fileUrlOfDir(imageBase) : '' });
  for (const img of fragment.querySelectorAll('img')) watchImage(img);
  return fragment;
}

// A long list renders only what is opened: fill() renders the answer the first time.
export function answerView(text) {
  const node = el('div', { className: 'faq-answer' });
  let rendered = false;
  const fill = () => {
    if (rendered) return;
    rendered = true;
    if (text) node.append(renderAnswer(text));
    else node.append(el('p', { className: 'faq-muted', text: NO_ANSWER }));
  };
  return { node, fill };
}

// A picture the window cannot read by itself (a page handed over as text has no file
// access) is asked of the program once; data URLs load as they are.
function watchImage(img) {
  const src = img.getAttribute('src') || '';
  if (!src || /^data:/i.test(src)) return;
  img.addEventListener('error', async () => {
    const result = await call('faq_image', src).catch(() => null);
    if (result && result.ok) {
      img.src = result.data;
    } else {
      img.replaceWith(el('span', { className: 'faq-image-missing', text: `${IMAGE_FAILED}: ${img.alt || src}`, title: result?.message || '' }));
    }
  }, { once: true });
}

export function routeAnswerLinks(container) {
  routeLinks(container, openLink);
}

async function openLink(url) {
  const result = await call('faq_open', url).catch(() => null);
  // A local file the user chose not to open is no failure.
  if (result && !result.ok && !result.canceled) say(result.message, true);
}
