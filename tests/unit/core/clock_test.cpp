// Times counted as the wall clock shows them, and the clock tests move.
#include "core/clock.h"

#include "core/clock_file.h"
#include "core/paths.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

TEST(Clock, CivilTimesReadAndWriteBack) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c : {Case{"1970-01-01 00:00:00", true}, Case{"2024-02-29 23:59:59", true},
                        Case{"2026-12-31 12:00:00 and more", true}, Case{"2026-13-01 00:00:00", false},
                        Case{"2026-01-01", false}, Case{"2026/01/01 00:00:00", false}, Case{"", false}}) {
    const auto t = core::parse_civil(c.text);
    ASSERT_EQ(t.has_value(), c.valid) << c.text;
    if (t) {
      EXPECT_EQ(core::civil_date(t->day), std::string(c.text).substr(0, 10));
    }
  }
  EXPECT_EQ(core::parse_civil("2024-03-01 00:00:00")->day - core::parse_civil("2024-02-28 23:00:00")->day, 2);
  EXPECT_EQ(core::parse_civil("1970-01-02 01:00:01")->seconds(), 86400 + 3601);
}

TEST(Clock, MirulenNowSetsTheClockDirectlyOrThroughAFile) {
  test_support::TempDir dir;
  setenv("MIRULEN_NOW", "2030-05-06 07:08:09", 1);
  EXPECT_EQ(core::now_s(), "2030-05-06 07:08:09");
  const auto file = dir.path() / "now";
  core::write_file(file, "2031-01-02 03:04:05\n");
  setenv("MIRULEN_NOW", file.c_str(), 1);
  EXPECT_EQ(core::today_s(), "2031-01-02");
  core::write_file(file, "2031-01-09 03:04:05\n");
  EXPECT_EQ(core::today_s(), "2031-01-09");
  unsetenv("MIRULEN_NOW");
  EXPECT_NE(core::today_s(), "2031-01-09");
}

// Values that are no clock leave the real one, and the program waits for none of them.
TEST(Clock, MirulenNowThatIsNoClockLeavesTheRealOne) {
  test_support::TempDir dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& value : {std::string("0999-01-02 03:04:05"), std::string("/dev/zero"), fifo.string()}) {
    SCOPED_TRACE(value);
    setenv("MIRULEN_NOW", value.c_str(), 1);
    const std::time_t before = std::time(nullptr);
    const std::time_t now = core::now_dt();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::time(nullptr));
  }
  unsetenv("MIRULEN_NOW");
}

// A clock file read against a real clock the test moves, with the file's time stamp set by
// hand: nothing depends on how fast the test runs.
class ClockFileTest : public ::testing::Test {
 protected:
  using Time = std::chrono::system_clock::time_point;
  static constexpr const char* FIRST = "2031-01-02 03:04:05";
  static constexpr const char* SECOND = "2031-01-09 03:04:05";

  // Rewrites the file in place, as a test moving the clock does, and stamps it.
  void write(const std::string& text, Time stamp) { write_at(file, text, stamp); }
  static void write_at(const std::filesystem::path& path, const std::string& text, Time stamp) {
    core::write_file(path, text);
    const auto since = stamp.time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec at{whole.count(), static_cast<long>(std::chrono::nanoseconds(since - whole).count())};
    const timespec times[2] = {at, at};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  std::string read(const std::filesystem::path& path) {
    const auto t = clock.read(path.string());
    return t ? core::format_local(*t, core::FMT) : "none";
  }
  std::string read() { return read(file); }

  test_support::TempDir dir;
  std::filesystem::path file = dir.path() / "now";
  const Time stamp = std::chrono::system_clock::from_time_t(1'900'000'000);
  Time wall = stamp + std::chrono::hours(1);
  core::ClockFile clock{[this] { return wall; }};
};

TEST_F(ClockFileTest, RefusesWhatIsNoClockWithoutWaiting) {
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string text;  // written to the path when not empty
    std::string read;
  };
  const std::string line = std::string(FIRST) + "\n";
  const Case cases[] = {
      {"64 bytes", dir.path() / "64", line + std::string(64 - line.size(), ' '), FIRST},
      {"65 bytes", dir.path() / "65", line + std::string(65 - line.size(), ' '), "none"},
      {"year 1970", dir.path() / "1970", "1970-01-02 00:00:00\n", "1970-01-02 00:00:00"},
      {"year 9999", dir.path() / "9999", "9999-12-31 23:59:59", "9999-12-31 23:59:59"},
      {"year 0999", dir.path() / "0999", "0999-01-02 03:04:05\n", "none"},
      {"year 10000", dir.path() / "10000", "10000-01-02 03:04:05\n", "none"},
      {"no time", dir.path() / "text", "tomorrow\n", "none"},
      {"missing", dir.path() / "missing", "", "none"},
      {"folder", dir.path(), "", "none"},
      {"FIFO", fifo, "", "none"},
      {"device", "/dev/zero", "", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.text.empty()) write_at(c.path, c.text, stamp);
    EXPECT_EQ(read(c.path), c.read);
  }
}

TEST_F(ClockFileTest, ManyReadingsOpenTheFileOnceASecond) {
  write(std::string(FIRST) + "\n", stamp);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(read(), FIRST);
  EXPECT_EQ(clock.opens(), 1u);
  // A rewrite that keeps the size and the time stamp is seen once the reading is a second old.
  write(std::string(SECOND) + "\n", stamp);
  EXPECT_EQ(read(), FIRST);
  wall += std::chrono::milliseconds(1001);
  EXPECT_EQ(read(), SECOND);
  EXPECT_EQ(read(), SECOND);
  EXPECT_EQ(clock.opens(), 2u);
}

TEST_F(ClockFileTest, ARewriteIsFollowedAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> rewrite;
  };
  const std::string second = std::string(SECOND) + "\n";
  const Case cases[] = {
      {"a later time stamp", [&] { write(second, stamp + std::chrono::seconds(5)); }},
      {"another size", [&] { write(second + "\n", stamp); }},
      {"another file",
       [&] {
         const auto other = dir.path() / "other";
         write_at(other, second, stamp);
         std::filesystem::rename(other, file);
       }},
      // Read within a second of its time stamp, the first reading is not relied on: a rewrite
      // in the same tick of the file system's clock carries the same stamp.
      {"the same time stamp",
       [&] {
         wall = stamp + std::chrono::milliseconds(300);
         EXPECT_EQ(read(), FIRST);
         write(second, stamp);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file = dir.path() / c.name;
    wall = stamp + std::chrono::hours(1);
    write(std::string(FIRST) + "\n", stamp);
    EXPECT_EQ(read(), FIRST);
    c.rewrite();
    EXPECT_EQ(read(), SECOND);
  }
}

}  // namespace
