/*
 * Checks the setup window's parts: the scripts sent to its page, the methods the page may call,
 * and which page is shown and where. Ui turns texts and numbers into JavaScript calls for an
 * evaluate callback, which the tests replace with a recorder. SetupApi cleans the folder text,
 * runs the install or uninstall callback and turns its result or exception into a JSON answer. It
 * also remembers the program from the last successful install, because launch accepts no other.
 * Headless hosts stand in for the real window.
 */
#include "installer/installer_ui.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "installer/resources.h"
#include "installer/window_place.h"
#include "temp_env.h"

using namespace installer;

namespace {

struct Scripts {
  std::vector<std::string> sent;
  // The returned function keeps a pointer to this object, so a Scripts must outlive the Ui that
  // uses it and must stay where it is.
  Ui::Evaluate sink() {
    return [this](const std::string& s) { sent.push_back(s); };
  }
};

TEST(SetupUi, LogTextArrivesUnchangedInThePage) {
  TempEnv env;
  Scripts scripts;
  Ui ui;
  ui.set_evaluate(scripts.sink());
  // Quotes, backslashes and a raw line break would each damage a script literal if left unescaped;
  // the backslash before "to", for instance, would turn into a tab.
  const std::string text = "a \"quoted\" 'word'\\path\\to\nnext line </script> 日本語\u3000";
  ui.log(text);
  ui.log("done", "ok");
  ui.status("状態 \"x\"");
  ASSERT_EQ(scripts.sent.size(), 3u);

  // Run the scripts in a real JavaScript engine with the page's three functions recording.
  std::string js =
      "const seen = [];\n"
      "function uiLog(t, k) { seen.push(['log', t, k]); }\n"
      "function uiStatus(t) { seen.push(['status', t]); }\n";
  for (const auto& s : scripts.sent) js += s + ";\n";
  // The calls come back through a file, which leaves the command's output free for error messages;
  // process.argv[2] is the first argument after the script's name.
  js += "require('fs').writeFileSync(process.argv[2], JSON.stringify(seen));\n";
  put(env.root() / "page.js", js);
  auto [status, out] = run_command("node '" + (env.root() / "page.js").string() + "' '" +
                                   (env.root() / "seen.json").string() + "'");
  ASSERT_EQ(status, 0) << out;
  const json seen = json::parse(get(env.root() / "seen.json"));
  EXPECT_EQ(seen[0], json({"log", text, nullptr}));
  EXPECT_EQ(seen[1], json({"log", "done", "ok"}));
  EXPECT_EQ(seen[2], json({"status", "状態 \"x\""}));
}

TEST(SetupUi, ProgressIsAWholeNumberFromZeroToHundred) {
  // Numbers are limited to 0..100 and lose their fraction, so 33.9 gives 33. Text counts only if
  // it is a whole number once trimmed: " 7 " gives 7, but "7.5" is refused. An empty expectation
  // means that no script is sent at all, leaving the bar where it was.
  const std::vector<std::pair<json, std::string>> cases = {
      {150, "uiProgress(100)"},
      {-5, "uiProgress(0)"},
      {42, "uiProgress(42)"},
      {33.9, "uiProgress(33)"},
      {"70", "uiProgress(70)"},
      {" 7 ", "uiProgress(7)"},
      {"abc", ""},
      {"7.5", ""},
      {nullptr, ""},
      {json::array(), ""},
  };
  for (const auto& [in, expected] : cases) {
    Scripts scripts;
    Ui ui;
    ui.set_evaluate(scripts.sink());
    ui.progress(in);
    EXPECT_EQ(scripts.sent, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
        << in.dump();
  }
}

TEST(SetupUi, ScriptsWithoutAWorkingPageDoNothing) {
  Ui none;
  // No evaluate callback has been set, so the calls have nowhere to go and must simply return.
  none.log("x");
  none.progress(5);
  auto host = host::make_headless_host();
  host::Window& window = host->create_window({});
  SetupApi api({{"app", "Mirulen"}}, [](const std::string&, const json&, Ui&) { return json(true); });
  api.set_window(&window);
  // The headless window refuses every script; the calls go on, and the log keeps what was lost.
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(api.ui().log("x"));
  EXPECT_NO_THROW(api.ui().progress(50));
  EXPECT_NO_THROW(api.ui().status("dropped status"));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("uiProgress(50)"), std::string::npos) << logged;
  EXPECT_NE(logged.find("dropped status"), std::string::npos) << logged;
}

TEST(SetupApi, PublishesExactlySixMethodsAndCompletesTheConfig) {
  SetupApi with(
      {{"app", "Mirulen"}, {"uninstall", true}}, [](auto&, auto&, auto&) { return json(true); },
      [](auto&, auto&) { return json(true); });
  // The order is compared along with the names. Everything listed here can be called from the
  // page, so an addition has to show up in this test.
  EXPECT_EQ(with.registry().published(),
            (std::vector<std::string>{"get_config", "pick_dir", "do_install", "do_uninstall", "launch", "close"}));
  EXPECT_EQ(with.get_config(),
            json({{"app", "Mirulen"}, {"uninstall", true}, {"options", json::array()}, {"state", ""}, {"lead", ""}}));

  // Without an uninstall callback the config's own true is overridden with false. The method stays
  // published and answers with a refusal.
  SetupApi without({{"app", "Mirulen"}, {"uninstall", true}}, [](auto&, auto&, auto&) { return json(true); });
  EXPECT_EQ(without.get_config()["uninstall"], false);
  EXPECT_EQ(without.registry().call("do_uninstall", json::array({"/x"})),
            json({{"ok", false}, {"message", "このインストーラに削除はありません"}}));
}

TEST(SetupApi, RunnerTrimsRefusesEmptyAndCatchesFailures) {
  TempEnv env;
  env.set("MIRULEN_TEST_ROOT", "/opt");
  std::vector<std::string> targets;
  json answer;
  bool fail = false;
  // The runner captures answer and fail by reference, so the test changes its behaviour between
  // calls. Null or left-out choices must still reach it as an object.
  SetupApi api({{"app", "Mirulen"}}, [&](const std::string& t, const json& choices, Ui&) {
    targets.push_back(t);
    EXPECT_TRUE(choices.is_object());
    if (fail) throw std::runtime_error("boom");
    return answer;
  });
  // Each of these is empty once spaces and quotes are stripped, so the runner must not be called.
  for (const char* empty : {"", "   ", "\"\"", " \"\"\" "}) {
    EXPECT_EQ(api.registry().call("do_install", json::array({empty, json::object()})),
              json({{"ok", false}, {"message", "入れる場所を指定してください"}}))
        << empty;
  }
  EXPECT_TRUE(targets.empty());

  answer = {{"ok", true}, {"exe", "/x"}, {"message", "m"}};
  EXPECT_EQ(api.registry().call("do_install", json::array({"  \"$MIRULEN_TEST_ROOT/M\" ", {{"desktop", true}}})),
            answer);
  EXPECT_EQ(targets.back(), "/opt/M");
  // A result that is not an object is judged by whether it counts as true: 0 fails and "yes"
  // succeeds, both with an empty message.
  answer = 0;
  EXPECT_EQ(api.registry().call("do_install", json::array({"/a", nullptr})), json({{"ok", false}, {"message", ""}}));
  answer = "yes";
  EXPECT_EQ(api.registry().call("do_install", json::array({"/a"})), json({{"ok", true}, {"message", ""}}));
  // An empty text or list is no success either.
  for (json empty : {json(""), json::array()}) {
    answer = empty;
    EXPECT_EQ(api.registry().call("do_install", json::array({"/a"})), json({{"ok", false}, {"message", ""}}))
        << empty.dump();
  }
  fail = true;
  EXPECT_EQ(api.registry().call("do_install", json::array({"/a", {}})),
            json({{"ok", false}, {"message", "失敗しました: boom"}}));
}

TEST(SetupApi, PickDirStartsInTheFieldOrItsParentAndAppendsTheAppName) {
  TempEnv env;
  auto host = host::make_headless_host();
  host::Window& window = host->create_window({});
  std::vector<std::optional<fs::path>> starts;
  std::vector<fs::path> answers = {env.root() / "apps", env.root() / "apps"};
  // Notes where each dialog starts and hands out the two prepared answers; after that an empty
  // answer stands for a cancelled dialog.
  host->set_dialog_responder([&](const host::DialogRequest& r) {
    starts.push_back(r.start_dir);
    if (answers.empty()) return host::DialogAnswer{};
    host::DialogAnswer a{answers.front()};
    answers.erase(answers.begin());
    return a;
  });
  SetupApi api({{"app", "Mirulen"}}, [](auto&, auto&, auto&) { return json(true); });
  EXPECT_EQ(api.pick_dir("/x"), json({{"ok", false}}));  // no window yet
  api.set_window(&window);

  const std::string existing = env.root().string();
  EXPECT_EQ(api.registry().call("pick_dir", json::array({existing})),
            json({{"ok", true}, {"dir", (env.root() / "apps/Mirulen").string()}}));
  api.pick_dir(existing + "/not/there/Mirulen");
  EXPECT_EQ(api.pick_dir("Mirulen"), json({{"ok", false}}));  // cancelled
  // Four calls but three dialogs, since the one made before set_window opened none.
  ASSERT_EQ(starts.size(), 3u);
  // An existing folder is the start itself. A missing one gives its parent, even if that is
  // missing too, and a bare name has no parent, so no start is passed.
  EXPECT_EQ(starts[0], env.root());
  EXPECT_EQ(starts[1], env.root() / "not/there");
  EXPECT_EQ(starts[2], std::nullopt);

  host->set_dialog_responder([](const host::DialogRequest&) -> host::DialogAnswer { throw host::HostError("no"); });
  EXPECT_EQ(api.pick_dir(existing), json({{"ok", false}}));
}

TEST(SetupApi, LaunchStartsOnlyTheProgramThisSetupJustInstalled) {
  TempEnv env;
  const fs::path app = env.root() / "app dir/run.sh";
  const fs::path other = env.root() / "other/run.sh";
  for (const fs::path& p : {app, other}) {
    // The script writes its working directory to a file beside itself, which shows both that it
    // ran and where it was started.
    put(p, "#!/bin/sh\npwd > \"$0.cwd\"\n");
    fs::permissions(p, fs::perms::owner_all);
  }
  json answer = {{"ok", true}, {"exe", app.string()}, {"message", "m"}};
  SetupApi api(
      {{"app", "Mirulen"}}, [&](auto&, auto&, auto&) { return answer; }, [](auto&, auto&) { return json(true); });
  const json refused = {{"ok", false}, {"message", "起動できるのは、このセットアップで入れたプログラムだけです"}};
  const auto launch = [&](const fs::path& exe) { return api.registry().call("launch", json::array({exe.string()})); };

  EXPECT_EQ(launch(app), refused);  // nothing installed yet
  api.registry().call("do_install", json::array({"/target"}));
  // The last path reaches the installed script by another spelling and is refused as well: the
  // path has to match the one the install reported.
  for (const fs::path& p : {other, fs::path("/bin/sh"), env.root() / "app dir/../app dir/run.sh"})
    EXPECT_EQ(launch(p), refused) << p;
  EXPECT_FALSE(fs::exists(other.string() + ".cwd"));

  EXPECT_EQ(launch(app), json({{"ok", true}}));
  // launch returns without waiting for the script, and the shell creates the output file before
  // pwd fills it, so the wait needs both conditions.
  ASSERT_TRUE(eventually([&] { return fs::exists(app.string() + ".cwd") && !get(app.string() + ".cwd").empty(); }));
  EXPECT_EQ(get(app.string() + ".cwd"), app.parent_path().string() + "\n");

  // A failed install, or an uninstall, leaves nothing to start.
  answer = {{"ok", false}, {"message", "no"}};
  api.registry().call("do_install", json::array({"/target"}));
  EXPECT_EQ(launch(app), refused);
  // Installed again first, so that the uninstall really has a program to forget.
  answer = {{"ok", true}, {"exe", app.string()}, {"message", "m"}};
  api.registry().call("do_install", json::array({"/target"}));
  api.registry().call("do_uninstall", json::array({"/target"}));
  EXPECT_EQ(launch(app), refused);

  // The path matches the reported one and passes the check, so the error comes from the attempt to
  // start it.
  answer = {{"ok", true}, {"exe", (env.root() / "missing").string()}, {"message", "m"}};
  api.registry().call("do_install", json::array({"/target"}));
  EXPECT_EQ(api.launch((env.root() / "missing").string()),
            json({{"ok", false}, {"message", "起動できませんでした: No such file or directory"}}));
}

// A host that only notes which page its window was given.
class PageHost : public host::Host {
 public:
  std::string name() const override { return "headless"; }
  std::string version() const override { return ""; }
  std::vector<host::Screen> screens() override { return {}; }
  core::Pixels screen_snapshot() override { return inner_->screen_snapshot(); }
  host::Window& create_window(const host::WindowOptions& o) override {
    *url_ = o.url;
    return inner_->create_window(o);
  }
  // Returns at once instead of waiting for a window to close, which lets the test call the real
  // run() and go on.
  void run(const host::StartOptions&, std::function<void(std::stop_token)>) override {}
  explicit PageHost(std::string* url) : url_(url) {}

