/*
 * Takes the program from its settings to the end of the window loop. app_main loads the settings,
 * answers version and help requests, finds the page, makes the host, prepares the database, opens
 * the window and attaches the sync runner before it enters the loop. Its locals are destroyed in
 * reverse order, so the sync runner and the warm-up end before the host, and the Api goes last;
 * moving a declaration changes that. An exception that no inner handler takes is reported with the
 * step it happened in.
 */
#include "lexo_app/startup/app.h"

#include "bridge/traced.h"
#include "core/fill.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/text.h"
#include "lexo_app/startup/cmdline.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/info/info.h"
#include "lexo_app/methods/prepare.h"
#include "lexo_app/store/catalogue_warmup.h"
#include "lexo_app/store/db.h"
#include "lexo_app/study/zoom_pref.h"
#include "lexo_app/startup/dialog_answers.h"
#include "lexo_app/startup/geometry.h"
#include "lexo_app/settings/log.h"
#include "lexo_app/startup/page_check.h"
#include "lexo_app/startup/show_text.h"
#include "lexo_app/sync/sync_runner.h"

#include <cstdio>

namespace lexo {

namespace fs = std::filesystem;

namespace {

constexpr const char* PROFILE_FAILED = "WebKitGTK の作業フォルダを作れないため既定のまま: ";
constexpr const char* OPTIONS_REJECTED = "起動オプションが合わないため、既定の設定で画面を開き直します: ";
constexpr const char* LOOP_START = "画面ループを始めます（閲覧データ: ";
constexpr const char* PRIVATE_MODE = "残さない";
constexpr const char* END_ENTRY = "終了";
// The two places take the failure detail and the executable's path, in that order.
constexpr const char* HOST_FAILED =
    "画面の部品（WebKitGTK の Web ビュー）を読み込めませんでした。\n\n"
    "%s\n\n"
    "実行ファイル: %s\n\n"
    "画面のある環境（DISPLAY または WAYLAND_DISPLAY）で起動してください。"
    "部品がない場合は WebKitGTK 4.1 を入れてください（Debian: apt install libwebkit2gtk-4.1-0）。";

std::string start_entry(const fs::path& page, const core::Rect& g) {
  char geometry[64];
  // Four ints of up to 11 characters, three separators and the final zero need 48 bytes, so 64
  // cannot cut the text.
  std::snprintf(geometry, sizeof geometry, "%d,%d %dx%d", g.left, g.top, g.width, g.height);
  return std::string("起動 v") + APP_VERSION + " html=" + page.string() + " db=" + db_path().string() +
         " 窓=" + geometry;
}

// The host rejected the start options only when the loop never started: then retry plainly.
void run_loop(host::Host& host, host::Window& window, host::StartOptions options) {
  auto check = [&window](std::stop_token stop) { after_start(window, stop); };
  try {
    host.run(options, check);
  } catch (const host::HostError& e) {
    log_write(OPTIONS_REJECTED + std::string(e.what()));
    // The plain options leave out storage_dir, so the retry runs without the profile folder, while
    // automation and the program's name and version carry over. A HostError from this second run
    // goes on to app_main.
    host::StartOptions plain;
    plain.automation = options.automation;
    plain.app_name = options.app_name;
    plain.app_version = options.app_version;
    host.run(plain, check);
  }
}

// Tells the page that another machine's changes came in, so it draws them: the event
// "mirulen-synced" on window with the round's result. The JSON is ASCII only, a plain literal.
void tell_page_synced(host::Window& window, const json& result) {
  try {
    // The replace handler writes U+FFFD for invalid UTF-8; the default one would throw, and the
    // catch below would then drop the event.
    window.evaluate("window.dispatchEvent(new CustomEvent('mirulen-synced', {detail: " +
                    result.dump(-1, ' ', true, json::error_handler_t::replace) + "}))");
  } catch (const std::exception&) {
    // The window is closing or its page not there yet: the page reads everything afresh anyway.
  }
}

host::Window& open_window(host::Host& host, const Api& api, const fs::path& page, const core::Rect& g) {
  host::WindowOptions options;
  options.title = std::string(APP_TITLE) + "  " + APP_BUILD;
  options.url = core::file_url(page);
  options.left = g.left;
  options.top = g.top;
  options.width = g.width;
  options.height = g.height;
  options.min_width = MIN_WIDTH;
  options.min_height = MIN_HEIGHT;
  options.text_select = true;
  options.zoom = stored_zoom(api.collection());
  options.icons = app_icon_files();
  // Only the address is passed, so the Api has to outlive the window; app_main declares it before
  // the host for that.
  options.api = &api.registry();
  try {
    return host.create_window(options);
  } catch (const host::HostError&) {
    // The second try drops only the position and keeps size, zoom and the rest. If that fails too,
    // the error reaches app_main.
    options.left.reset();
    options.top.reset();
    return host.create_window(options);
  }
}

}  // namespace

// The folder is made here, before the loop starts, so a failure costs only the stored browsing
// data and not the start.
std::optional<fs::path> profile_dir() {
  if (!conf_bool("webview_profile")) return std::nullopt;
  fs::path dir = path_of("webview_profile_dir", "webview");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    log_write(PROFILE_FAILED + (ec ? ec.message() : dir.string()));
    return std::nullopt;
  }
  return dir;
}

