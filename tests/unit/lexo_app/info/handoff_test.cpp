/*
 * Checks how paths, named folders and text are handed to the desktop, and what message comes back
 * when that fails. The fixture places a shell script named xdg-open in a folder of its own; the
 * script appends its arguments to a text file, and calls() polls that file, so a test compares
 * exact arguments instead of watching a window open. The environment belongs to the whole process,
 * so PATH is saved in SetUp before it is changed and put back in TearDown.
 */
#include "lexo_app/info/handoff.h"

#include "core/paths.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/settings/config.h"
#include "study_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace lexo::testing {
namespace {

namespace fs = std::filesystem;

// A recording xdg-open first on PATH, no desktop handlers and no session bus, so every
// hand-over ends at the recorder and can be observed.
class Handoff : public StudyTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "bin");
    fs::create_directories(dir.path() / "share");
    record_ = dir.path() / "calls.txt";
    // Each argument gets its own brackets and each call ends with one newline. A path cut at a
    // space would therefore show up as [/a][b] instead of [/a b].
    core::write_file(dir.path() / "bin" / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                                                          record_.string() + "'\necho >> '" + record_.string() + "'\n");
    // A PATH search skips files that cannot be executed, so the script needs the execute bit.
    fs::permissions(dir.path() / "bin" / "xdg-open", fs::perms::owner_all);
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The first match on PATH wins, so the script hides an installed xdg-open while other programs
    // stay reachable.
    setenv("PATH", ((dir.path() / "bin").string() + ":" + saved_path_).c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir.path() / "share").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "share").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  // The recorder's lines, waiting briefly since nothing waits for the file manager.
  std::string calls(size_t lines) {
    // At most 100 tries, 50 ms apart, so about five seconds. Newlines are counted because the
    // script writes the arguments first and the newline after them; the file's mere existence does
    // not mean a call is complete.
    for (int i = 0; i < 100; ++i) {
      std::error_code ec;
      if (fs::exists(record_, ec)) {
        std::string text = core::read_file(record_);
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // When time runs out, whatever was recorded is returned, so the caller's comparison fails and
    // shows it.
    return fs::exists(record_) ? core::read_file(record_) : "";
  }

  fs::path record_;
  std::string saved_path_;
};

TEST_F(Handoff, RevealHandsOverOneArgumentPerPath) {
  // A shell would split this name at its spaces and run $(touch x). The last check looks for the
  // file x that such a run would leave in the current folder.
  fs::path odd = dir.path() / "-odd \"name\" $(touch x)";
  fs::create_directories(odd);
  core::write_file(odd / "card list.csv", "x");
  setenv("MIRULEN_ODD", odd.c_str(), 1);

  EXPECT_EQ(reveal(odd.string()), json({{"ok", true}, {"message", "開きました: " + odd.string()}}));
  // The variable between percent signs is replaced by its value, and the message shows the
  // resulting path.
  EXPECT_EQ(reveal("%MIRULEN_ODD%/card list.csv")["message"], "開きました: " + (odd / "card list.csv").string());
  // A file whose file manager does not answer is shown by opening its folder.
  EXPECT_EQ(calls(2), "[" + odd.string() + "]\n[" + odd.string() + "]\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(Handoff, RevealRefusesWhatIsNotThere) {
  // Blank input and null end in the same refusal, with nothing after the colon.
  EXPECT_EQ(reveal("  "), json({{"ok", false}, {"message", "見つかりません: "}}));
  EXPECT_EQ(reveal(nullptr)["message"], "見つかりません: ");
  std::string missing = (dir.path() / "gone\nline").string();
  EXPECT_EQ(reveal(missing)["message"], "見つかりません: " + missing);
  // The refusal quotes the path as it was given, with the tilde not expanded.
  EXPECT_EQ(reveal("~/surely-not-here-mirulen")["message"], "見つかりません: ~/surely-not-here-mirulen");
}

TEST_F(Handoff, OpenFolderPicksTheFolderByName) {
  Api api;
  EXPECT_EQ(open_folder(api.registry(), "backup")["message"], "開きました: " + backup_dir().string());
  EXPECT_EQ(open_folder(api.registry(), "base")["message"], "開きました: " + base_dir().string());
  // A name that is not recognised falls back to the export folder.
  EXPECT_EQ(open_folder(api.registry(), "anything")["message"], "開きました: " + export_dir().string());
  EXPECT_EQ(calls(3),
            "[" + backup_dir().string() + "]\n[" + base_dir().string() + "]\n[" + export_dir().string() + "]\n");
  EXPECT_NE(dir.log_text().find("→ reveal 開始"), std::string::npos);  // through the table, so it is logged
}

TEST_F(Handoff, WithoutAnyFileManagerTheRefusalIsJapaneseWithTheSystemsReasonAfterIt) {
  // Nothing on PATH: neither a desktop handler nor xdg-open is there.
  fs::create_directories(dir.path() / "empty");
  // This replaces the whole PATH, so even the recording script is out of reach.
  setenv("PATH", (dir.path() / "empty").c_str(), 1);
  core::write_file(dir.path() / "list.csv", "x");
  // Folder and file have different wording, and each message names the path that was asked for.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir.path(), "フォルダを開けません（" + dir.path().string() + "）: "},
      {dir.path() / "list.csv", "ファイルの場所を開けません（" + (dir.path() / "list.csv").string() + "）: "},
  };
  for (const auto& [path, start] : cases) {
    SCOPED_TRACE(path);
    json r = reveal(path.string());
    EXPECT_EQ(r["ok"], false);
    const std::string message = r["message"];
    ASSERT_EQ(message.rfind(start, 0), 0u) << message;
    // GLib's own text follows, the reason xdg-open could not be started among it.
    EXPECT_NE(message.find("xdg-open", start.size()), std::string::npos) << message;
  }
}

// No window is set on this Api, and without the two display variables a clipboard program has no
// display to connect to. Only the fixed start of the message is compared, since the reason after
// it can vary.
TEST_F(Handoff, CopyWithoutWindowOrToolSaysWhy) {
  Api api;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  json r = copy_text(api.window_or_null(), "テキスト");
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["message"].get<std::string>().rfind("コピーできません: ", 0), 0u);
}

}  // namespace
}  // namespace lexo::testing
