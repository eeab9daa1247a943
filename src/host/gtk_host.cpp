/*
 * Sets up GTK, creates the windows and runs the main loop that they and their pages live on.
 * Windows are collected before the start; run() then gives each a view on one shared web context,
 * shows them and stays in gtk_main until the last one is destroyed or a signal asks it to quit.
 * Requests for screens and desktop pixels go through loop_. Shutdown has a fixed order: loop_
 * ends, the start thread is joined, bridge calls are drained, and what is still queued is flushed.
 */
#include "host/gtk_backend.h"
#include "host/gtk_host.h"

#include <glib-unix.h>

#include <csignal>
#include <thread>

namespace host {

std::unique_ptr<Host> make_gtk_host() { return std::make_unique<gtk::GtkHost>(); }

namespace gtk {

namespace {

constexpr const char* NO_DISPLAY = "ディスプレイに接続できません（DISPLAY も WAYLAND_DISPLAY も使えません）";

core::Rect to_rect(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }

gboolean quit_loop(gpointer) {
  gtk_main_quit();
  // Keeps the source installed, so the id that run() holds is still valid when it is removed after
  // the loop.
  return G_SOURCE_CONTINUE;
}

gboolean start_loop(gpointer loop) {
  static_cast<UiLoop*>(loop)->begin();
  // The source is gone after this one run, which is why run() looks its id up before removing it.
  return G_SOURCE_REMOVE;
}

// pixbuf rows (RGB or RGBA, padded) -> tightly packed BGRA
core::Pixels from_pixbuf(GdkPixbuf* pb) {
  core::Pixels out;
  out.width = gdk_pixbuf_get_width(pb);
  out.height = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  // Counted in bytes and possibly more than width * channels: 5 RGB pixels fill 15 bytes but their
  // row may take 16, while the packed output row takes 20.
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  out.bgra.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    const guchar* row = src + static_cast<size_t>(y) * stride;
    std::uint8_t* dst = out.bgra.data() + static_cast<size_t>(y) * out.width * 4;
    for (int x = 0; x < out.width; ++x, row += channels, dst += 4) {
      // A source pixel 10, 20, 30 (red, green, blue) is written as 30, 20, 10, followed by 255
      // when the pixbuf has no alpha.
      dst[0] = row[2];
      dst[1] = row[1];
      dst[2] = row[0];
      dst[3] = channels == 4 ? row[3] : 255;
    }
  }
  return out;
}

}  // namespace

GtkHost::GtkHost() {
  // Unlike gtk_init, which ends the process without a display, the check variant lets the caller
  // handle the failure.
  if (!gtk_init_check(nullptr, nullptr)) throw HostError(NO_DISPLAY);
  follow_desktop_color_scheme();
}

GtkHost::~GtkHost() = default;

std::string GtkHost::version() const {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

std::vector<Screen> GtkHost::screens() {
  return on_ui<std::vector<Screen>>(loop_, [] {
    std::vector<Screen> list;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return list;
    // May be null, as GDK need not know a primary monitor; the list then keeps GDK's order. With
    // monitors A, B, C and B primary the result is B, A, C.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle area, work;
      gdk_monitor_get_geometry(m, &area);
      gdk_monitor_get_workarea(m, &work);
      Screen s{to_rect(area), to_rect(work)};
      if (m == primary)
        list.insert(list.begin(), s);
      else
        list.push_back(s);
    }
    return list;
  });
}

core::Pixels GtkHost::screen_snapshot() {
  return on_ui<core::Pixels>(loop_, [] {
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) throw HostError("画面全体を取り込めません（ルートウィンドウがありません）");
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!pb) throw HostError("画面全体を取り込めません");
    core::Pixels px = from_pixbuf(pb);
    g_object_unref(pb);
    return px;
  });
}

Window& GtkHost::create_window(const WindowOptions& options) {
  // run() attaches views and counts windows once, before gtk_main, so a later window would get
  // neither a page nor a place in open_windows_.
  if (!loop_.not_started()) throw HostError("windows are created before the loop starts");
  return windows_.emplace_back(*this, loop_, options);
}

void GtkHost::window_gone() {
  // Reached from each window's destroy signal. With two windows the count goes 2, 1, 0, and only
  // the second destruction quits the loop.
  if (--open_windows_ <= 0) gtk_main_quit();
}

WebKitWebView* GtkHost::automation_view() const { return windows_.empty() ? nullptr : windows_.front().view(); }

namespace {

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<std::pair<GtkHost*, StartOptions>*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->second.app_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that are absent stay 0: "2.5" gives 2, 5, 0.
  std::sscanf(app->second.app_version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session gets the first window's existing view instead of a new one; attach_view has
  // created it with automation control switched on, which WebKit requires of a view returned here.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer host) -> WebKitWebView* {
                     return static_cast<GtkHost*>(host)->automation_view();
                   }),
                   app->first);
}

WebKitWebContext* make_context(const StartOptions& options) {
  if (!options.storage_dir) return webkit_web_context_new_ephemeral();
  const std::string data = options.storage_dir->string();
  const std::string cache = (*options.storage_dir / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

void GtkHost::run(const StartOptions& options, std::function<void(std::stop_token)> on_start) {
  if (windows_.empty()) throw HostError("no window to show");
  WebKitWebContext* context = make_context(options);
  if (!context) throw HostError("web context could not be created");
  // The signal handler receives a raw pointer to this pair, so it has to live through gtk_main and
  // the final flush.
  auto automation = std::make_unique<std::pair<GtkHost*, StartOptions>>(this, options);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), automation.get());
  }
  for (auto& w : windows_) {
    w.attach_view(context, options.automation);
    w.show();
  }
  open_windows_ = static_cast<int>(windows_.size());

  const guint term = g_unix_signal_add(SIGTERM, quit_loop, nullptr);
  const guint intr = g_unix_signal_add(SIGINT, quit_loop, nullptr);
  // Queued as an idle source, so loop_ begins only once gtk_main is really dispatching.
  const guint begin = g_idle_add(start_loop, &loop_);
  // The start function waits for the loop to accept work, so it may evaluate at once.
  std::jthread starter([this, on_start = std::move(on_start)](std::stop_token stop) {
    while (!loop_.running() && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (on_start && !stop.stop_requested()) on_start(stop);
  });

  gtk_main();

  g_source_remove(term);
  g_source_remove(intr);
  // Quit before the loop got going: the loop must not come alive again while flushing.
  if (g_main_context_find_source_by_id(nullptr, begin)) g_source_remove(begin);
  // Comes before the join: on_start may be waiting in a Window call, which must fail rather than
  // wait for a loop that no longer turns.
  loop_.end();
  starter.request_stop();
  starter.join();
  for (auto& w : windows_) w.drain_calls();
  // Replies to the page and freed requests are queued for this thread: let them run out.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  g_object_unref(context);
}

}  // namespace gtk
}  // namespace host
