// 問合せ・要望: the feedback form. The program owns the settings, the archive and the
// delivery; the form only gathers the report and shows what came of it.
import { el, clear } from '../common/dom.js';
import { call } from './api.js';
import { toast } from './ui.js';

const CAPTURE_WINDOW = 'この画面を取り込む';
const CAPTURE_SCREEN = '画面全体を取り込む';
const PICK_IMAGES = '画像ファイルを選ぶ…';
const REMOVE = '外す';
const SEND = '送る';
const SENDING = '送っています…';
const OPEN_ARCHIVE = '控えのフォルダを開く';
const OPEN_CONFIG = '設定ファイル（feedback.ini）を開く';
const TEAMS_REASON = 'Teams の URL（teams_url）が未設定です';
const UNAVAILABLE = '問合せの部品を使えません: ';
const TITLE_PLACEHOLDER = 'ひとことで（例: テストの結果が保存されない）';
const FEATURE_PLACEHOLDER = '例: ④単語テスト';

const form = { info: null, kind: '', images: [], els: {} };

export async function openFeedbackTab(container) {
  const info = await call('fb_info');
  if (info.error) {
    clear(container).append(el('p', { className: 'warn', text: UNAVAILABLE + info.error }));
    return;
  }
  form.info = info;
  form.kind = info.kinds[0];
  build(container);
}

function build(container) {
  const info = form.info;
  const e = form.els;
  e.kinds = el('div', { className: 'kinds', role: 'radiogroup' }, info.kinds.map((kind, i) =>
    el('label', {}, el('input', { type: 'radio', name: 'fb-kind', value: kind, checked: i === 0, on: { change: () => switchKind(kind) } }), ` ${kind}`)));
  e.title = el('input', { id: 'fb-title', placeholder: TITLE_PLACEHOLDER, autocomplete: 'off', on: { input: updatePreview } });
  e.feature = el('input', { id: 'fb-feature', placeholder: FEATURE_PLACEHOLDER, autocomplete: 'off', on: { input: updatePreview } });
  e.body = el('textarea', { id: 'fb-body', rows: 12 });
  e.body.value = info.templates[form.kind] ?? '';
  e.preview = el('pre', { className: 'fb-preview' });
  e.thumbs = el('div', { className: 'thumbs' });
  e.mail = channel('fb-mail', `メール（${info.mail_method_label}${info.mail_to ? ` → ${info.mail_to}` : ''}）`, info.send_mail, info.mail_ready, info.mail_reason);
  e.teams = channel('fb-teams', `Teams${info.teams_host ? `（${info.teams_host}）` : ''}`, info.send_teams, info.teams_ready, TEAMS_REASON);
  e.send = el('button', { type: 'button', id: 'fb-send', className: 'primary big', text: SEND, on: { click: send } });
  e.result = el('div', { id: 'fb-result', className: 'result', role: 'status' });
  clear(container).append(
    el('div', { className: 'fb-grid' },
      el('section', { className: 'fb-main' },
        el('div', { className: 'field' }, el('span', { className: 'label', text: '種別' }), e.kinds),
        el('label', { className: 'field' }, el('span', { className: 'label', text: '標題' }), e.title),
        el('label', { className: 'field' }, el('span', { className: 'label', text: '対象機能' }), e.feature),
        el('label', { className: 'field' }, el('span', { className: 'label', text: '本文' }), e.body),
        el('div', { className: 'field' },
          el('span', { className: 'label', text: '画像' }),
          el('div', { className: 'row' },
            el('button', { type: 'button', id: 'fb-capture-window', text: CAPTURE_WINDOW, on: { click: () => capture('window') } }),
            el('button', { type: 'button', id: 'fb-capture-screen', text: CAPTURE_SCREEN, on: { click: () => capture('screen') } }),
            el('button', { type: 'button', id: 'fb-pick', text: PICK_IMAGES, on: { click: pickImages } })),
          e.thumbs),
        el('div', { className: 'field' }, el('span', { className: 'label', text: '送り先' }), e.mail.node, e.teams.node),
        el('div', { className: 'row' }, e.send),
        e.result),
      el('aside', { className: 'fb-side' },
        el('h2', { text: '見出し' }), e.preview,
        el('h2', { text: '環境' }),
        el('table', { className: 'kv env' }, el('tbody', {}, info.env.map((r) => el('tr', {}, el('th', { text: r.name }), el('td', { text: r.value }))))),
        el('h2', { text: '設定' }),
        el('p', { className: 'muted path', text: info.config_state }),
        info.save_dir ? el('p', { className: 'muted path', text: `控え: ${info.save_dir}` }) : null,
        el('button', { type: 'button', id: 'fb-config', text: OPEN_CONFIG, on: { click: revealConfig } }))));
  updatePreview();
}

