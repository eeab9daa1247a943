/*
 * Runs the setup window and connects its page to the install and uninstall callbacks. run finds
 * the page, creates the host, builds a SetupApi and gives its registry to the new window, then
 * blocks in the host's loop. Calls from the page arrive through the registry; install and
 * uninstall go through _run, which cleans the target and turns exceptions into result objects.
 * Meanwhile the callbacks report back through Ui, whose scripts reach the page as long as a window
 * is set. The path from the last successful install is kept under a mutex, because launch accepts
 * nothing else.
 */
#include "installer/installer_ui.h"
#include "core/json_value.h"

#include <spawn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "core/paths.h"
#include "core/text.h"
#include "core/fill.h"
#include "installer/resources.h"
#include "installer/window_place.h"
#include "platform/message_box.h"

// Handed to posix_spawn in launch, so the started program inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace installer {

namespace {

// The MSG_ texts reach the user, in a result object's message or in a message box; the LOG_ texts
// go to standard error only.
constexpr const char* MSG_NO_TARGET = "入れる場所を指定してください";
constexpr const char* MSG_FAILED = "失敗しました: %s";
constexpr const char* MSG_NO_UNINSTALL = "このインストーラに削除はありません";
constexpr const char* MSG_LAUNCH_FAILED = "起動できませんでした: %s";
constexpr const char* MSG_LAUNCH_REFUSED = "起動できるのは、このセットアップで入れたプログラムだけです";
constexpr const char* MSG_NO_PAGE = "画面ファイル（%s）が見つかりません。\nインストーラを作り直してください。";
constexpr const char* MSG_NO_HOST = "画面を出すための部品が読み込めませんでした。\n%s";
constexpr const char* MSG_NO_WINDOW =
    "画面を出せませんでした。\n%s\n\nこのパソコンに「WebKitGTK 4.1（libwebkit2gtk-4.1-0）」が入っていない\n"
    "可能性があります。入れてから、もう一度実行してください。";
constexpr const char* TITLE = "%s セットアップ";
constexpr const char* PICK_TITLE = "インストール先のフォルダを選んでください";
constexpr const char* LOG_PAGE_MISSED = "画面に届かなかった表示: %s（%s）";
constexpr const char* LOG_NO_FOLDER_DIALOG = "フォルダを選ぶ窓を出せませんでした: %s";
constexpr const char* LOG_NOT_CLOSED = "画面を閉じられませんでした: %s";

}  // namespace

std::optional<fs::path> setup_page() {
  fs::path page;
  // Packed but without an extraction folder is the state main leaves when unpacking throws. It
  // yields no page, and the program's own folder is deliberately not searched then.
  if (auto extracted = extraction_dir())
    page = *extracted / PAGE_NAME;
  else if (!packed())
    page = program_dir() / PAGE_NAME;  // the build lays it beside the unpacked program
  else
    return std::nullopt;
  std::error_code ec;
  if (fs::is_regular_file(page, ec)) return page;
  return std::nullopt;
}

void Ui::send(const std::string& script) {
  if (!evaluate_) return;
  try {
    evaluate_(script);
  } catch (const std::exception& e) {
    // The page may be gone or busy; the operation goes on without this line.
    std::cerr << core::fill(LOG_PAGE_MISSED, {script, e.what()}) << std::endl;
  }
}

void Ui::log(const std::string& text, const std::optional<std::string>& kind) {
  // js_str turns the text into a script literal, so quotes or line breaks in a message cannot
  // break the call. Without a kind the page receives null.
  send("uiLog(" + core::js_str(text) + "," + (kind ? core::js_str(*kind) : "null") + ")");
}

void Ui::progress(const json& percent) {
  std::optional<long long> value;
  if (percent.is_number_integer()) {
    value = percent.get<long long>();
  } else if (percent.is_number_float()) {
    double d = percent.get<double>();
    // Converting a double outside the integer's range is undefined, hence the clamp before the
    // cast; NaN and infinities are dropped first. So 42.9 sends 42 and 1e300 ends up as 100.
    if (std::isfinite(d)) value = static_cast<long long>(std::trunc(std::clamp(d, -1e9, 1e9)));
  } else if (percent.is_string()) {
    value = core::parse_int(percent.get<std::string>());
  }
  if (!value) return;
  send("uiProgress(" + std::to_string(std::clamp<long long>(*value, 0, 100)) + ")");
}

void Ui::status(const std::string& text) { send("uiStatus(" + core::js_str(text) + ")"); }

