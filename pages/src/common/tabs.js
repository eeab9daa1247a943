// A row of role="tab" buttons as one Tab stop: the selected tab takes the focus, ←/→ move
// to the neighbour (wrapping), Home/End to the ends; moving also selects, as with a mouse.
const KEYS = { ArrowRight: 1, ArrowLeft: -1, Home: 'first', End: 'last' };

export function rovingTabs(bar, select) {
  bar.addEventListener('keydown', (event) => {
    const tabs = [...bar.querySelectorAll('[role="tab"]')];
    const at = tabs.indexOf(event.target);
    const move = KEYS[event.key];
    if (at < 0 || move === undefined || event.ctrlKey || event.altKey || event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    const next = move === 'first' ? 0 : move === 'last' ? tabs.length - 1 : (at + move + tabs.length) % tabs.length;
    tabs[next].focus();
    select(tabs[next]);
  });
}

// After a selection changed: only the selected tab is in the Tab order.
export function markSelected(bar, selected) {
  for (const tab of bar.querySelectorAll('[role="tab"]')) {
    const on = tab === selected;
    tab.classList.toggle('active', on);
    tab.setAttribute('aria-selected', String(on));
    tab.tabIndex = on ? 0 : -1;
  }
}
