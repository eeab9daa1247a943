// The host without a window system: what needs a screen fails with a clear text, so the
// data side runs the same methods from the command line and in tests.
#include "host/host.h"


#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace host {

namespace {

constexpr const char* NO_SCREEN = "画面なしで動いているため使えません";

class HeadlessHost;

class HeadlessWindow : public Window {
 public:
  HeadlessWindow(HeadlessHost& host, WindowOptions options) : host_(host), options_(std::move(options)) {}
  Host& host() override;
  json evaluate(const std::string&) override { throw HostError(std::string("script: ") + NO_SCREEN); }
  core::Pixels snapshot() override { throw HostError(std::string("snapshot: ") + NO_SCREEN); }
  core::Rect frame() override {
    return {options_.left.value_or(0), options_.top.value_or(0), options_.width, options_.height};
  }
  void set_clipboard_text(const std::string&) override { throw HostError(std::string("clipboard: ") + NO_SCREEN); }
  // Nothing is drawn, so the level is only kept: a zoom saved from the command line still works.
  void set_zoom(double level) override { options_.zoom = level; }
  void close() override;

 protected:
  DialogAnswer show_dialog(const DialogRequest&) override { throw HostError(std::string("dialog: ") + NO_SCREEN); }

 private:
  HeadlessHost& host_;
  WindowOptions options_;
};

class HeadlessHost : public Host {
 public:
  std::string name() const override { return "headless"; }
  std::string version() const override { return "headless"; }
  std::vector<Screen> screens() override { return {}; }
  core::Pixels screen_snapshot() override { throw HostError(std::string("screen: ") + NO_SCREEN); }

  Window& create_window(const WindowOptions& options) override {
    std::lock_guard lock(mutex_);
    return windows_.emplace_back(*this, options);
  }

  // With no events to wait for, the "loop" lasts as long as the start function or until a
  // window is closed, whichever comes first.
  void run(const StartOptions&, std::function<void(std::stop_token)> on_start) override {
    {
      std::lock_guard lock(mutex_);
      closed_ = false;
    }
    std::jthread starter([this, on_start = std::move(on_start)](std::stop_token stop) {
      if (on_start) on_start(stop);
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_; });
    lock.unlock();
    starter.request_stop();
  }

  void window_closed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  std::list<HeadlessWindow> windows_;
};

Host& HeadlessWindow::host() { return host_; }
void HeadlessWindow::close() { host_.window_closed(); }

}  // namespace

std::unique_ptr<Host> make_headless_host() { return std::make_unique<HeadlessHost>(); }

}  // namespace host
