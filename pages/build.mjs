// Bundles every page folder under src/ into one self-contained HTML file.
//
// A page folder holds index.html (the markup), index.js (the entry module) and
// optionally style.css. Script and style are bundled by esbuild and inlined, so
// the page needs nothing beside itself: no CDN, no file fetched at run time.
// Folders without index.html (shared modules such as src/common) are not pages.
//
// usage: node build.mjs --out DIR [--dev]
import { build } from 'esbuild';
import { readdir, readFile, writeFile, mkdir, rename, access } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SRC = path.join(HERE, 'src');

// The program looks these names up; a folder not listed keeps its own name.
const OUTPUT_NAMES = {
  lexo: 'lexo.html',
  faq: 'faq_ui.html',
  installer: 'installer_ui.html',
};

function parseArgs(argv) {
  const args = { out: null, dev: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') args.out = argv[++i];
    else if (argv[i] === '--dev') args.dev = true;
    else throw new Error(`unknown argument: ${argv[i]}`);
  }
  if (!args.out) throw new Error('usage: node build.mjs --out DIR [--dev]');
  return args;
}

async function exists(file) {
  try { await access(file); return true; } catch { return false; }
}

// Inline text must not close its own element early; "<\/" means the same in JS strings,
// regular expressions, template literals and comments, and in CSS strings.
function guardInline(text, tag) {
  return text.replace(new RegExp(`</(${tag})`, 'gi'), '<\\/$1');
}

async function bundle(entry, dev, loaderOpts = {}) {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    format: 'iife',
    target: ['es2022'],
    minify: !dev,
    sourcemap: dev ? 'inline' : false,
    legalComments: 'none',
    charset: 'utf8',
    logLevel: 'warning',
    ...loaderOpts,
  });
  return result.outputFiles.map((f) => f.text).join('\n');
}

async function buildPage(name, outDir, dev) {
  const dir = path.join(SRC, name);
  let html = await readFile(path.join(dir, 'index.html'), 'utf8');
  const cssFile = path.join(dir, 'style.css');
  const jsFile = path.join(dir, 'index.js');

  if (await exists(cssFile)) {
    const css = guardInline(await bundle(cssFile, dev), 'style');
    html = insertBefore(html, '</head>', `<style>\n${css}</style>\n`);
  }
  if (await exists(jsFile)) {
    const js = guardInline(await bundle(jsFile, dev), 'script');
    html = insertBefore(html, '</body>', `<script>\n${js}</script>\n`);
  }

  const outName = OUTPUT_NAMES[name] ?? `${name}.html`;
  const target = path.join(outDir, outName);
  // Write beside and rename, so a running window never loads a half-written page.
  const temp = `${target}.tmp-${process.pid}`;
  await writeFile(temp, html, 'utf8');
  await rename(temp, target);
  return { name, outName, bytes: Buffer.byteLength(html) };
}

function insertBefore(html, marker, text) {
  const at = html.lastIndexOf(marker);
  if (at < 0) throw new Error(`index.html has no ${marker}`);
  return html.slice(0, at) + text + html.slice(at);
}

async function main() {
  const { out, dev } = parseArgs(process.argv.slice(2));
  await mkdir(out, { recursive: true });
  const entries = await readdir(SRC, { withFileTypes: true });
  const pages = [];
  for (const e of entries) {
    if (e.isDirectory() && (await exists(path.join(SRC, e.name, 'index.html')))) pages.push(e.name);
  }
  pages.sort();
  for (const name of pages) {
    const { outName, bytes } = await buildPage(name, out, dev);
    console.log(`pages: ${name} -> ${outName} (${bytes} bytes)`);
  }
}

main().catch((err) => {
  console.error(`pages: ${err.message}`);
  process.exit(1);
});