SetupApi::SetupApi(json config, InstallCallback on_install, UninstallCallback on_uninstall)
    : config_(std::move(config)), on_install_(std::move(on_install)), on_uninstall_(std::move(on_uninstall)) {
  using bridge::Args;
  // The handlers capture this, so the object has to stay at its address for as long as a window
  // uses the registry.
  registry_.add("get_config", {}, [this](const Args&) { return get_config(); });
  registry_.add("pick_dir", {{"current", json("")}}, [this](const Args& a) { return pick_dir(core::json_text(a[0])); });
  registry_.add("do_install", {{"target", json("")}, {"opts", json::object()}}, [this](const Args& a) {
    // Choices that are not an object are replaced by an empty one, so the callback can look up
    // keys without checking the type.
    json choices = a[1].is_object() ? a[1] : json::object();
    json result = _run(core::json_text(a[0]), [&](const std::string& t) { return on_install_(t, choices, ui_); });
    // Taken only after the install has finished, so a long install does not block a launch request
    // on the mutex.
    std::lock_guard lock(installed_mutex_);
    // Forgetting first means that a failed install also withdraws the permission to launch what an
    // earlier one installed.
    installed_.reset();
    // ok must be the boolean true; 1 or a text does not count. The lookups need an object, which
    // _run returns on every path.
    if (result.value("ok", json(false)) == true && result.contains("exe") && result["exe"].is_string())
      installed_ = result["exe"].get<std::string>();
    return result;
  });
  registry_.add("do_uninstall", {{"target", json("")}}, [this](const Args& a) {
    if (!on_uninstall_) return json{{"ok", false}, {"message", MSG_NO_UNINSTALL}};
    {
      // Cleared before the uninstall starts: even if it fails halfway, the program can no longer
      // be launched from this window.
      std::lock_guard lock(installed_mutex_);
      installed_.reset();
    }
    return _run(core::json_text(a[0]), [&](const std::string& t) { return on_uninstall_(t, ui_); });
  });
  registry_.add("launch", {{"exe", std::nullopt}}, [this](const Args& a) { return launch(core::json_text(a[0])); });
  registry_.add("close", {}, [this](const Args&) {
    close();
    return json(nullptr);
  });
}

// The window is borrowed, and the script function holds the bare pointer. Passing null has to
// happen before the window is gone, or a late log line would use a dead object.
void SetupApi::set_window(host::Window* window) {
  window_ = window;
  if (window)
    ui_.set_evaluate([window](const std::string& script) { window->evaluate(script); });
  else
    ui_.set_evaluate(nullptr);
}

json SetupApi::get_config() const {
  json c = config_;
  if (!c.contains("options")) c["options"] = json::array();
  if (!c.contains("state")) c["state"] = "";
  if (!c.contains("lead")) c["lead"] = "";
  // The page is offered an uninstall only if the configuration asks for it and a callback exists
  // to carry it out.
  c["uninstall"] = c.value("uninstall", false) == true && static_cast<bool>(on_uninstall_);
  return c;
}

std::optional<fs::path> pick_start_dir(const std::string& current) {
  std::error_code ec;
  if (!current.empty() && fs::is_directory(current, ec)) return fs::path(current);
  // Takes the part before the last separator: /home/me/App, not yet existing, gives /home/me, and
  // App alone gives nothing. The result is not checked for existence.
  size_t sep = current.find_last_of("/\\");
  if (sep == std::string::npos) return std::nullopt;
  std::string parent = current.substr(0, sep);
  // For /App the separator is at position 0 and the parent comes out empty, so the root is put
  // back.
  if (parent.empty() && current[0] == '/') parent = "/";
  return parent.empty() ? std::nullopt : std::optional<fs::path>(parent);
}

json SetupApi::pick_dir(const std::string& current) {
  if (!window_) return {{"ok", false}};
  try {
    auto chosen = window_->folder_dialog(PICK_TITLE, pick_start_dir(current));
    if (!chosen) return {{"ok", false}};
    // The application's name is appended to the choice: picking /home/me with the app name X gives
    // /home/me/X. A cancelled dialog and a failed one both return just ok false.
    return {{"ok", true}, {"dir", (*chosen / config_.value("app", "")).string()}};
  } catch (const std::exception& e) {
    std::cerr << core::fill(LOG_NO_FOLDER_DIALOG, {e.what()}) << std::endl;
    return {{"ok", false}};
  }
}

