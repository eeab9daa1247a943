// The page's one status line: what the program answered, warnings marked as such.
let line = null;

export function initMessage(root) {
  line = root.querySelector('.faq-message');
}

export function say(text, warn = false) {
  line.hidden = !text;
  line.textContent = text || '';
  line.classList.toggle('warn', warn);
}
