// The web-view host: the program's window onto its HTML page and the window system's
// services that only a window can give (dialogs, clipboard, pixels, screens).
// Two backends: "gtk" (GTK 3 + WebKitGTK 4.1) and "headless" (no window: tools and tests).
//
// Threads: create_window and run are called on the main thread. Every Window method may be
// called from any thread while the loop runs; work on the window is carried out on the UI
// thread and the calling thread waits for its outcome. Called after the loop has ended,
// they fail with HostError instead of waiting forever.
#pragma once

#include "core/image.h"

#include "bridge/registry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace host {

using json = nlohmann::ordered_json;

// Whatever the host cannot do: no display, dialog not shown, script failed, window closed.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Screen {
  core::Rect area;  // the monitor in desktop coordinates
  core::Rect work;  // the part not taken by panels and docks
};

// One filter line of a file dialog: a label such as "CSV (*.csv)" and its patterns ("*.csv").
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
};

struct DialogRequest {
  enum class Kind { open, save, folder, confirm };
  Kind kind = Kind::open;
  std::string title;
  std::string question;             // confirm: the yes/no question
  std::vector<FileFilter> filters;  // open and save
  bool multiple = false;            // open: several files may be chosen
  std::string proposed_name;        // save
  std::optional<std::filesystem::path> start_dir;
};

// The chosen paths in the dialog's order; empty when the user cancelled. For a confirmation,
// any entry means yes and none means no.
using DialogAnswer = std::vector<std::filesystem::path>;
// Answers dialogs in place of the user (tests, automation). It may throw to play a dialog
// that cannot be shown.
using DialogResponder = std::function<DialogAnswer(const DialogRequest&)>;

struct WindowOptions {
  std::string title;
  std::string url;               // file:/// URL of the page
  std::optional<int> left, top;  // absent: the window system places the window
  int width = 1180;
  int height = 800;
  int min_width = 0;
  int min_height = 0;
  bool text_select = true;
  double zoom = 1.0;  // the page's zoom level, 1 = 100 %
  // The window's icon as image files, one per size (the window system picks among them);
  // files that cannot be read are passed over. Empty: the window system's default.
  std::vector<std::filesystem::path> icons;
  // The methods the page may call as window.bridge.api.<name>(...): the published names of
  // this table, each call on a worker thread of its own. Null: no bridge.
  const bridge::Registry* api = nullptr;
};

struct StartOptions {
  // Browsing data kept in this folder; absent: private mode, nothing kept between runs.
  std::optional<std::filesystem::path> storage_dir;
  // Lets WebKitWebDriver drive the window (end-to-end tests); off for users.
  bool automation = false;
  // Name and version the automation session reports.
  std::string app_name;
  std::string app_version;
};

class Host;

class Window {
 public:
  virtual ~Window() = default;
  virtual Host& host() = 0;

  // Evaluates one JavaScript expression in the page and returns its value as JSON
  // (undefined -> null). An expression, not statements: the pages allow no eval.
  virtual json evaluate(const std::string& expression) = 0;

  // File dialogs. A responder, when installed on the host, answers instead of the user.
  DialogAnswer open_dialog(const std::string& title, const std::vector<FileFilter>& filters, bool multiple);
  std::optional<std::filesystem::path> save_dialog(const std::string& title, const std::string& proposed_name,
                                                   const std::optional<std::filesystem::path>& start_dir,
                                                   const std::vector<FileFilter>& filters = {});
  std::optional<std::filesystem::path> folder_dialog(
      const std::string& title, const std::optional<std::filesystem::path>& start_dir = std::nullopt);
  // A yes/no question; true only when the user answers yes.
  bool confirm(const std::string& title, const std::string& question);

  // The visible part of the page as pixels.
  virtual core::Pixels snapshot() = 0;
  // The window's outer rectangle on the desktop, frame included.
  virtual core::Rect frame() = 0;
  // Puts UTF-8 text on the desktop clipboard (kept after the program ends where possible).
  virtual void set_clipboard_text(const std::string& text) = 0;
  // Zooms the whole page, layout included (1 = 100 %).
  virtual void set_zoom(double level) = 0;
  // Closes the window; the loop ends when the last window is gone.
  virtual void close() = 0;

 protected:
  virtual DialogAnswer show_dialog(const DialogRequest& request) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // "gtk" or "headless".
  virtual std::string name() const = 0;
  // The web-view engine's own version text, e.g. "WebKitGTK 2.50.6"; may be empty.
  virtual std::string version() const = 0;
  // The screens, primary first; empty when the host knows none.
  virtual std::vector<Screen> screens() = 0;
  // The whole desktop (every screen) as pixels.
  virtual core::Pixels screen_snapshot() = 0;

  // Creates a window, shown when the loop starts. The host owns it. Throws HostError when
  // the options cannot be met (then the caller may retry without a position).
  virtual Window& create_window(const WindowOptions& options) = 0;
  // Runs the window loop until the last window closes or SIGTERM/SIGINT arrives. on_start
  // runs on a thread of its own once the loop is running; its stop token is triggered when
  // the loop ends, and run() waits for it and for every bridge call still running.
  // Throws HostError when the start options cannot be met.
  virtual void run(const StartOptions& options, std::function<void(std::stop_token)> on_start) = 0;

  void set_dialog_responder(DialogResponder responder);
  const DialogResponder& dialog_responder() const { return responder_; }

 private:
  DialogResponder responder_;
};

// The window, or a HostError saying that it is not open yet (calls that come before it).
Window& require_window(Window* window);

// No window system at all: windows exist, but scripts, pixels, clipboard and dialogs fail
// (dialogs are answered when a responder is installed).
std::unique_ptr<Host> make_headless_host();

}  // namespace host
