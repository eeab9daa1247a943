// Bundles every page folder under src/ into one self-contained HTML file.
//
// A page folder holds index.html (the markup), index.js (the entry module) and
// optionally style.css. Script and style are bundled by esbuild and inlined, so
// the page needs nothing beside itself: no CDN, no file fetched at run time.
// Folders without index.html (shared modules such as src/common) are not pages.
//
// Each page carries a strict Content-Security-Policy: only its own script and style, known by
// their hashes, run; it fetches nothing from the network, loads pictures only from data:,
// file: and blob: URLs, and has no eval, plugins, base URL or form targets. A page that shows
// another inside itself (the main page's FAQ tab) also allows that page's script and style.
//
// usage: node build.mjs --out DIR [--dev]
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { readdir, readFile, writeFile, mkdir, rename, access } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const SRC = path.join(HERE, 'src');

// Pages shown inside another page: host -> guests.
const EMBEDS = {
  lexo: ['faq'],
};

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

function hashSource(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

// The inline style and script of a page (element contents exactly as written, which is what
// their hashes cover).
async function pageParts(name, dev) {
  const dir = path.join(SRC, name);
  const cssFile = path.join(dir, 'style.css');
  const jsFile = path.join(dir, 'index.js');
  const parts = { style: null, script: null };
  if (await exists(cssFile)) parts.style = `\n${guardInline(await bundle(cssFile, dev), 'style')}`;
  if (await exists(jsFile)) parts.script = `\n${guardInline(await bundle(jsFile, dev), 'script')}`;
  return parts;
}

function policy(partsList) {
  const hashes = (kind) => {
    const list = partsList.map((p) => p[kind]).filter((t) => t !== null).map(hashSource);
    return list.length ? list.join(' ') : "'none'";
  };
  return [
    "default-src 'none'",
    `script-src ${hashes('script')}`,
    `style-src ${hashes('style')}`,
    'img-src data: file: blob:',
    "connect-src 'none'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

async function buildPage(name, outDir, partsOf) {
  const dir = path.join(SRC, name);
  let html = await readFile(path.join(dir, 'index.html'), 'utf8');
  const own = partsOf.get(name);
  const guests = (EMBEDS[name] ?? []).map((g) => {
    if (!partsOf.has(g)) throw new Error(`${name} shows ${g}, which is not a page`);
    return partsOf.get(g);
  });
  // Before any style or script, so that it governs them all.
  const meta = `<meta http-equiv="Content-Security-Policy" content="${policy([own, ...guests])}">\n`;
  html = insertAfter(html, '<meta charset="utf-8">\n', meta);
  if (own.style !== null) html = insertBefore(html, '</head>', `<style>${own.style}</style>\n`);
  if (own.script !== null) html = insertBefore(html, '</body>', `<script>${own.script}</script>\n`);

  const outName = OUTPUT_NAMES[name] ?? `${name}.html`;
  const target = path.join(outDir, outName);
  // Write beside and rename, so a running window never loads a half-written page.
  const temp = `${target}.tmp-${process.pid}`;
  await writeFile(temp, html, 'utf8');
  await rename(temp, target);
  return { name, outName, bytes: Buffer.byteLength(html) };
}

function insertAfter(html, marker, text) {
  const at = html.indexOf(marker);
  if (at < 0) throw new Error(`index.html has no ${marker.trim()}`);
  return html.slice(0, at + marker.length) + text + html.slice(at + marker.length);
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
  const partsOf = new Map();
  for (const name of pages) partsOf.set(name, await pageParts(name, dev));
  for (const name of pages) {
    const { outName, bytes } = await buildPage(name, out, partsOf);
    console.log(`pages: ${name} -> ${outName} (${bytes} bytes)`);
  }
}

main().catch((err) => {
  console.error(`pages: ${err.message}`);
  process.exit(1);
});
