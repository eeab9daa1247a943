// The real GTK/WebKitGTK window under Xvfb: the page calls the program's methods through
// window.bridge.api, and the program evaluates scripts, answers dialogs and takes pixels.
#include "core/paths.h"
#include "core/png.h"
#include "host/gtk_host.h"
#include "lexo_app/methods/api.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using lexo::json;

constexpr const char* PAGE = R"(<!doctype html><html lang="ja"><meta charset="utf-8"><title>t</title>
<script>
  window.readyEvents = 0;
  window.addEventListener("bridgeready", () => { window.readyEvents += 1; });
  window.bridgeAtFirstScript = typeof window.bridge;
</script>
<body><h1>ブリッジの試験</h1><a id="away" href="https://example.com/">away</a>
<iframe id="sub" srcdoc="<p>sub</p>"></iframe></body></html>)";

// Runs an expression (which may give a Promise) in the page and waits for its outcome:
// {"ok":true,"v":...} or {"ok":false,"e":"text"}.
json settle(host::Window& w, const std::string& expr) {
  static int n = 0;
  const std::string key = "__settle" + std::to_string(++n);
  w.evaluate("(window." + key + " = null, Promise.resolve().then(() => (" + expr +
             ")).then("
             "v => { window." +
             key +
             " = {ok: true, v: v === undefined ? null : v}; },"
             "e => { window." +
             key +
             " = {ok: false, e: String(e && e.message !== undefined ? e.message : e)}; }),"
             "0)");
  for (int i = 0; i < 2000; ++i) {
    json r = w.evaluate("window." + key);
    if (!r.is_null()) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return json{{"ok", false}, {"e", "timed out"}};
}

class GtkWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    core::write_file(dir_.path() / "page.html", PAGE);
    host_ = host::make_gtk_host();
    api_.registry().add("echo", {lexo::arg("a"), lexo::arg("b", "既定")}, [](const lexo::Args& a) { return json(a); });
    api_.registry().add("boom", {}, [](const lexo::Args&) -> json { throw std::runtime_error("壊れました"); });
    api_.registry().add("meet", {}, [this](const lexo::Args&) {
      std::unique_lock lock(m_);
      ++met_;
      cv_.notify_all();
      return json(cv_.wait_for(lock, std::chrono::seconds(10), [this] { return met_ >= 2; }));
    });
    api_.registry().add("pick", {}, [this](const lexo::Args&) {
      json out = json::array();
      for (const auto& p : host::require_window(api_.window_or_null()).open_dialog("画像", {{"画像", {"*.png"}}}, true))
        out.push_back(p.string());
      return out;
    });
    api_.registry().add("_secret", {}, [](const lexo::Args&) { return json("hidden"); });
  }

  host::Window& open() {
    host::WindowOptions o;
    o.title = "Mirulen  test";
    o.url = core::file_url(dir_.path() / "page.html");
    o.left = 10;
    o.top = 20;
    o.width = 800;
    o.height = 600;
    o.min_width = 760;
    o.min_height = 480;
    o.api = &api_.registry();
    host::Window& w = host_->create_window(o);
    api_.set_window(&w);
    return w;
  }

  // Waits until the page has loaded and the bridge is there.
  static void wait_for_page(host::Window& w) {
    for (int i = 0; i < 400; ++i) {
      try {
        if (w.evaluate("document.readyState === 'complete' && typeof window.bridge") == "object") return;
      } catch (const host::HostError&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the page never showed the bridge";
  }

  lexo::testing::ProgramDir dir_;
  lexo::Api api_;
  std::unique_ptr<host::Host> host_;
  std::mutex m_;
  std::condition_variable cv_;
  int met_ = 0;
};

TEST_F(GtkWindow, ThePageCallsPublishedMethodsAndLearnsFailureTexts) {
  host::Window& w = open();
  host_->run({}, [&](std::stop_token) {
    wait_for_page(w);
    EXPECT_EQ(w.evaluate("window.bridgeAtFirstScript"), "object");
    EXPECT_EQ(w.evaluate("window.readyEvents"), 1);
    json keys = w.evaluate("Object.keys(window.bridge.api)");
    json expected = json::array();
    for (const auto& n : api_.registry().published()) expected.push_back(n);
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(settle(w, "window.bridge.api.ping()"),
              json::parse(R"({"ok":true,"v":{"ok":true,"app":"Mirulen","version":"1.7.11"}})"));
    EXPECT_EQ(settle(w, "window.bridge.api.echo(1)")["v"], json::parse(R"([1,"既定"])"));
    EXPECT_EQ(settle(w, "window.bridge.api.echo({x: [1, 2]}, null)")["v"], json::parse(R"([{"x":[1,2]},null])"));

    json few = settle(w, "window.bridge.api.echo()");
    EXPECT_EQ(few["ok"], false);
    EXPECT_NE(few["e"].get<std::string>().find("missing required argument: 'a'"), std::string::npos) << few;
    json boom = settle(w, "window.bridge.api.boom()");
    EXPECT_EQ(boom, json::parse(R"({"ok":false,"e":"壊れました"})"));
    // The program runs on after a failure.
    EXPECT_EQ(settle(w, "window.bridge.api.ping()")["ok"], true);

    // Two calls that each wait for the other: both resolve only if they overlap.
    EXPECT_EQ(settle(w, "Promise.all([window.bridge.api.meet(), window.bridge.api.meet()])")["v"],
              json::parse("[true,true]"));

    // Private names are not on the page, and the channel to the program is in a script world
    // of its own: neither the page nor a frame in it can post to it.
    EXPECT_EQ(w.evaluate("typeof window.bridge.api._secret"), "undefined");
    const std::string channel = "typeof ((w) => w.webkit && w.webkit.messageHandlers.bridge)";
    EXPECT_EQ(w.evaluate(channel + "(window)"), "undefined");
    EXPECT_EQ(w.evaluate(channel + "(document.getElementById('sub').contentWindow)"), "undefined");
    EXPECT_EQ(w.evaluate("typeof document.getElementById('sub').contentWindow.bridge"), "undefined");
    // A trailing semicolon is still one expression.
    EXPECT_EQ(w.evaluate("1 + 1; "), 2);
    // Keys keep their order both ways.
    EXPECT_EQ(w.evaluate("({b: 1, a: {d: 2, c: 3}})").dump(), R"({"b":1,"a":{"d":2,"c":3}})");
    w.close();
  });
}

TEST_F(GtkWindow, TheProgramEvaluatesAnswersDialogsAndTakesPixels) {
  host::Window& w = open();
  host_->set_dialog_responder([](const host::DialogRequest& r) -> host::DialogAnswer {
    if (r.kind != host::DialogRequest::Kind::open || !r.multiple) return {};
    return {"/tmp/a.png", "/tmp/b b.png"};
  });
  host_->run({}, [&](std::stop_token) {
    wait_for_page(w);
    EXPECT_EQ(w.evaluate("1 + 1"), 2);
    EXPECT_EQ(w.evaluate("undefined"), nullptr);
    EXPECT_THROW(w.evaluate("no_such_function()"), host::HostError);
    EXPECT_EQ(settle(w, "window.bridge.api.pick()")["v"], json::parse(R"(["/tmp/a.png","/tmp/b b.png"])"));

    // A click on a link or a script leading away is refused: the page stays.
    const std::string url = w.evaluate("location.href").get<std::string>();
    w.evaluate("(document.getElementById('away').click(), location.href = 'file:///etc/hostname', 0)");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(w.evaluate("location.href"), url);
    EXPECT_EQ(w.evaluate("document.querySelector('h1').textContent"), "ブリッジの試験");

    core::Pixels px = w.snapshot();
    EXPECT_GT(px.width, 100);
    EXPECT_GT(px.height, 100);
    ASSERT_EQ(px.bgra.size(), static_cast<size_t>(px.width) * px.height * 4);
    // Black text on white: the picture is not one colour.
    EXPECT_NE(std::count(px.bgra.begin(), px.bgra.end(), 0xff), static_cast<long>(px.bgra.size()));

    core::Rect f = w.frame();
    EXPECT_EQ(f.left, 10);
    EXPECT_EQ(f.top, 20);
    EXPECT_EQ(f.width, 800);
    ASSERT_FALSE(host_->screens().empty());
    EXPECT_EQ(host_->screens().front().area.width, 1280);

    // Round trip page -> program -> page of ping, sequential. The page's clock ticks in whole
    // milliseconds here, so each of the 200 samples is the mean of 10 calls.
    json timing = settle(w, R"((async () => {
        const samples = [];
        for (let i = 0; i < 200; i++) {
          const s = performance.now();
          for (let k = 0; k < 10; k++) await window.bridge.api.ping();
          samples.push((performance.now() - s) / 10);
        }
        samples.sort((a, b) => a - b);
        return {median_ms: samples[100], min_ms: samples[0], max_ms: samples[199]};
      })())");
    std::cout << "ping round trip: " << timing["v"].dump() << "\n";
    w.close();
  });
  // After the loop, waiting on the window fails at once instead of hanging.
  EXPECT_THROW(w.evaluate("1"), host::HostError);
}