 private:
  std::string* url_;
  std::unique_ptr<host::Host> inner_ = host::make_headless_host();
};

// Files created beside the test program for one test, removed again afterwards.
struct Planted {
  // Kept in order of creation, folder before file. The destructor walks it backwards, because
  // fs::remove takes a folder only when it is empty.
  std::vector<fs::path> made;
  void put_new(const fs::path& p, const std::string& text) {
    // A file that was already there is neither overwritten nor noted, so the cleanup leaves it
    // alone.
    if (fs::exists(p)) return;
    if (!fs::exists(p.parent_path())) made.push_back(p.parent_path());
    made.push_back(p);
    put(p, text);
  }
  ~Planted() {
    std::error_code ec;
    for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);
  }
};

TEST(SetupPage, OnlyThePageUnpackedFromTheSetupFileIsUsed) {
  TempEnv env;
  Planted planted;
  planted.put_new(program_dir() / PAGE_NAME, "planted");
  planted.put_new(program_dir() / "_internal" / PAGE_NAME, "planted");
  const fs::path extracted = env.root() / "tmp/Mirulen-setup-abcdef";
  put(extracted / PAGE_NAME, "ours");
  // Both settings belong to the process, not to this test; they are set back to none and false
  // further down.
  set_extraction_dir(extracted);
  set_packed(true);

  std::string url;
  RunOptions options;
  options.make_host = [&] { return std::make_unique<PageHost>(&url); };
  EXPECT_EQ(run(
                {{"app", "Mirulen"}}, [](auto&, auto&, auto&) { return json(true); }, nullptr, options),
            0);
  EXPECT_EQ(url, core::file_url(extracted / PAGE_NAME));
  EXPECT_EQ(setup_page(), extracted / PAGE_NAME);

  // Without its own page, or packed but not unpacked, the setup file has none.
  fs::remove(extracted / PAGE_NAME);
  // The planted pages are still beside the program, yet a packed setup must not fall back to them.
  EXPECT_EQ(setup_page(), std::nullopt);
  set_extraction_dir(std::nullopt);
  EXPECT_EQ(setup_page(), std::nullopt);

  // Run unpacked from the build folder: the page the build put beside the program.
  set_packed(false);
  EXPECT_EQ(setup_page(), program_dir() / PAGE_NAME);
}

