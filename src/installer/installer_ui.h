// The setup window: one HTML page in a web-view window, a small bridge for it, and two
// callbacks (install, uninstall) that report into the page through a Ui object.
// Generic: it knows nothing of the application being installed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/registry.h"
#include "host/host.h"

namespace installer {

using json = nlohmann::ordered_json;

inline constexpr const char* PAGE_NAME = "installer_ui.html";

// Pushes log lines, progress and status into the page. Each call evaluates one script;
// without a window, or when the script fails, it does nothing.
class Ui {
 public:
  using Evaluate = std::function<void(const std::string& script)>;
  void set_evaluate(Evaluate evaluate) { evaluate_ = std::move(evaluate); }

  void log(const std::string& text, const std::optional<std::string>& kind = std::nullopt);
  // A whole number, a fraction (cut toward zero) or a text holding a whole number,
  // clamped to 0..100; anything else sends nothing.
  void progress(const json& percent);
  void status(const std::string& text);

 private:
  void send(const std::string& script);
  Evaluate evaluate_;
};

using InstallCallback = std::function<json(const std::string& target, const json& choices, Ui& ui)>;
using UninstallCallback = std::function<json(const std::string& target, Ui& ui)>;

// The bridge object of the setup page: exactly get_config, pick_dir, do_install,
// do_uninstall, launch and close.
class SetupApi {
 public:
  SetupApi(json config, InstallCallback on_install, UninstallCallback on_uninstall = nullptr);
  const bridge::Registry& registry() const { return registry_; }
  Ui& ui() { return ui_; }
  // The window the page lives in (null: none yet, or closed).
  void set_window(host::Window* window);

  json get_config() const;
  json pick_dir(const std::string& current);
  // Starts only the program that a successful do_install of this window returned, the
  // latest one; any other path is refused.
  json launch(const std::string& exe);
  void close();
  // Trims the target, refuses an empty one and turns escaping failures into results.
  json _run(const std::string& target, const std::function<json(const std::string&)>& call);

 private:
  json config_;
  InstallCallback on_install_;
  UninstallCallback on_uninstall_;
  host::Window* window_ = nullptr;
  Ui ui_;
  std::mutex installed_mutex_;
  std::optional<std::string> installed_;
  bridge::Registry registry_;
};

// The setup page: the one this setup file unpacked from itself. A program run unpacked from
// the build folder (it carries no archive) uses the page the build put beside it. A page
// lying anywhere else, beside the setup file in a downloads folder for instance, is never
// used: that page would get the bridge. None when the page is missing.
std::optional<std::filesystem::path> setup_page();

// Where the folder dialog of pick_dir starts for the text in the page's field.
std::optional<std::filesystem::path> pick_start_dir(const std::string& current);

struct RunOptions {
  bool automation = false;  // lets WebKitWebDriver drive the window
  // Makes the window host; only the program's main() knows which backend it is.
  std::function<std::unique_ptr<host::Host>()> make_host;
  // The window's icon, one image file per size.
  std::vector<std::filesystem::path> icons;
};

// Shows the setup page until its window closes. 0 when the window was shown, 1 when it
// could not be (a message box said why).
int run(const json& config, InstallCallback on_install, UninstallCallback on_uninstall = nullptr,
        const RunOptions& options = {});

// A modal box with an OK button; the text goes to standard output when no box can be shown.
void message_box(const std::string& text, const std::string& title = "セットアップ");

}  // namespace installer
