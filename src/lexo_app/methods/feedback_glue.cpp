#include "lexo_app/methods/feedback_glue.h"

#include "lexo_app/methods/feedback_component.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/figures.h"

#include "core/base64.h"
#include "core/paths.h"
#include "core/sqlite.h"
#include "core/text.h"

#include <cstdio>

namespace lexo {
namespace {


inline constexpr const char* PICK_TITLE = "画像を選ぶ";
inline constexpr const char* CANNOT_PICK = "ファイルを選べません: ";

// Our window as the capture sees it: its place on the desktop and what it draws itself.
feedback::CaptureWindow capture_window(host::Window* window) {
  feedback::CaptureWindow w;
  w.frame = [window]() -> std::optional<core::Rect> {
    try {
      return window->frame();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  w.pixels = [window]() -> std::optional<core::Pixels> {
    try {
      return window->snapshot();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  return w;
}

std::string count_text(long long n) { return std::to_string(n) + " 件"; }

// Told on every call: lexo_cli may point the program folder elsewhere, and the figures
// change while the program runs.
feedback::HostFacts host_facts() { return {base_dir(), APP_TITLE, APP_VERSION, screen_label(), feedback_extra()}; }

}  // namespace

std::string screen_label() {
  auto page = find_html();
  return page ? page->filename().string() : "";
}

feedback::Rows feedback_extra() {
  feedback::Rows rows;
  try {
    // Read-only: asking for figures must never create a database file.
    core::sql::Db db(db_path().string(), core::sql::Db::Mode::read_only);
    long long words = card_count(db);
    long long tests = record_count(db);
    rows.push_back({"単語", count_text(words)});
    rows.push_back({"テスト記録", count_text(tests)});
  } catch (const std::exception&) {
    // Figures only help the reader of a report; without a database they are left out.
  }
  rows.push_back({"記録の場所", db_path().string()});
  std::string lang = core::trim(conf("speak_lang"));
  char speech[160];
  std::snprintf(speech, sizeof speech, "%s／速さ %.2f", lang.empty() ? "en-US" : lang.c_str(),
                conf_float("speak_rate", 0.9));
  rows.push_back({"読み上げ", speech});
  return rows;
}

json fb_info() {
  try {
    return feedback_component().info(host_facts());
  } catch (const std::exception& e) {
    return json{{"error", e.what()}};
  }
}

json fb_capture(host::Window* window, const json& mode) {
  try {
    std::vector<feedback::CaptureWindow> windows;
    if (window) windows.push_back(capture_window(window));
    return feedback_component().capture(mode.is_string() ? mode.get<std::string>() : "window", std::move(windows));
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", e.what()}};
  }
}

json fb_pick_images(host::Window* window) {
  host::DialogAnswer chosen;
  try {
    chosen = host::require_window(window).open_dialog(
        PICK_TITLE,
        {{"画像 (*.png;*.jpg;*.jpeg;*.gif;*.bmp)", {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp"}},
         {"すべて (*.*)", {"*"}}},
        true);
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", CANNOT_PICK + std::string(e.what())}};
  }
  json images = json::array();
  for (const auto& path : chosen) {
    std::string bytes;
    try {
      bytes = core::read_file(path);
    } catch (const std::exception&) {
      continue;  // an unreadable file is left out without a word
    }
    // Declared PNG whatever the file is; the archive and the mail follow the declaration.
    images.push_back(
        {{"name", path.filename().string()}, {"data", "data:image/png;base64," + core::base64_encode(bytes)}});
  }
  return json{{"ok", true}, {"images", images}};
}

json fb_send(const json& payload) {
  try {
    return feedback_component().send(host_facts(), payload);
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", e.what()}};
  }
}

json fb_reveal_config(const bridge::Registry& methods) {
  json file;
  try {
    file = feedback_component().config_file(base_dir());
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", e.what()}};
  }
  if (!file["ok"].get<bool>()) return file;
  return methods.call_private("reveal", json::array({file["path"]}));
}

}  // namespace lexo
