/*
 * Builds the two JavaScript texts that carry calls from a web page to the program, and holds the
 * navigation rule and the token source that go with them. A call runs from an api function to a
 * CALL_EVENT on the document, through the channel script to the WebKit message handler, and back
 * as an ANSWER_EVENT that settles the waiting Promise. The two scripts meet only through these
 * document events, so both must be built with the same event names and the same JSON fields.
 */
#include "host/page_script.h"

#include <nlohmann/json.hpp>

#include <random>

namespace host {

namespace {

// The two halves' event names; a call and its answer share an id.
constexpr const char* CALL_EVENT = "mirulen-bridge-call";
constexpr const char* ANSWER_EVENT = "mirulen-bridge-answer";

// JSON quoting makes the text a JavaScript string literal, so a quote or backslash inside it
// cannot end the literal early.
std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

// A second injection returns early because window.bridge already exists, so no call is answered
// twice. Ids count up from 1, and an answer whose id is not waiting is dropped. On success the
// answer's text is parsed as JSON; on failure it becomes the Error message as it stands.
std::string bridge_script(const std::vector<std::string>& names) {
  return R"JS((function () {
  "use strict";
  if (window.bridge) return;
  const names = )JS" +
         nlohmann::json(names).dump() + R"JS(;
  // Taken before any page script runs, so later changes to these do not reach the bridge.
  const stringify = JSON.stringify, parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent, Fail = Error, doc = document;
  const waiting = new Map();
  let next = 0;
  listen.call(doc, )JS" +
         js(ANSWER_EVENT) + R"JS(, (event) => {
    const answer = parse(event.detail);
    const settle = waiting.get(answer.id);
    if (!settle) return;
    waiting.delete(answer.id);
    if (answer.ok) settle.resolve(parse(answer.text));
    else settle.reject(new Fail(answer.text));
  });
  const call = (method, args) => new Promise((resolve, reject) => {
    const id = ++next;
    waiting.set(id, { resolve, reject });
    dispatch.call(doc, new Custom()JS" +
         js(CALL_EVENT) + R"JS(, { detail: stringify({ id, method, args }) }));
  });
  const api = {};
  for (const name of names) api[name] = (...args) => call(name, args);
  Object.defineProperty(window, "bridge", {
    value: Object.freeze({ api: Object.freeze(api) }),
    enumerable: true,
  });
  const ready = () => window.dispatchEvent(new Event("bridgeready"));
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", ready, { once: true });
  } else {
    ready();
  }
})();
)JS";
}

// The token is added here, next to postMessage, and never put into a DOM event. The handler must
// reply with a Promise, whose outcome is turned into ok true or false.
std::string bridge_channel_script(const std::string& token) {
  return R"JS((function () {
  "use strict";
  const token = )JS" +
         js(token) + R"JS(;
  const channel = window.webkit.messageHandlers.bridge;
  const answer = (id, ok, text) => document.dispatchEvent(
    new CustomEvent()JS" +
         js(ANSWER_EVENT) + R"JS(, { detail: JSON.stringify({ id, ok, text }) }));
  document.addEventListener()JS" +
         js(CALL_EVENT) + R"JS(, (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    channel.postMessage({ token, method: call.method, args: call.args }).then(
      (text) => answer(call.id, true, text),
      (e) => answer(call.id, false, e && e.message !== undefined ? e.message : String(e)));
  });
})();
)JS";
}

// Without a "#", find gives npos and substr keeps the whole URL. The result points into the
// caller's text.
std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

bool navigation_allowed(std::string_view page, std::string_view url) {
  if (url == "about:blank" || url == "about:srcdoc") return true;
  // An exact comparison otherwise: a page "x/p" allows "x/p#a" but not "x/p?q=1".
  return without_fragment(url) == without_fragment(page);
}

std::string random_token() {
  std::random_device rd;
  std::string out;
  static const char* hex = "0123456789abcdef";
  // Each round writes one byte as two digits, high half first (0xa7 gives "a7"), 32 characters in
  // all.
  for (int i = 0; i < 16; ++i) {
    unsigned v = rd() & 0xff;
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

}  // namespace host
