/*
 * Answers the page's requests to show a path in the file manager or to put text on the clipboard.
 * Both open_folder and a direct call end in reveal, which checks the path, asks the platform layer
 * to show it and turns a thrown error into a message. copy_text tries the window first and a
 * clipboard tool second. Nothing is kept between calls.
 */
#include "lexo_app/info/handoff.h"
#include "core/fill.h"

#include "core/paths.h"
#include "core/text.h"
#include "core/json_value.h"
#include "lexo_app/settings/config.h"
#include "platform/clipboard_tools.h"
#include "platform/file_manager.h"

#include <filesystem>

namespace lexo {

namespace {

constexpr const char* NOT_FOUND = "見つかりません: ";
constexpr const char* OPENED = "開きました: ";
// What could not be opened and where, then the system's own reason (GLib's text, often English).
constexpr const char* CANNOT_OPEN_FOLDER = "フォルダを開けません（%s）: %s";
constexpr const char* CANNOT_SHOW_FILE = "ファイルの場所を開けません（%s）: %s";
constexpr const char* COPIED = "コピーしました";
constexpr const char* CANNOT_COPY = "コピーできません: ";

// Environment references only; "~" stays as written.
std::string expand_vars(const std::string& text) {
  // The "~" is taken off before the expansion and put back after it, so only the rest is expanded:
  // with D=b, "~/a/$D" becomes "~/a/b".
  if (!text.empty() && text[0] == '~') return "~" + core::expand_user_and_vars(text.substr(1));
  return core::expand_user_and_vars(text);
}

}  // namespace

json reveal(const json& path) {
  std::string expanded = expand_vars(core::trim(core::json_text(path)));
  std::error_code ec;
  // The error_code form makes a path that cannot be examined count as not found instead of
  // throwing out of the method.
  if (expanded.empty() || !std::filesystem::exists(expanded, ec))
    return json{{"ok", false}, {"message", NOT_FOUND + expanded}};
  try {
    platform::show_in_file_manager(std::filesystem::path(expanded));
  } catch (const std::exception& e) {
    // Looked up only after the failure, to choose the wording. The error_code form keeps a second
    // exception from leaving the handler.
    const bool folder = std::filesystem::is_directory(expanded, ec);
    return json{{"ok", false},
                {"message", core::fill(folder ? CANNOT_OPEN_FOLDER : CANNOT_SHOW_FILE, {expanded, e.what()})}};
  }
  return json{{"ok", true}, {"message", OPENED + expanded}};
}

json open_folder(const bridge::Registry& methods, const json& which) {
  std::string w = core::json_text(which);
  // Any word other than "backup" or "base" means the export folder, an unknown one included.
  std::filesystem::path folder = w == "backup" ? backup_dir() : w == "base" ? base_dir() : export_dir();
  return methods.call_private("reveal", json::array({folder.string()}));
}

json copy_text(host::Window* window, const json& text) {
  std::string t = core::json_text(text);
  // The window's own clipboard, not the page's: script in the page has no clipboard access.
  if (window) {
    try {
      // When this throws, control falls through to the clipboard tool below, so the window's own
      // error is dropped.
      window->set_clipboard_text(t);
      return json{{"ok", true}, {"message", COPIED}};
    } catch (const std::exception&) {
    }
  }
  // Reached with no window or after the window failed; only a failure here is reported to the
  // page.
  try {
    platform::copy_with_clipboard_tool(t);
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", CANNOT_COPY + std::string(e.what())}};
  }
  return json{{"ok", true}, {"message", COPIED}};
}

}  // namespace lexo
