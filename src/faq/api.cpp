/*
 * Connects the page's bridge calls to the FAQ functions. attach() registers small lambdas that
 * take their arguments by position, turn them into text where the target wants text, and hand the
 * JSON answer back. Import and export use the path they are given; when it is empty they ask the
 * user through a window looked up at that moment. Missing windows, unreadable pages and dismissed
 * dialogs come back as {"ok": false} answers rather than as exceptions.
 */
#include "faq/api.h"
#include "core/fill.h"
#include "core/json_value.h"

#include "core/clock.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/exchange.h"
#include "faq/images.h"
#include "faq/markdown.h"
#include "faq/open_link.h"
#include "faq/store.h"

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace faq {

namespace {

constexpr const char* MSG_UI_MISSING = "%s が見つかりません。このアプリと同じフォルダに置いてください。";
constexpr const char* MSG_UI_UNREADABLE = "読めません: %s";
constexpr const char* MSG_NO_OPEN_WINDOW = "ファイルを選ぶ窓を出せませんでした";
constexpr const char* MSG_NO_SAVE_WINDOW = "保存先を選ぶ窓を出せませんでした";
constexpr const char* IMPORT_TITLE = "FAQを取り込む";
constexpr const char* EXPORT_TITLE = "FAQを書き出す";
constexpr const char* FILTER_FAQ = "FAQ (*.md;*.markdown;*.txt)";
constexpr const char* FILTER_ALL = "すべてのファイル (*.*)";
constexpr const char* EXPORT_NAME = "FAQ_%s.md";


// Dismissing a dialog is no error: there is no message to show, only the mark that tells it apart
// from a failure.
const json canceled = {{"ok", false}, {"canceled", true}};

json import_with_dialog(const WindowLookup& window, const json& path, const json& overwrite) {
  std::string chosen = core::json_text(path);
  if (chosen.empty()) {
    const json no_window = {{"ok", false}, {"message", MSG_NO_OPEN_WINDOW}};
    // Calling an empty std::function throws, so an unset lookup is tested first and counts as
    // having no window.
    host::Window* w = window ? window() : nullptr;
    if (!w) return no_window;
    host::DialogAnswer picked;
    try {
      // On this system "*.*" would hide files without a dot; "*" is what "all files" means.
      picked = w->open_dialog(IMPORT_TITLE, {{FILTER_FAQ, {"*.md", "*.markdown", "*.txt"}}, {FILTER_ALL, {"*"}}},
                              false);
    } catch (const host::HostError&) {
      return no_window;  // a window without a window system to show the dialog on
    }
    if (picked.empty()) return canceled;
    chosen = picked.front().string();
  }
  return import_md(chosen, core::nonempty_truth(overwrite));
}

json export_with_dialog(const WindowLookup& window, const json& q, const json& category, const json& path) {
  std::string chosen = core::json_text(path);
  if (chosen.empty()) {
    const json no_window = {{"ok", false}, {"message", MSG_NO_SAVE_WINDOW}};
    host::Window* w = window ? window() : nullptr;
    if (!w) return no_window;
    std::optional<fs::path> picked;
    try {
      picked = w->save_dialog(EXPORT_TITLE, core::fill(EXPORT_NAME, {core::now_stamp()}), fs::path(config().here));
    } catch (const host::HostError&) {
      return no_window;
    }
    if (!picked) return canceled;
    chosen = picked->string();
  }
  // The argument order turns round here: the bridge passes q, category and path, while export_md()
  // takes the path first.
  return export_md(chosen, core::json_text(q), core::json_text(category));
}

}  // namespace

json ui_html() {
  auto path = find_file(UI_NAME);
  if (!path) return {{"ok", false}, {"message", core::fill(MSG_UI_MISSING, {UI_NAME})}};
  try {
    std::error_code ec;
    // find_file() returned a regular file, so this catches only a path that has become a folder
    // since. The throw ends in the catch below and becomes the "unreadable" message.
    if (fs::is_directory(*path, ec)) throw std::runtime_error(*path + ": is a folder");
    return {{"ok", true}, {"path", *path}, {"html", decode_bytes(core::read_file(*path))}};
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", core::fill(MSG_UI_UNREADABLE, {e.what()})}};
  }
}

bridge::Registry& attach(bridge::Registry& api, WindowLookup window) {
  using bridge::Param;
  const json none = nullptr;
  // The has() test is what lets a host's own method win. It also makes a second attach() on the
  // same table add nothing.
  auto add = [&api](const std::string& name, std::vector<Param> params, bridge::Method fn) {
    if (!api.has(name)) api.add(name, std::move(params), std::move(fn));
  };
  add("faq_ui", {}, [](const bridge::Args&) { return ui_html(); });
  // The lookup is captured by value because the lambda stays in the table after attach() returns;
  // it runs on each call, so a window opened later is found.
  add("faq_open", {{"url", std::nullopt}},
      [window](const bridge::Args& a) { return open_link(core::json_text(a[0]), window ? window() : nullptr); });
  add("faq_image", {{"path", ""}}, [](const bridge::Args& a) { return image_data(core::json_text(a[0])); });
  // The cap applies to the page's list; export_md() calls list_items() without passing it.
  add("faq_list", {{"q", ""}, {"category", ""}},
      [](const bridge::Args& a) { return list_items(core::json_text(a[0]), core::json_text(a[1]), PAGE_LIST_CAP); });
  add("faq_save", {{"item", std::nullopt}}, [](const bridge::Args& a) { return save(a[0]); });
  add("faq_delete", {{"ids", std::nullopt}}, [](const bridge::Args& a) { return delete_items(a[0]); });
  add("faq_move", {{"fid", std::nullopt}, {"delta", std::nullopt}},
      [](const bridge::Args& a) { return move(a[0], a[1]); });
  add("faq_text", {{"q", ""}, {"category", ""}},
      [](const bridge::Args& a) { return to_text(core::json_text(a[0]), core::json_text(a[1])); });
  add("faq_import", {{"path", none}, {"overwrite", false}},
      [window](const bridge::Args& a) { return import_with_dialog(window, a[0], a[1]); });
  add("faq_export", {{"q", ""}, {"category", ""}, {"path", none}},
      [window](const bridge::Args& a) { return export_with_dialog(window, a[0], a[1], a[2]); });
  // Answers a bare true or false, not an object with "ok".
  add("_faq_window", {}, [window](const bridge::Args&) { return json(window && window() != nullptr); });
  return api;
}

}  // namespace faq