json SetupApi::_run(const std::string& target, const std::function<json(const std::string&)>& call) {
  std::string t = core::trim(target);
  size_t first = t.find_first_not_of('"'), last = t.find_last_not_of('"');
  // Quotes come off before expansion, so that a leading ~ in a quoted path stands at the front.
  // Text of quotes alone becomes empty and is refused below, as is anything that expands to
  // nothing.
  t = first == std::string::npos ? "" : core::expand_user_and_vars(t.substr(first, last - first + 1));
  if (t.empty()) return {{"ok", false}, {"message", MSG_NO_TARGET}};
  json result;
  try {
    result = call(t);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return {{"ok", false}, {"message", core::fill(MSG_FAILED, {e.what()})}};
  }
  // A callback may return a bare value; it is reduced to ok with an empty message, so the page and
  // the do_install handler can rely on an object.
  if (!result.is_object()) return {{"ok", core::nonempty_truth(result)}, {"message", ""}};
  return result;
}

json SetupApi::launch(const std::string& exe) {
  {
    // The page asks for a path; only the one our own install returned is ever started.
    std::lock_guard lock(installed_mutex_);
    // The comparison is exact text without normalising, so another spelling of the same path is
    // refused too. The lock ends with this block and is not held while the program starts.
    if (!installed_ || exe != *installed_) return {{"ok", false}, {"message", MSG_LAUNCH_REFUSED}};
  }
  std::error_code ec;
  const fs::path folder = fs::path(exe).parent_path();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Started in its own folder, the program never holds our extraction folder.
  if (!folder.empty() && fs::is_directory(folder, ec)) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  // Takes the path as given, without a PATH search, and returns the error number itself instead of
  // setting errno, hence strerror(err).
  int err = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return {{"ok", false}, {"message", core::fill(MSG_LAUNCH_FAILED, {std::strerror(err)})}};
  // Only after a successful start; on failure the window stays open so the page can show the
  // message.
  close();
  return {{"ok", true}};
}

void SetupApi::close() {
  if (!window_) return;
  try {
    window_->close();
  } catch (const std::exception& e) {
    std::cerr << core::fill(LOG_NOT_CLOSED, {e.what()}) << std::endl;
  }
}

void message_box(const std::string& text, const std::string& title) {
  if (platform::message_box(text, title, platform::BoxIcon::error)) return;
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int run(const json& config, InstallCallback on_install, UninstallCallback on_uninstall, const RunOptions& options) {
  const std::string app = config.value("app", "");
  const std::string title = core::fill(TITLE, {app});
  auto page = setup_page();
  if (!page) {
    message_box(core::fill(MSG_NO_PAGE, {PAGE_NAME}), title);
    return 1;
  }
  std::unique_ptr<host::Host> host;
  try {
    // An empty make_host, the default in RunOptions, would otherwise fail with an unhelpful call
    // error; this way it ends in the same message box as a host that cannot be created.
    if (!options.make_host) throw host::HostError("no window host");
    host = options.make_host();
  } catch (const std::exception& e) {
    message_box(core::fill(MSG_NO_HOST, {e.what()}), title);
    return 1;
  }
  // Declared after host, so it is destroyed before it, and outside the try block, so the handler
  // below can still detach the window.
  SetupApi api(config, std::move(on_install), std::move(on_uninstall));
  try {
    const int w = config.value("width", 640), h = config.value("height", 660);
    auto screens = host->screens();
    // Only the first screen is considered; with none reported, the placement receives 0 by 0.
    const int sw = screens.empty() ? 0 : screens.front().area.width;
    const int sh = screens.empty() ? 0 : screens.front().area.height;
    Placement place = _window_place(w, h, sw, sh, _desktop_metrics(*host));

    host::WindowOptions wo;
    wo.title = title;
    wo.url = core::file_url(*page);
    wo.left = place.x;
    wo.top = place.y;
    wo.width = place.width;
    wo.height = place.height;
    wo.min_width = WINDOW_MIN_WIDTH;
    wo.min_height = WINDOW_MIN_HEIGHT;
    wo.icons = options.icons;
    wo.api = &api.registry();
    host::Window& window = host->create_window(wo);
    api.set_window(&window);

    host::StartOptions so;
    so.automation = options.automation;
    so.app_name = app;
    so.app_version = config.value("installer_version", "");
    // Returns when the window's loop ends, with nothing to do in the background function. The
    // window is detached right after, on the failure path as well, so that no later call reaches
    // it.
    host->run(so, [](std::stop_token) {});
    api.set_window(nullptr);
  } catch (const std::exception& e) {
    api.set_window(nullptr);
    message_box(core::fill(MSG_NO_WINDOW, {e.what()}), title);
    return 1;
  }
  return 0;
}

}  // namespace installer
