/*
 * Checks that core::read_regular_file hands over the bytes of an ordinary file up to a cap, and
 * otherwise a reason with no bytes. A table covers files, links, a folder, a FIFO and a device;
 * the second test reads from /proc, where the reported size says nothing about the content.
 */
#include "core/regular_file.h"

#include "core/paths.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Refusal = core::RegularFile::Refusal;
namespace fs = std::filesystem;

TEST(ReadRegularFile, OnlyRegularFilesWithinTheCap) {
  test_support::TempDir dir;
  const fs::path list = dir.path() / "list.csv", fifo = dir.path() / "fifo";
  // Exactly 11 bytes, so a cap of 11 lets the file through and 10 refuses it.
  core::write_file(list, "word\napple\n");
  core::write_file(dir.path() / "empty.csv", "");
  // A plain blocking open of a FIFO waits for a writer, and /dev/zero has no end, so a reader that
  // skipped the check of the file's kind would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(list, dir.path() / "to_list");
  fs::create_symlink(fifo, dir.path() / "to_fifo");
  fs::create_symlink("/dev/zero", dir.path() / "to_zero");
  struct Case {
    const char* name;
    fs::path path;
    size_t cap;
    Refusal refusal;
    std::string bytes;
  };
  // Links are followed and judged by their target. A folder is reported as missing, unlike the
  // FIFO and the device, which are not_regular.
  const Case cases[] = {
      {"at the cap", list, 11, Refusal::none, "word\napple\n"},
      {"through a symlink", dir.path() / "to_list", 11, Refusal::none, "word\napple\n"},
      {"empty", dir.path() / "empty.csv", 11, Refusal::none, ""},
      {"one byte over", list, 10, Refusal::too_big, ""},
      {"missing", dir.path() / "nothing.csv", 11, Refusal::missing, ""},
      {"empty path", "", 11, Refusal::missing, ""},
      {"a folder", dir.path(), 11, Refusal::missing, ""},
      {"a FIFO with no writer", dir.path() / "to_fifo", 11, Refusal::not_regular, ""},
      {"a device without end", dir.path() / "to_zero", 11, Refusal::not_regular, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::RegularFile file = core::read_regular_file(c.path, c.cap);
    EXPECT_EQ(file.refusal, c.refusal);
    EXPECT_EQ(file.bytes, c.bytes);
  }
}

TEST(ReadRegularFile, ReadsPastTheSizeTheFileClaimsButNotPastTheCap) {
  // Files under /proc say they are empty and hold text all the same.
  const fs::path status = "/proc/self/status";
  // A cap of 1 MiB leaves ample room for the status text.
  const core::RegularFile whole = core::read_regular_file(status, 1 << 20);
  EXPECT_EQ(whole.refusal, Refusal::none);
  EXPECT_NE(whole.bytes.find("Name:"), std::string::npos);
  // The text is longer than 16 bytes, and the answer must be a refusal, not the first 16 bytes.
  const core::RegularFile capped = core::read_regular_file(status, 16);
  EXPECT_EQ(capped.refusal, Refusal::too_big);
  EXPECT_EQ(capped.bytes, "");
}

}  // namespace