std::string missing_page_text() {
  std::vector<std::string> dirs;
  for (const auto& d : html_dirs()) dirs.push_back(d.string());
  return std::string("画面のHTML（") + HTML_NAME + "）が見つかりません。\n\n探した場所:\n  " +
         core::join(dirs, "\n  ") + "\n\nどちらかに置くか、" + base_stem() +
         ".ini の html_name に名前を書いてください。";
}

int app_main(const std::vector<std::string>& args, const HostFactory& make_host) {
  // Declared outside the try so that the handler at the end can still read it; set it anew before
  // each new stage, or a failure is reported under the previous one.
  const char* step = "設定の読み込み";
  try {
    Api api;
    prepare_settings(api);

    step = "コマンドライン";
    // Comes after the settings, since the help text prints paths taken from them, and before the
    // page, host and database, which neither answer needs.
    switch (parse_command(args)) {
      case Command::version: show_text(version_text()); return 0;
      case Command::help: show_text(help_text()); return 0;
      case Command::run: break;
    }

    step = "画面のHTMLを探す";
    const std::optional<fs::path> page = find_html();
    if (!page) {
      show_text(missing_page_text());
      return 1;
    }

    step = "Web ビューの読み込み";
    std::unique_ptr<host::Host> host;
    // Has its own handler so that a host that cannot be made gets the message about WebKitGTK and
    // the display. It also stands before prepare_database, so such a start does not reach the
    // seeding.
    try {
      host = make_host();
    } catch (const std::exception& e) {
      show_text(core::fill(HOST_FAILED, {bridge::failure_detail(e), core::exe_path().string()}));
      return 1;
    }

    step = "データベースの準備";
    prepare_database(api);
    // Joined before the collection goes, on every way out of here.
    const std::jthread warmup = warm_catalogue(api.collection());

    step = "画面を開く";
    const core::Rect geometry = window_geometry(work_area(host->screens()));
    host::Window& window = open_window(*host, api, *page, geometry);
    api.set_window(&window);
    // Stopped, after its round in progress, before the window and the collection go.
    SyncRunner sync(api.collection(), [&window](const json& result) { tell_page_synced(window, result); });
    api.set_sync_runner(&sync);
    log_write(start_entry(*page, geometry));
    log_write("環境 WebView=" + host_version(&window) + " 実行環境=" + core::runtime_version() +
              " 実行ファイル=" + core::exe_path().string());

    host::StartOptions options;
    // nullopt here is the private mode that the log entry below names.
    options.storage_dir = profile_dir();
    options.automation = automation_requested(args);
    // Only a driven window lets a test answer its file dialogs; a normal start never does.
    if (options.automation) {
      if (auto answers = automation_dialog_answers()) host->set_dialog_responder(*answers);
    }
    options.app_name = APP_TITLE;
    options.app_version = APP_VERSION;
    log_write(LOOP_START + (options.storage_dir ? options.storage_dir->string() : PRIVATE_MODE) + "）" +
              (options.automation ? " 自動操作あり" : ""));

    step = "画面ループ";
    run_loop(*host, window, options);
    log_write(END_ENTRY);
    return 0;
  } catch (...) {
    // The handler has no exception object to pass on, so the detail must be fetched in here, while
    // the exception is still the current one.
    report_startup_failure(bridge::current_failure_detail() + "\n  手順: " + step);
    return 1;
  }
}

}  // namespace lexo