function channel(id, label, on, ready, reason) {
  const box = el('input', { type: 'checkbox', id, checked: Boolean(on && ready), disabled: !ready });
  const node = el('div', { className: 'channel' },
    el('label', {}, box, ` ${label}`),
    ready ? null : el('span', { className: 'muted', text: `　${reason}` }));
  return { node, box };
}

// A body still holding the untouched template follows the kind; typed text stays.
function switchKind(kind) {
  const body = form.els.body;
  const untouched = body.value === (form.info.templates[form.kind] ?? '') || body.value.trim() === '';
  form.kind = kind;
  if (untouched) body.value = form.info.templates[kind] ?? '';
  updatePreview();
}

function updatePreview() {
  const { info, els } = form;
  const version = info.screen ? `${info.version}（${info.screen}）` : info.version;
  const values = [info.app, version, els.feature.value.trim(), form.kind, els.title.value.trim()];
  els.preview.textContent = info.labels.map((label, i) => `${label}${values[i] ?? ''}`).join('\n');
}

async function capture(mode) {
  const result = await call('fb_capture', mode);
  if (!result.ok) {
    toast(result.message, 'warn');
    return;
  }
  addImages([{ name: result.name, data: result.data, mime: result.mime }]);
  toast(result.message);
}

async function pickImages() {
  const result = await call('fb_pick_images');
  if (!result.ok) {
    toast(result.message, 'warn');
    return;
  }
  addImages(result.images.map((img) => ({ name: img.name, data: img.data, mime: 'image/png' })));
}

function addImages(images) {
  form.images.push(...images);
  renderThumbs();
}

function renderThumbs() {
  const box = clear(form.els.thumbs);
  form.images.forEach((img, i) => {
    // Only picture data goes into src; anything else shows as its name alone.
    const src = /^data:image\/[a-z0-9.+-]+;base64,/i.test(img.data) ? img.data : '';
    box.append(el('figure', { className: 'thumb' },
      src ? el('img', { src, alt: img.name }) : null,
      el('figcaption', { text: img.name }),
      el('button', { type: 'button', className: 'remove', text: REMOVE, on: { click: () => { form.images.splice(i, 1); renderThumbs(); } } })));
  });
}

async function send() {
  const { els } = form;
  const payload = {
    kind: form.kind,
    title: els.title.value,
    feature: els.feature.value,
    body: els.body.value,
    images: form.images,
    targets: { mail: els.mail.box.checked, teams: els.teams.box.checked },
  };
  els.send.disabled = true;
  els.send.textContent = SENDING;
  clear(els.result);
  try {
    showResult(await call('fb_send', payload));
  } finally {
    els.send.disabled = false;
    els.send.textContent = SEND;
  }
}

function showResult(r) {
  const box = form.els.result;
  // The combined message already carries each channel's own message, line by line.
  box.append(el('p', { className: `pre ${r.ok ? 'ok' : 'warn'}`, text: r.message }));
  if (r.notes && r.notes.length) box.append(el('ul', { className: 'notes' }, r.notes.map((n) => el('li', { text: n }))));
  if (r.folder) {
    box.append(el('p', { className: 'muted path', text: r.folder }),
      el('button', { type: 'button', text: OPEN_ARCHIVE, on: { click: () => revealPath(r.folder) } }));
  }
  if (r.ok) form.images = [];
  renderThumbs();
  box.scrollIntoView({ block: 'nearest' });
}

async function revealPath(path) {
  const result = await call('reveal', path);
  if (!result.ok) toast(result.message, 'warn');
}

async function revealConfig() {
  const result = await call('fb_reveal_config');
  toast(result.message, result.ok ? 'info' : 'warn');
}
