// One polite live region per page: screens call announce() with what a screen reader should
// say (a new question, a revealed answer) without moving the focus away from the user.
const REGION_ID = 'live-announcer';

function region() {
  let node = document.getElementById(REGION_ID);
  if (!node) {
    node = document.createElement('div');
    node.id = REGION_ID;
    node.className = 'sr-only';
    node.setAttribute('aria-live', 'polite');
    node.setAttribute('aria-atomic', 'true');
    document.body.append(node);
  }
  return node;
}

// Parts are strings or nodes (an English word in a <span lang="en"> is read in English).
// The same text twice in a row is still read: the region is emptied first, and the new
// text lands a frame later, which screen readers take as a change.
export function announce(...parts) {
  const node = region();
  node.replaceChildren();
  requestAnimationFrame(() => node.replaceChildren(...parts));
}
