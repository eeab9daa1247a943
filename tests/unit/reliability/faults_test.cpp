// A failing disk and damaged files: a read-only program folder, a full file system, a
// database that is not one, a log folder that is a file. Calls report the failure, nothing
// already committed is lost, and the database stays whole.
//
// Tests run as root, for whom permission bits stop nothing, so the read-only folder and the
// full disk are real mounts in a mount namespace of the test's own; where the system
// refuses one, those tests are skipped.
#include "bridge/dispatch.h"
#include "core/paths.h"
#include "core/sqlite.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/methods/prepare.h"
#include "lexo_app/settings/config.h"
#include "lexo_app/store/db.h"
#include "lexo_app/exchange/word_csv.h"
#include "../lexo_app/support.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using lexo::json;

// A mount namespace of this process's own, so the mounts vanish with it.
bool own_mounts() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

struct Mounted {
  fs::path at;
  ~Mounted() { umount2(at.c_str(), MNT_DETACH); }
};

class Faults : public ::testing::Test {
 protected:
  lexo::testing::ProgramDir dir;
  lexo::Api api;

  // Failed: thrown, or answered with "ok": false and a message.
  bool failed(const std::string& method, const json& args) {
    const bridge::Outcome out = bridge::call_safely(api.registry(), method, args);
    if (!out.ok) return !out.error.empty();
    const json value = json::parse(out.text);
    if (value.is_object() && value.value("ok", true) == false)
      return value.contains("message") || value.contains("messages");
    return false;
  }
  json ok(const std::string& method, const json& args) {
    const bridge::Outcome out = bridge::call_safely(api.registry(), method, args);
    EXPECT_TRUE(out.ok) << method << ": " << out.error;
    const json value = out.ok ? json::parse(out.text) : json();
    if (value.is_object()) {
      EXPECT_NE(value.value("ok", true), false) << out.text;
    }
    return value;
  }
  static json card(const std::string& reg_no) {
    return json::array({{{"reg_no", reg_no}, {"branch_no", 1}, {"word", "word " + reg_no}}});
  }
  int64_t count(const std::string& where) {
    auto db = lexo::connect(lexo::db_path());
    auto st = db.prepare("SELECT COUNT(*) FROM words WHERE " + where);
    st.step();
    return st.integer(0);
  }
  std::string integrity() {
    auto db = lexo::connect(lexo::db_path());
    auto st = db.prepare("PRAGMA integrity_check");
    st.step();
    return st.text(0);
  }
  fs::path csv_outside(int rows) {
    std::vector<core::csv::Row> table = {{lexo::CSV_COLS.begin(), lexo::CSV_COLS.end()}};
    for (int i = 1; i <= rows; ++i)
      table.push_back({"F" + std::to_string(i), "1", "A", "word", "", std::string(200, 'x'), "", "", "", ""});
    fs::path p = fs::temp_directory_path() / ("faults_" + std::to_string(getpid()) + ".csv");
    lexo::write_excel_csv(p, table);
    return p;
  }
};

TEST_F(Faults, ReadOnlyProgramFolderRefusesChangesAndKeepsWhatWasThere) {
  if (!own_mounts()) GTEST_SKIP() << "no mount namespace here";
  lexo::prepare(api);
  ok("save_word", card("R1"));
  const fs::path csv = csv_outside(50);

  ASSERT_EQ(mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr), 0);
  Mounted guard{dir.path()};
  ASSERT_EQ(mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << errno;
  EXPECT_TRUE(failed("save_word", card("R2")));
  EXPECT_TRUE(failed("import_csv", json::array({csv.string(), true})));
  EXPECT_TRUE(failed("export_csv", json::array({"words"})));
  EXPECT_TRUE(failed("backup", json::array()));
  EXPECT_TRUE(failed("faq_save", json::array({{{"question", "q"}, {"answer", "a"}}})));
  // Reading may work or fail, but must not throw past the bridge or hang.
  bridge::call_safely(api.registry(), "list_words", json::array());

  umount2(dir.path().c_str(), MNT_DETACH);
  EXPECT_EQ(integrity(), "ok");
  EXPECT_EQ(count("reg_no = 'R1'"), 1);
  EXPECT_EQ(count("reg_no = 'R2' OR reg_no LIKE 'F%'"), 0);
  fs::remove(csv);
}

