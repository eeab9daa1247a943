#include "host/page_script.h"

#include <nlohmann/json.hpp>

#include <random>

namespace host {

std::string bridge_script(const std::string& token, const std::vector<std::string>& names) {
  const std::string names_json = nlohmann::json(names).dump();
  const std::string token_json = nlohmann::json(token).dump();
  return R"JS((function () {
  "use strict";
  if (window.bridge) return;
  const token = )JS" + token_json + R"JS(;
  const names = )JS" + names_json + R"JS(;
  const channel = window.webkit.messageHandlers.bridge;
  const call = (method, args) =>
    channel.postMessage({ token: token, method: method, args: args }).then(
      (text) => JSON.parse(text),
      (e) => {
        throw new Error(e && e.message !== undefined ? e.message : String(e));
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

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

bool navigation_allowed(std::string_view page, std::string_view url) {
  if (url == "about:blank" || url == "about:srcdoc") return true;
  return without_fragment(url) == without_fragment(page);
}

std::string random_token() {
  std::random_device rd;
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    unsigned v = rd() & 0xff;
    out += hex[v >> 4];
    out += hex[v & 15];
  }
  return out;
}

}  // namespace host