// The top-level X window with this title (the window system's own view of it), or 0.
::Window x_window_titled(Display* d, ::Window parent, const std::string& title) {
  ::Window root_ret, parent_ret, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root_ret, &parent_ret, &children, &n)) return 0;
  ::Window found = 0;
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (unsigned int i = 0; i < n && !found; ++i) {
    Atom type;
    int format;
    unsigned long items, rest;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, children[i], name, 0, 1024, False, utf8, &type, &format, &items, &rest, &data) ==
            Success &&
        data) {
      if (title == reinterpret_cast<char*>(data)) found = children[i];
      XFree(data);
    }
    if (!found) found = x_window_titled(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// The icon sizes the window offers in _NET_WM_ICON (what task bars and window lists show),
// each with its first pixel as ARGB.
std::vector<std::tuple<long, long, unsigned long>> net_wm_icons(const std::string& title) {
  std::vector<std::tuple<long, long, unsigned long>> icons;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return icons;
  if (::Window w = x_window_titled(d, DefaultRootWindow(d), title)) {
    Atom type;
    int format;
    unsigned long items, rest;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &items, &rest, &data) == Success &&
        data) {
      const auto* v = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i + 2 < items;) {
        const long width = static_cast<long>(v[i]), height = static_cast<long>(v[i + 1]);
        icons.emplace_back(width, height, v[i + 2] & 0xffffffffUL);
        i += 2 + static_cast<unsigned long>(width * height);
      }
      XFree(data);
    }
  }
  XCloseDisplay(d);
  return icons;
}

