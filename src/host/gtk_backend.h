// The GTK 3 + WebKitGTK 4.1 backend. Only this backend and src/platform see GTK types.
#pragma once

#include "bridge/dispatch.h"
#include "host/host.h"
#include "host/ui_loop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <list>
#include <memory>
#include <string>

namespace host::gtk {

class GtkHost;

class GtkWebWindow : public Window {
 public:
  GtkWebWindow(GtkHost& host, UiLoop& loop, WindowOptions options);
  ~GtkWebWindow() override;

  Host& host() override;
  json evaluate(const std::string& expression) override;
  core::Pixels snapshot() override;
  core::Rect frame() override;
  void set_clipboard_text(const std::string& text) override;
  void set_zoom(double level) override;
  void close() override;

  // On the UI thread, as the loop starts: the web view in the given browsing context.
  void attach_view(WebKitWebContext* context, bool automation);
  void show();
  WebKitWebView* view() const { return view_; }
  // Lets the bridge calls still running finish; called when the loop has ended.
  void drain_calls();

 protected:
  DialogAnswer show_dialog(const DialogRequest& request) override;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  DialogAnswer ask(const DialogRequest& request);
  bool call_allowed(const std::string& token) const;

  GtkHost& host_;
  UiLoop& loop_;
  WindowOptions options_;
  std::string token_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<bridge::Dispatcher> calls_;
};

class GtkHost : public Host {
 public:
  GtkHost();
  ~GtkHost() override;
  std::string name() const override { return "gtk"; }
  std::string version() const override;
  std::vector<Screen> screens() override;
  core::Pixels screen_snapshot() override;
  Window& create_window(const WindowOptions& options) override;
  void run(const StartOptions& options, std::function<void(std::stop_token)> on_start) override;

  void window_gone();
  WebKitWebView* automation_view() const;

 private:
  UiLoop loop_;
  std::list<GtkWebWindow> windows_;
  int open_windows_ = 0;
};

// Sets GTK's dark preference from the desktop's settings portal and follows its changes.
void follow_desktop_color_scheme();

// Runs fn on the UI thread; before the loop first starts, right here (the main thread).
template <class T>
T on_ui(UiLoop& loop, std::function<T()> fn) {
  if (loop.not_started()) return fn();
  return loop.call<T>([fn](Reply<T> r) { r.value(fn()); });
}

}  // namespace host::gtk
