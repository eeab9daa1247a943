// The component's calls from a host, each failure turned into the result the page expects.
#include "feedback/entry.h"

#include "feedback/failure.h"
#include "feedback/send.h"
#include "feedback/settings.h"

#include <exception>

namespace feedback {

namespace {

json failed(const std::exception& e) { return json{{"ok", false}, {"message", failure_text(e)}}; }

// The program folder is set first because setup ends in info(), which reloads the settings. That
// form is discarded here, but an exception from building it still reaches the caller's catch.
void take(const HostFacts& host) {
  set_program_dir(host.program_dir);
  setup(host.app, host.version, host.screen, host.extra);
}

json info_of(const HostFacts& host) {
  try {
    take(host);
    return info();
  } catch (const std::exception& e) {
    return json{{"error", failure_text(e)}};
  }
}

json send_of(const HostFacts& host, const json& payload) {
  try {
    take(host);
    return send(payload);
  } catch (const std::exception& e) {
    return failed(e);
  }
}

json capture_of(const std::string& mode, std::vector<CaptureWindow> windows) {
  try {
    return capture(mode, screen_source(std::move(windows)));
  } catch (const std::exception& e) {
    return failed(e);
  }
}

// Sets only the program folder; the app, version, screen and extra rows from earlier calls stay as
// they were.
json config_file_of(const std::filesystem::path& program_dir) {
  try {
    set_program_dir(program_dir);
    return json{{"ok", true}, {"path", config_path()}};
  } catch (const std::exception& e) {
    return failed(e);
  }
}

// The initialisers are positional, so their order must follow the members of Entry, with the
// version first.
const Entry ENTRY{ENTRY_VERSION, info_of, send_of, capture_of, config_file_of};

}  // namespace

const Entry& entry() { return ENTRY; }

}  // namespace feedback
