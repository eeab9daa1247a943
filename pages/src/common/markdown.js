// Markdown from data (the manual, FAQ answers) becomes DOM only through marked and
// then DOMPurify: no script, no event handler, no javascript: URL survives, and no style
// or class, so an answer cannot lay an invisible link over the window or borrow the page's
// own looks. Links and pictures are rewritten here so that nothing in the text can navigate
// the window, and a picture on the web becomes a link to it: the page fetches nothing.
import { marked } from 'marked';
import DOMPurify from 'dompurify';

// Turns an OS path into a file URL, so relative pictures resolve beside their document.
export function fileUrlOfDir(dirPath) {
  let p = dirPath.replace(/\\/g, '/');
  if (!p.endsWith('/')) p += '/';
  if (/^[A-Za-z]:\//.test(p)) p = `/${p}`;
  return `file://${p.split('/').map(encodeURIComponent).join('/').replace(/%3A/g, ':')}`;
}

export function dirOf(filePath) {
  const p = filePath.replace(/\\/g, '/');
  return p.slice(0, p.lastIndexOf('/') + 1);
}

function isAbsoluteUrl(src) {
  return /^[a-z][a-z0-9+.-]*:/i.test(src);
}

// Pictures the window may show: its own data and blob URLs, files, and relative paths.
function isLocalPicture(src) {
  return !isAbsoluteUrl(src) || /^(?:data|blob|file):/i.test(src);
}

function resolve(ref, base) {
  try {
    return new URL(ref, base).href;
  } catch {
    return ref;
  }
}

// Renders into a fragment. base: file URL of the document's folder (for relative
// pictures and links). Links are left inert: the caller decides where a click goes.
export function renderMarkdown(text, { base = '' } = {}) {
  const html = marked.parse(String(text ?? ''), { gfm: true, breaks: false, async: false });
  const purifier = DOMPurify();
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'IMG') {
      const src = node.getAttribute('src') || '';
      if (base && src && !isAbsoluteUrl(src) && !src.startsWith('/')) node.setAttribute('src', resolve(src, base));
      node.setAttribute('loading', 'lazy');
    }
    if (node.tagName === 'A') {
      const href = node.getAttribute('href') || '';
      node.removeAttribute('target');
      if (href && !href.startsWith('#')) {
        node.dataset.href = base && !isAbsoluteUrl(href) ? resolve(href, base) : href;
        node.setAttribute('href', '#');
        node.setAttribute('rel', 'noopener');
      }
    }
  });
  const fragment = purifier.sanitize(html, {
    RETURN_DOM_FRAGMENT: true,
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
    FORBID_ATTR: ['style', 'class'],
    // DOMPurify's own list plus file: (pictures and documents beside the program).
    ALLOWED_URI_REGEXP: /^(?:(?:(?:f|ht)tps?|file|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  });
  for (const img of fragment.querySelectorAll('img')) {
    const src = img.getAttribute('src') || '';
    if (isLocalPicture(src)) continue;
    const link = document.createElement('a');
    link.href = '#';
    link.dataset.href = src;
    link.textContent = img.getAttribute('alt') || src;
    img.replaceWith(link);
  }
  return fragment;
}

// One listener per container: a click on a rendered link goes to open(url) (the OS),
// and an in-document "#anchor" scrolls within the container.
export function routeLinks(container, open) {
  container.addEventListener('click', (event) => {
    const a = event.target.closest('a');
    if (!a || !container.contains(a)) return;
    event.preventDefault();
    const target = a.dataset.href;
    if (target) {
      open(target);
      return;
    }
    const id = decodeURIComponent((a.getAttribute('href') || '').slice(1));
    if (id) container.querySelector(`[id="${CSS.escape(id)}"]`)?.scrollIntoView({ block: 'start' });
  });
}
