// Reading aloud with the web view's own speech synthesis. Without voices (or without
// speech at all) everything still works; the page only says so quietly.
import { el, options } from '../common/dom.js';
import { call } from './api.js';
import { store } from './store.js';
import { toast } from './ui.js';

const VOICE_AUTO = '（自動）';
const RATE_INI = (r) => `設定ファイルのとおり（${r}）`;
const NO_VOICES = (lang) => `この環境には ${lang} の読み上げの声がありません（読み上げなしで続けられます）。`;
const NO_SPEECH = 'この環境では読み上げが使えません。';
const RATE_STEPS = [0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

const state = { lang: 'en-US', rate: 0.9, rateIni: 0.9, rateChosen: false, voice: '', auto: false };
const controlSets = [];

export function initSpeech() {
  const cfg = store.cfg;
  state.lang = cfg.speak_lang || 'en-US';
  state.rate = Number(cfg.speak_rate) || 0.9;
  state.rateIni = Number(cfg.speak_rate_ini) || 0.9;
  state.rateChosen = state.rate !== state.rateIni;
  state.voice = cfg.speak_voice || '';
  state.auto = Boolean(cfg.speak_auto);
  if (hasSpeech()) {
    speechSynthesis.addEventListener('voiceschanged', () => controlSets.forEach(fillVoices));
  }
}

export function speakAuto() {
  return state.auto;
}

function hasSpeech() {
  return typeof window.speechSynthesis !== 'undefined' && typeof window.SpeechSynthesisUtterance !== 'undefined';
}

function sameLang(voiceLang, lang) {
  const a = voiceLang.replace('_', '-').toLowerCase();
  const b = lang.replace('_', '-').toLowerCase();
  return a === b || a.split('-')[0] === b;
}

export function voicesFor(lang) {
  if (!hasSpeech()) return [];
  const all = speechSynthesis.getVoices();
  const exact = all.filter((v) => v.lang.replace('_', '-').toLowerCase() === lang.toLowerCase());
  return exact.length ? exact : all.filter((v) => sameLang(v.lang, lang.split('-')[0]));
}

// Reads a text in the study language (or another language when given). Returns false
// when nothing can be read, so callers never wait for speech that will not come.
export function speakText(text, lang = state.lang) {
  if (!hasSpeech() || !text) return false;
  const voices = voicesFor(lang);
  if (lang !== state.lang && voices.length === 0) return false;
  speechSynthesis.cancel();
  const u = new SpeechSynthesisUtterance(text);
  u.lang = lang;
  u.rate = state.rate;
  const chosen = lang === state.lang && state.voice ? voices.find((v) => v.name === state.voice) : null;
  if (chosen) u.voice = chosen;
  else if (voices.length) u.voice = voices[0];
  speechSynthesis.speak(u);
  return true;
}

export function stopSpeech() {
  if (hasSpeech()) speechSynthesis.cancel();
}

// The voice and speed pull-downs; several views may show a set, all kept in step.
export function speechControls() {
  const voice = el('select', { 'aria-label': '読み上げの声', className: 'voice-select' });
  const rate = el('select', { 'aria-label': '読み上げの速さ', className: 'rate-select' });
  const notice = el('p', { className: 'muted speech-notice', hidden: true });
  const set = { voice, rate, notice };
  voice.addEventListener('change', () => saveVoice(voice.value));
  rate.addEventListener('change', () => saveRate(rate.value));
  controlSets.push(set);
  fillVoices(set);
  fillRate(set);
  return el('div', { className: 'speech-controls' },
    el('label', {}, '声 ', voice), el('label', {}, '速さ ', rate), notice);
}

function fillVoices(set) {
  const voices = voicesFor(state.lang);
  const pairs = [['', VOICE_AUTO], ...voices.map((v) => [v.name, `${v.name}（${v.lang}）`])];
  // A stored voice this machine lacks stays visible, so the user sees what is in force.
  if (state.voice && !voices.some((v) => v.name === state.voice)) pairs.push([state.voice, state.voice]);
  options(set.voice, pairs, state.voice);
  set.notice.hidden = voices.length > 0;
  set.notice.textContent = hasSpeech() ? NO_VOICES(state.lang) : NO_SPEECH;
}

function fillRate(set) {
  const pairs = [['', RATE_INI(state.rateIni)], ...RATE_STEPS.map((r) => [String(r), `${r}`])];
  if (!RATE_STEPS.includes(state.rate)) pairs.push([String(state.rate), String(state.rate)]);
  options(set.rate, pairs, state.rateChosen ? String(state.rate) : '');
}

async function saveVoice(name) {
  const result = await call('save_voice', name);
  state.voice = result.voice;
  controlSets.forEach(fillVoices);
  toast(result.message);
}

async function saveRate(value) {
  const result = await call('save_rate', value);
  if (!result.ok) {
    toast(result.message, 'warn');
    controlSets.forEach(fillRate);
    return;
  }
  state.rate = result.rate || state.rateIni;
  state.rateChosen = Boolean(result.rate);
  controlSets.forEach(fillRate);
  toast(result.message);
}
