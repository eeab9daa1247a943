// Markdown from data (the manual, FAQ answers) becomes DOM only through marked and
// then DOMPurify: no script, no event handler, no javascript: URL survives. Links and
// pictures are rewritten here so that nothing in the text can navigate the window.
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
  return purifier.sanitize(html, {
    RETURN_DOM_FRAGMENT: true,
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
    // DOMPurify's own list plus file: (pictures and documents beside the program).
    ALLOWED_URI_REGEXP: /^(?:(?:(?:f|ht)tps?|file|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  });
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
