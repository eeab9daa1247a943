// feedback_tool: tries the feedback component outside the application.
//   feedback_tool                     the settings as the form sees them
//   feedback_tool --capture [--screen] a screenshot into test_capture.png
#include "feedback/feedback.h"

#include "core/base64.h"
#include "core/paths.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

inline constexpr const char* CAPTURE_FILE = "test_capture.png";

// Strings appear without their JSON quotes and booleans as True or False; other values are dumped
// as JSON, so a null reads "null".
std::string shown(const feedback::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// Prints the capture's message whether or not it worked, and writes the picture only when ok is
// set. The result is the exit code.
int run_capture(bool screen) {
  feedback::json r = feedback::capture(screen ? "screen" : "window", feedback::screen_source());
  std::printf("%s\n", r["message"].get<std::string>().c_str());
  if (!r["ok"].get<bool>()) return 1;
  std::string data = r["data"];
  // Keeps what follows the comma of a data URL: "data:image/png;base64,AAAA" leaves "AAAA".
  // Without a comma, npos + 1 wraps to 0 and the whole text is decoded.
  auto bytes = core::base64_decode(data.substr(data.find(',') + 1));
  if (!bytes) return 1;
  core::write_file(CAPTURE_FILE, *bytes);
  std::printf("%s に置きました\n", CAPTURE_FILE);
  return 0;
}

int run_info() {
  // Not const, because operator[] adds a missing key as null, and its row is still printed.
  feedback::json info = feedback::info();
  std::printf("feedback v%s\n", feedback::MODULE_VERSION);
  for (const char* key : {"app", "version", "config", "config_state", "mail_method_label", "mail_to", "mail_ready",
                          "mail_reason", "teams_ready", "teams_host", "save_dir"})
    std::printf("  %-18s: %s\n", key, shown(info[key]).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto has = [&](const char* a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  try {
    // --screen matters only together with --capture.
    return has("--capture") ? run_capture(has("--screen")) : run_info();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", feedback::failure_text(e).c_str());
    return 1;
  }
}