TEST_F(Faults, FullDiskFailsTheWriteAndLosesNothingCommitted) {
  if (!own_mounts()) GTEST_SKIP() << "no mount namespace here";
  if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=4m") != 0) GTEST_SKIP() << "no tmpfs here";
  Mounted guard{dir.path()};
  lexo::load_config();
  lexo::prepare(api);
  ok("save_word", card("D1"));
  const fs::path csv = csv_outside(4000);  // ~1 MB of cards, where nothing is left

  // Fill the file system to the last byte.
  {
    std::ofstream filler(dir.path() / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  EXPECT_TRUE(failed("import_csv", json::array({csv.string(), true})));
  const bool saved = !failed("save_word", card("D2"));
  bridge::call_safely(api.registry(), "export_csv", json::array({"words"}));
  // A workbook that cannot be written whole leaves nothing behind, not even its temporary file.
  EXPECT_TRUE(failed("export_xlsx", json::array({"words"})));
  std::error_code no_folder;
  for (const auto& e : fs::directory_iterator(dir.path() / "export", no_folder)) {
    EXPECT_EQ(e.path().filename().string().find(".xlsx"), std::string::npos) << e.path();
  }
  bridge::call_safely(api.registry(), "backup", json::array());
  // Nor does a CSV export, the template or a backup: no file under its name, no temporary one.
  EXPECT_TRUE(failed("export_csv", json::array({"words"})));
  EXPECT_TRUE(failed("export_template", json::array()));
  EXPECT_TRUE(failed("backup", json::array()));
  for (const fs::path& folder : {dir.path() / "export", dir.path() / "backup"}) {
    for (const auto& e : fs::directory_iterator(folder, no_folder)) ADD_FAILURE() << "left behind: " << e.path();
  }

  fs::remove(dir.path() / "filler");
  EXPECT_EQ(integrity(), "ok");
  EXPECT_EQ(count("reg_no = 'D1'"), 1);
  EXPECT_EQ(count("reg_no = 'D2'"), saved ? 1 : 0);
  const int64_t imported = count("reg_no LIKE 'F%'");
  EXPECT_TRUE(imported == 0 || imported == 4000) << imported;
  // With room again, the same import goes through whole.
  ok("import_csv", json::array({csv.string(), true}));
  EXPECT_EQ(count("reg_no LIKE 'F%'"), 4000);
  fs::remove(csv);
}

TEST_F(Faults, DatabaseReplacedByGarbageIsReportedAndLeftAsItIs) {
  lexo::prepare(api);
  ok("save_word", card("G1"));
  std::string garbage;
  for (int i = 0; i < 65536; ++i) garbage += char((i * 7919 + 13) % 251);
  core::write_file(lexo::db_path(), garbage);

  EXPECT_TRUE(failed("list_words", json::array()));
  EXPECT_TRUE(failed("save_word", card("G2")));
  EXPECT_TRUE(failed("test_answer", json::array({"G1", 1, "単語", lexo::LEVELS[0]})));
  bridge::call_safely(api.registry(), "data_status", json::array());
  bridge::call_safely(api.registry(), "backup", json::array());
  // The damaged file is the user's to rescue: nothing writes over it.
  EXPECT_EQ(core::read_file(lexo::db_path()), garbage);
}

TEST_F(Faults, LogFolderThatIsAFileLeavesTheCallsWorking) {
  core::write_file(dir.path() / "logs", "not a folder");
  dir.write_settings("[settings]\nlog_dir = " + (dir.path() / "logs").string() + "\n");
  lexo::prepare(api);
  ok("save_word", card("L1"));
  ok("list_words", json::array());
  ok("test_answer", json::array({"L1", 1, "単語", lexo::LEVELS[0]}));
  EXPECT_EQ(count("reg_no = 'L1'"), 1);
  EXPECT_EQ(core::read_file(dir.path() / "logs"), "not a folder");
}

}  // namespace
