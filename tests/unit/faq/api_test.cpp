/*
 * Runs the FAQ functions the way a page does, through a bridge::Registry filled by faq::attach,
 * and also calls the page loader and the link opener directly. Each test starts with its own
 * FaqEnv, whose folder holds the files it works on. Windows come from the headless host, where a
 * dialog responder plays the user, and opened links end in a script put in place of xdg-open.
 * Answers are compared as whole JSON values or exact messages.
 */
#include "faq/api.h"

#include "core/codec.h"
#include "core/paths.h"
#include "faq/open_link.h"
#include "faq/store.h"
#include "faq_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using faq::json;

namespace {

// xdg-open replaced through PATH by a script that records its arguments, and a desktop
// without any registered application, so GIO hands every link to it.
class RecordingDesktop {
 public:
  explicit RecordingDesktop(const fs::path& dir) : record_(dir / "opened.txt") {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "xdg");
    const fs::path script = dir / "bin" / "xdg-open";
    // Each call appends one line, so several can share the file. The argument count is recorded
    // because a link split at its spaces would show as more than 1.
    core::write_file(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$FAQ_TEST_RECORD\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // Copied into a string first, since the pointer from getenv may not survive the setenv that
    // follows.
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The script's folder goes in front so that it is found before a real xdg-open.
    setenv("PATH", ((dir / "bin").string() + ":" + old_path_).c_str(), 1);
    setenv("FAQ_TEST_RECORD", record_.c_str(), 1);
    for (const char* v : {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
      setenv(v, (dir / "xdg").c_str(), 1);
  }
  // Only PATH is put back; another RecordingDesktop sets the remaining variables again for its own
  // folder.
  ~RecordingDesktop() { setenv("PATH", old_path_.c_str(), 1); }

  // Waits for the n-th recorded call ("argc|first argument").
  std::vector<std::string> calls(size_t n) {
    // The openers run on their own, so the file is read afresh every 50 ms, for about 5 seconds at
    // most. A file that does not exist yet simply gives no lines. When time runs out the result is
    // empty, which the caller's size check turns into a failure.
    for (int i = 0; i < 100; ++i) {
      std::vector<std::string> lines;
      std::ifstream in(record_);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      if (lines.size() >= n) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

 private:
  fs::path record_;
  std::string old_path_;
};

}  // namespace

TEST(FaqAttach, AddsOnlyFreeNamesAndKeepsTheHostsOwn) {
  FaqEnv env;
  bridge::Registry api;
  api.add("ping", {}, [](const bridge::Args&) { return json("pong"); });
  // Registered before attach, so attach must leave the name alone; the call further down proves
  // that this handler still answers.
  api.add("faq_open", {{"url", std::nullopt}}, [](const bridge::Args&) { return json("host's own"); });
  faq::attach(api, nullptr);
  EXPECT_EQ(api.published(),
            (std::vector<std::string>{"ping", "faq_open", "faq_ui", "faq_image", "faq_list", "faq_save", "faq_delete",
                                      "faq_move", "faq_text", "faq_import", "faq_export"}));
  EXPECT_EQ(api.call("faq_open", json::array({"mailto:x@y"})), "host's own");
  EXPECT_TRUE(api.has("_faq_window"));
  // The name exists but is missing from the published list, and the page's way of calling refuses
  // it. Only call_private reaches it, and it answers false because attach was given no way to find
  // a window.
  EXPECT_THROW(api.call("_faq_window", nullptr), bridge::CallError);
  EXPECT_EQ(api.call_private("_faq_window", nullptr), false);

  // Defaults and required arguments as the page sees them.
  json saved = api.call("faq_save", json::array({{{"question", "Q"}, {"category", "c"}}}));
  EXPECT_EQ(saved["message"], "登録しました");
  // Without arguments the search text and category take their defaults and the entry is found;
  // "other" as category filters it out, because it was saved under "c".
  EXPECT_EQ(api.call("faq_list", nullptr)["hit"], 1);
  EXPECT_EQ(api.call("faq_list", json::array({"", "other"}))["hit"], 0);
  EXPECT_EQ(api.call("faq_text", nullptr)["text"], "FAQ（1件）\n\n1. Q  ［c］\n（回答はまだありません）\n");
  // A lone entry has nowhere to move, which is an ordinary answer and not an exception. Leaving
  // out the direction throws, since it has no default.
  EXPECT_EQ(api.call("faq_move", json::array({saved["id"], 1})), json({{"ok", false}}));
  EXPECT_THROW(api.call("faq_move", json::array({saved["id"]})), bridge::CallError);
  // The argument count is right here, so the error comes from the id "x" not being a number, and
  // its type is not CallError.
  EXPECT_THROW(api.call("faq_delete", json::array({json::array({"x"})})), std::invalid_argument);
  EXPECT_EQ(api.call("faq_delete", json::array({json::array({saved["id"]})}))["count"], 1);
  EXPECT_EQ(api.call("faq_image", nullptr)["message"], "画像が見つかりません: ");
}

TEST(FaqUi, HandsOverThePageBesideTheProgramFirst) {
  FaqEnv env;
  EXPECT_EQ(
      faq::ui_html(),
      json({{"ok", false}, {"message", "faq_ui.html が見つかりません。このアプリと同じフォルダに置いてください。"}}));
  fs::create_directories(env.dir() / "_internal");
  // Stored in CP932 and expected back as UTF-8, so the loader has to work out the encoding itself.
  core::write_file(env.dir() / "_internal" / "faq_ui.html", core::encode_cp932("<p>内蔵</p>"));
  EXPECT_EQ(faq::ui_html()["html"], "<p>内蔵</p>");
  // The copy beside the program wins over the one in "_internal", and its byte order mark is
  // dropped from the HTML.
  core::write_file(env.dir() / "faq_ui.html", "\xEF\xBB\xBF<p>横</p>");
  json r = faq::ui_html();
  EXPECT_EQ(r, json({{"ok", true}, {"path", (env.dir() / "faq_ui.html").string()}, {"html", "<p>横</p>"}}));
}

TEST(FaqOpen, WebAndMailLinksOpenLocalOnesAfterAYesProgramsNever) {
  FaqEnv env;
  RecordingDesktop desktop(env.dir());
  auto host = host::make_headless_host();
  host::Window& window = host->create_window({});
  std::vector<std::string> asked;
  // Says yes to each question unless it contains "no-", where an empty answer means the user
  // cancelled. Recording the questions lets the test show when none was asked.
  host->set_dialog_responder([&](const host::DialogRequest& r) -> host::DialogAnswer {
    EXPECT_EQ(r.kind, host::DialogRequest::Kind::confirm);
    asked.push_back(r.question);
    return r.question.find("no-") != std::string::npos ? host::DialogAnswer{} : host::DialogAnswer{"yes"};
  });
  auto open = [&](const std::string& url) { return faq::open_link(url, &window); };

  const std::string refused = "開けるリンクではありません: ";
  // A full-width space counts as blank too.
  EXPECT_EQ(open(" \u3000"), json({{"ok", false}, {"message", "リンクが空です"}}));
  EXPECT_EQ(open("javascript:alert(1)")["message"], refused + "javascript:alert(1)");
  // Reaching xdg-open, this text would be taken as an option and not as a link.
  EXPECT_EQ(open("--help")["message"], refused + "--help");
  const std::string long_link = "ftp://" + std::string(100, 'x');
  EXPECT_EQ(open(long_link)["message"], refused + long_link.substr(0, 80));
  EXPECT_EQ(open((env.dir() / "missing.txt").string())["message"], refused + (env.dir() / "missing.txt").string());

  // White space at the ends goes, but the upper-case scheme, the inner space and the quotes must
  // reach the opener unchanged, as the recorded calls show.
  EXPECT_EQ(open(" HTTPS://example.com/a b?x='1'\n "), json({{"ok", true}}));
  // If a shell ever expanded this link it would create a file named "pwned"; the last lines look
  // for one in both possible folders.
  EXPECT_EQ(open("http://example.com/$(touch pwned)"), json({{"ok", true}}));
  EXPECT_EQ(open("mailto:someone@example.com"), json({{"ok", true}}));
  EXPECT_TRUE(asked.empty());

  // Programs are refused without a question, however they are reached.
  const fs::path program = env.dir() / "tool";
  core::write_file(program, "#!/bin/sh\n");
  // The execute bit alone makes this file a program, whereas a .desktop file counts as one by its
  // kind without that bit.
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  core::write_file(env.dir() / "app.desktop", "[Desktop Entry]\nExec=sh\n");
  // The harmless name must not help: the link is judged by the file it points to.
  fs::create_symlink(env.dir() / "app.desktop", env.dir() / "harmless.txt");
  for (const std::string& link :
       {program.string(), core::file_url(env.dir() / "app.desktop"), (env.dir() / "harmless.txt").string()})
    EXPECT_EQ(open(link)["message"].get<std::string>().rfind("プログラムとして動くファイルは開きません: ", 0), 0u)
        << link;
  EXPECT_TRUE(asked.empty());

  // Local files and folders: the question names the real path; only a yes opens.
  core::write_file(env.dir() / "-n odd 'name'.txt", "x");
  // The next call passes a bare relative name, which is looked up in the working folder. The name
  // starts with a dash, but the opener gets the absolute path, so it cannot be read as an option.
  fs::path cwd = fs::current_path();
  fs::current_path(env.dir());
  EXPECT_EQ(open("-n odd 'name'.txt"), json({{"ok", true}}));
  fs::current_path(cwd);
  fs::create_directories(env.dir() / "no-folder");
  // The variable is expanded before the path is checked. The folder's name contains "no-", so the
  // responder cancels and nothing is opened.
  setenv("FAQ_T_HOME", env.dir().c_str(), 1);
  EXPECT_EQ(open("$FAQ_T_HOME/no-folder"), json({{"ok", false}, {"canceled", true}}));
  EXPECT_EQ(open(core::file_url(env.dir())), json({{"ok", true}}));
  EXPECT_EQ(asked,
            (std::vector<std::string>{"次のファイルを開きますか？\n\n" + (env.dir() / "-n odd 'name'.txt").string(),
                                      "次のフォルダを開きますか？\n\n" + (env.dir() / "no-folder").string(),
                                      "次のフォルダを開きますか？\n\n" + env.dir().string()}));
  // Without a window to ask on, nothing local opens.
  EXPECT_EQ(faq::open_link(env.dir().string(), nullptr)["message"],
            "開いてよいか確かめる窓を出せないため開きません: " + env.dir().string());

  // Three web and mail links plus the two local ones that were agreed to; the refused and
  // cancelled ones must not appear.
  auto calls = desktop.calls(5);
  ASSERT_EQ(calls.size(), 5u);
  std::sort(calls.begin(), calls.end());  // the handlers run on their own and may finish in any order
  std::vector<std::string> expected{"1|HTTPS://example.com/a b?x='1'", "1|http://example.com/$(touch pwned)",
                                    "1|mailto:someone@example.com", "1|" + (env.dir() / "-n odd 'name'.txt").string(),
                                    "1|" + env.dir().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(fs::exists(env.dir() / "pwned"));
  EXPECT_FALSE(fs::exists(cwd / "pwned"));
}

TEST(FaqDialogs, ImportAndExportAskForAPathOnlyWhenNoneIsGiven) {
  FaqEnv env;
  auto host = host::make_headless_host();
  host::WindowOptions wo;
  wo.url = "file:///nothing.html";
  host::Window& window = host->create_window(wo);
  std::vector<host::DialogRequest> asked;
  // Captured by reference, so the test can change the user's reply between calls. While it is
  // empty, each dialog counts as cancelled.
  host::DialogAnswer answer;
  host->set_dialog_responder([&](const host::DialogRequest& r) {
    asked.push_back(r);
    return answer;
  });
  host::Window* current = nullptr;
  bridge::Registry api;
  faq::attach(api, [&] { return current; });

  // With no window the answer is a failure message, which differs from the "canceled" the page
  // gets once a window exists.
  EXPECT_EQ(api.call("faq_import", nullptr), json({{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}}));
  EXPECT_EQ(api.call("faq_export", nullptr), json({{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}}));
  current = &window;  // set after attach, found on the next call
  EXPECT_EQ(api.call_private("_faq_window", nullptr), true);

  const json canceled = {{"ok", false}, {"canceled", true}};
  EXPECT_EQ(api.call("faq_import", nullptr), canceled);
  // Empty search text and category with no path still lead to the save dialog.
  EXPECT_EQ(api.call("faq_export", json::array({"", ""})), canceled);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, host::DialogRequest::Kind::open);
  EXPECT_FALSE(asked[0].multiple);
  ASSERT_EQ(asked[0].filters.size(), 2u);
  EXPECT_EQ(asked[0].filters[0].label, "FAQ (*.md;*.markdown;*.txt)");
  EXPECT_EQ(asked[0].filters[0].patterns, (std::vector<std::string>{"*.md", "*.markdown", "*.txt"}));
  EXPECT_EQ(asked[0].filters[1].label, "すべてのファイル (*.*)");
  EXPECT_EQ(asked[1].kind, host::DialogRequest::Kind::save);
  EXPECT_TRUE(asked[1].filters.empty());
  EXPECT_EQ(asked[1].start_dir, env.dir());
  const std::string name = asked[1].proposed_name;
  // The proposed name contains the current time, so only its length, start and ending are
  // compared.
  EXPECT_EQ(name.size(), std::string("FAQ_20261016_114352.md").size());
  EXPECT_EQ(name.rfind("FAQ_", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 3), ".md");

  faq::save({{"question", "use"}, {"category", "使い方"}});
  faq::save({{"question", "other"}, {"category", "その他"}});
  answer = {env.dir() / "picked.md"};
  // The category leaves one of the two entries, and since no path is given the dialog's reply
  // decides where the file goes.
  json exported = api.call("faq_export", json::array({"", "使い方"}));
  EXPECT_EQ(exported["count"], 1);
  EXPECT_EQ(exported["path"], (env.dir() / "picked.md").string());
  // Reads back the file just exported, through the same dialog reply. Its question is already
  // stored, so it is skipped and not added twice.
  json imported = api.call("faq_import", nullptr);
  EXPECT_EQ(imported["message"], "0件を追加しました／1件は同じ質問があるので飛ばしました");

  // With a path there is no dialog at all.
  asked.clear();
  // The second argument turns skipping into updating, so the same entry now counts as updated.
  EXPECT_EQ(api.call("faq_import", json::array({(env.dir() / "picked.md").string(), true}))["updated"], 1);
  // The path is the third argument of the export, after the search text and the category; both are
  // empty, so both entries are written.
  EXPECT_EQ(api.call("faq_export", json::array({"", "", (env.dir() / "all.md").string()}))["count"], 2);
  EXPECT_TRUE(asked.empty());
}

// The headless host has windows but no window system: its dialogs fail, which is the same
// as having no window to show them on.
TEST(FaqDialogs, AWindowThatCannotShowDialogsAnswersLikeNoWindow) {
  FaqEnv env;
  auto host = host::make_headless_host();
  host::WindowOptions wo;
  wo.url = "file:///nothing.html";
  host::Window& window = host->create_window(wo);
  bridge::Registry api;
  // The window is found this time and no responder is set, so the failure comes from the dialog
  // itself.
  faq::attach(api, [&] { return &window; });
  EXPECT_EQ(api.call("faq_import", nullptr), json({{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}}));
  EXPECT_EQ(api.call("faq_export", json::array({"", ""})),
            json({{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}}));
}

TEST(FaqAttach, TheListThePageGetsStaysSmallEnoughToDraw) {
  FaqEnv env;
  bridge::Registry api;
  faq::attach(api, nullptr);
  {
    // Rows go straight into the table, in one transaction so that 600 inserts need a single
    // commit. The block closes the connection before the page's functions are called.
    core::sql::Db db = faq::connect();
    core::sql::Transaction tx(db, true);
    auto insert = db.prepare(
        "INSERT INTO faq (question, answer, sort, created_at, updated_at) VALUES (?, ?, ?, '', '')");
    for (int i = 1; i <= 600; ++i) {
      // Three answers of 12 MiB each come first: two fit the page's answer budget.
      insert.bind_all("q" + std::to_string(i), std::string(i <= 3 ? 12u << 20 : 10, 'a'), i);
      insert.run();
      // A statement has to be reset before new values can be bound to it.
      insert.reset();
    }
    tx.commit();
  }
  json list = api.call("faq_list", nullptr);
  // The hit count covers all matches, although the list itself stops after the two answers that
  // fit.
  EXPECT_EQ(list["hit"], 600);
  EXPECT_EQ(list["items"].size(), 2u);
  // One, ten and a hundred matches make 111. The three large entries are not among them, so
  // neither limit cuts the list.
  EXPECT_EQ(api.call("faq_list", json::array({"q5"}))["items"].size(), 111u);  // q5, q50..q59, q500..q599
  // Without the big ones, the count caps it.
  {
    core::sql::Db db = faq::connect();
    db.exec("DELETE FROM faq WHERE sort <= 3");
  }
  list = api.call("faq_list", nullptr);
  EXPECT_EQ(list["hit"], 597);
  EXPECT_EQ(list["items"].size(), faq::PAGE_LIST_CAP.items);
  // Called directly and without arguments, list_items applies no cap; the limit belongs to what
  // the page is given.
  EXPECT_EQ(faq::list_items()["items"].size(), 597u);  // export and copy still see every entry
}