TEST_F(GtkWindow, TheWindowOffersItsIconInEverySizeGiven) {
  auto square = [&](int size, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < size * size; ++i) px.insert(px.end(), {b, g, r, 0});
    const fs::path file = dir_.path() / ("icon" + std::to_string(size) + ".png");
    core::write_file(file, core::png_from_bgrx(size, size, px));
    return file;
  };
  core::write_file(dir_.path() / "broken.png", "not a picture");
  host::WindowOptions o;
  o.title = "アイコンの試験";
  o.api = &api_.registry();
  o.url = core::file_url(dir_.path() / "page.html");
  o.icons = {square(16, 0, 0, 0xff), dir_.path() / "broken.png", dir_.path() / "missing.png", square(32, 0xff, 0, 0)};
  host::Window& w = host_->create_window(o);
  host_->run({}, [&](std::stop_token) {
    wait_for_page(w);
    const std::vector<std::tuple<long, long, unsigned long>> expected = {{16, 16, 0xffff0000UL},
                                                                         {32, 32, 0xff0000ffUL}};
    EXPECT_EQ(net_wm_icons(o.title), expected);
    w.close();
  });
}

TEST_F(GtkWindow, BrowsingDataIsKeptInTheStorageFolderAndNotInPrivateMode) {
  const fs::path storage = dir_.path() / "webview";
  auto write_and_read = [&](std::optional<fs::path> dir, bool write) {
    json seen;
    auto host = host::make_gtk_host();
    host::WindowOptions o;
    o.url = core::file_url(dir_.path() / "page.html");
    o.api = &api_.registry();
    host::Window& w = host->create_window(o);
    host::StartOptions s;
    s.storage_dir = dir;
    host->run(s, [&](std::stop_token) {
      wait_for_page(w);
      seen = w.evaluate("localStorage.getItem('kept')");
      if (write) w.evaluate("(localStorage.setItem('kept', 'はい'), 0)");
      // Give the storage process time to write it out before the window goes.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      w.close();
    });
    return seen;
  };
  EXPECT_EQ(write_and_read(std::nullopt, true), nullptr);
  EXPECT_EQ(write_and_read(std::nullopt, false), nullptr);
  EXPECT_EQ(write_and_read(storage, true), nullptr);
  EXPECT_EQ(write_and_read(storage, false), "はい");
  EXPECT_TRUE(fs::is_directory(storage));
}

}  // namespace
