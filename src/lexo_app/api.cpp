// The bridge methods, one line each, in the order the page's method list publishes them;
// insert a new method at its place in that order. Private helpers ("_" names) follow.
#include "lexo_app/api.h"

#include "bridge/traced.h"
#include "lexo_app/app.h"
#include "lexo_app/log.h"

namespace lexo {

namespace {
constexpr const char* NO_WINDOW = "画面がまだ開いていません";
}

Api::Api() {
  add("ping", {}, [](const Args&) { return ping(); });

  add("_host_version", {}, [this](const Args&) { return json(host_version(_window)); });
}

void Api::add(const std::string& name, std::vector<bridge::Param> params, bridge::Method fn) {
  registry_.add(name, std::move(params), bridge::traced(name, std::move(fn), log_write));
}

json Api::call(const std::string& name, const json& args) const {
  return registry_.call_private(name, args);
}

host::Window& Api::window() const {
  if (!_window) throw std::runtime_error(NO_WINDOW);
  return *_window;
}

}  // namespace lexo