TEST(WindowPlace, WorkedExamples) {
  // The host size is in the window's own units, while the metrics are in screen pixels: left, top,
  // right and bottom of the work area, then screen size and DPI. Without x and y no position is
  // chosen.
  struct Case {
    int host_w, host_h;
    std::optional<DesktopMetrics> metrics;
    int w, h;
    std::optional<int> x, y;
  };
  // In the second case the scale is 1920 / 1280 = 1.5, so the work area is 1032 / 1.5 = 688 high,
  // and 688 less two margins of 38 gives 612. In the fifth the work area is 600 x 560; less the
  // margins that is 524 x 484, so the minimum of 560 x 520 applies, placed at 100 + 38 and 30 +
  // 38.
  const std::vector<Case> cases = {
      {1920, 1080, DesktopMetrics{0, 0, 1920, 1040, 1920, 1080, 96}, 640, 660, 38, 38},
      {1280, 720, DesktopMetrics{0, 0, 1920, 1032, 1920, 1080, 144}, 640, 612, 38, 38},
      {1024, 600, std::nullopt, 640, 520, std::nullopt, std::nullopt},
      {0, 0, DesktopMetrics{0, 0, 1920, 1040, 1920, 1080, 96}, 640, 660, std::nullopt, std::nullopt},
      // A work area smaller than the window with margins: the minimum size wins.
      {800, 600, DesktopMetrics{100, 30, 700, 590, 800, 600, 96}, 560, 520, 138, 68},
      // Very small: the margin drops to an eighth of the work area, at least 8.
      {800, 600, DesktopMetrics{0, 0, 80, 60, 800, 600, 96}, 560, 520, 0, 0},
  };
  for (const auto& c : cases) {
    Placement p = _window_place(640, 660, c.host_w, c.host_h, c.metrics);
    EXPECT_EQ(p.width, c.w) << c.host_w;
    EXPECT_EQ(p.height, c.h) << c.host_w;
    EXPECT_EQ(p.x, c.x) << c.host_w;
    EXPECT_EQ(p.y, c.y) << c.host_w;
  }
}

}  // namespace
