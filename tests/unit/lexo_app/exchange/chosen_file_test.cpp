// What the imports and the preview make of a chosen path that is no word list file: refused
// at once, whatever hides behind a symlink, and nothing written.
#include "core/paths.h"
#include "lexo_app/exchange/csv_import.h"
#include "lexo_app/exchange/csv_mapped.h"
#include "study_fixture.h"

#include <sys/stat.h>

#include <functional>

namespace lexo::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(StudyTest, SymlinksToAFifoOrADeviceAreRefusedUnread) {
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir.path() / "list.csv");
  fs::create_symlink("/dev/zero", dir.path() / "zero.csv");
  const std::vector<std::pair<const char*, std::function<json(const std::string&)>>> calls = {
      {"import_csv", [this](const std::string& p) { return import_csv(col, p, true); }},
      {"preview_csv", [this](const std::string& p) { return preview_csv(col, p, nullptr, true, nullptr); }},
      {"import_csv_mapped", [this](const std::string& p) { return import_csv_mapped(col, p, nullptr, true, nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    for (const char* file : {"list.csv", "zero.csv"}) {
      SCOPED_TRACE(std::string(name) + " " + file);
      const std::string path = (dir.path() / file).string();
      EXPECT_EQ(call(path), json({{"ok", false}, {"message", "ファイルではないので読めません: " + path}}));
    }
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM words"), 0);
}

}  // namespace
}  // namespace lexo::testing
