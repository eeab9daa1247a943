// Runs axe-core inside the real window and keeps a table of what it found per screen.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(ROOT, 'pages', 'package.json'));
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const BLOCKING = new Set(['serious', 'critical']);

// Every screen's violations, counted by impact, with the rule names that failed.
export async function audit(app, screen) {
  await app.driver.executeScript(`if (!window.axe) { ${AXE_SOURCE} }`);
  const violations = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.axe.run(document, { runOnly: { type: 'tag', values: ${JSON.stringify(TAGS)} }, resultTypes: ['violations'] })
      .then((r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact,
        nodes: v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary.split('\\n').slice(1, 2).join('')) }))))
      .catch((e) => done([{ id: 'axe-error', impact: 'critical', nodes: [String(e)] }]));`);
  const count = (impact) => violations.filter((v) => v.impact === impact).reduce((n, v) => n + v.nodes.length, 0);
  return {
    screen,
    critical: count('critical'),
    serious: count('serious'),
    moderate: count('moderate'),
    minor: count('minor'),
    rules: violations.filter((v) => BLOCKING.has(v.impact)).map((v) => v.id),
    details: violations.filter((v) => BLOCKING.has(v.impact)),
  };
}

export function blocking(row) {
  return row.critical + row.serious;
}

// One line per screen: the table the suite prints.
export function table(rows) {
  const head = ['screen', 'critical', 'serious', 'moderate', 'minor', 'failing rules'];
  const lines = rows.map((r) => [r.screen, r.critical, r.serious, r.moderate, r.minor, r.rules.join(' ') || '-']);
  const widths = head.map((h, i) => Math.max(String(h).length, ...lines.map((l) => String(l[i]).length)));
  const fmt = (cells) => `| ${cells.map((c, i) => String(c).padEnd(widths[i])).join(' | ')} |`;
  return [fmt(head), fmt(widths.map((w) => '-'.repeat(w))), ...lines.map(fmt)].join('\n');
}
