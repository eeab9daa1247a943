// The sync folder as another device or another local user may leave it: files built to exhaust
// the stack, the memory or the round's time, names that are links, FIFOs or folders, links
// planted where this program writes, and folders others can change. Each case is built for real.
#include "temp_dir.h"

#include "lexo_app/sync/journal_file.h"
#include "lexo_app/sync/sync_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>

namespace lexo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* SELF = "fedcba9876543210fedcba9876543210";
constexpr const char* OTHER = "0123456789abcdef0123456789abcdef";
const std::string HEADER = R"({"mirulen_sync":1,"kind":"journal","seq":1})";
const std::string JOURNAL = journal_file_name(false, 1);

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_gz(const fs::path& p, const std::string& text) {
  gzFile gz = gzopen(p.c_str(), "wb");
  gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
  gzclose(gz);
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string nested(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The reason read_journal gives, or "" when it reads the file whole.
std::string refusal_of(const fs::path& file) {
  try {
    read_journal(
        file, [](const json&) {}, [](const json&) {});
    return "";
  } catch (const JournalUnreadable& e) {
    return e.what();
  }
}

// A FIFO that is opened for reading blocks until a writer comes: a regression must fail the
// test, not hang it, so every case here runs under an alarm whose default action ends the process.
class Watchdog {
 public:
  Watchdog() { ::alarm(30); }
  ~Watchdog() { ::alarm(0); }
};

// A sync folder with this machine's and one other machine's folder, as an earlier version
// made them (0755).
struct SyncTree {
  SyncTree() {
    fs::create_directories(other);
    fs::create_directories(own);
  }
  test_support::TempDir temp;
  fs::path root = temp.path() / SYNC_SUBFOLDER;
  fs::path other = root / OTHER;
  fs::path own = root / SELF;
  fs::path outside = temp.path() / "outside";
};

class SyncHostile : public ::testing::Test, public SyncTree {};

TEST_F(SyncHostile, LinesBuiltToExhaustTheReaderRefuseTheFile) {
  const std::string end = "{\"end\":1}\n";
  const struct {
    const char* what;
    std::string text;
    const char* reason;  // part of the refusal; nullptr when the file reads whole
  } cases[] = {
      {"400,000 levels in the header", "{\"h\":" + nested(400'000) + "}\n{\"end\":0}\n", "入れ子"},
      {"400,000 levels in a change", HEADER + "\n{\"t\":\"rec\",\"f\":" + nested(400'000) + "}\n" + end, "入れ子"},
      {"one level past the limit", HEADER + "\n{\"t\":\"rec\",\"f\":" + nested(8) + "}\n" + end, "入れ子"},
      {"as deep as allowed", HEADER + "\n{\"t\":\"rec\",\"f\":" + nested(7) + "}\n" + end, nullptr},
      {"an escaped backslash before deep nesting",
       HEADER + "\n{\"t\":\"rec\",\"id\":\"\\\\\",\"f\":" + nested(8) + "}\n" + end, "入れ子"},
      {"brackets and escaped quotes inside a string",
       HEADER + "\n{\"t\":\"rec_del\",\"id\":\"\\\"[[[[[[[[[[{{{{{{{{{{\\\\\"}\n" + end, nullptr},
      {"a 2 MB line", HEADER + "\n{\"t\":\"rec_del\",\"id\":\"" + std::string(2u << 20, 'a') + "\"}\n" + end,
       "長すぎる行"},
      {"4.5 MB without a newline", HEADER + "\n" + std::string(4'500'000, '{'), "長すぎる行"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = other / JOURNAL;
    write_gz(file, c.text);
    const std::string reason = refusal_of(file);
    if (c.reason)
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    else
      EXPECT_EQ(reason, "");
  }
  // The header alone, and machine.json, are held to the same depth.
  write_gz(other / JOURNAL, "{\"h\":" + nested(400'000) + "}\n{\"end\":0}\n");
  EXPECT_EQ(read_journal_header(other / JOURNAL), std::nullopt);
  std::ofstream(other / MACHINE_FILE) << "{\"id\":" + nested(20'000) + "}";
  EXPECT_EQ(read_json_file(other / MACHINE_FILE), std::nullopt);
  std::ofstream(other / MACHINE_FILE) << "{\"id\":\"" + std::string(MACHINE_FILE_MAX_BYTES, 'a') + "\"}";
  EXPECT_EQ(read_json_file(other / MACHINE_FILE), std::nullopt);
}

TEST_F(SyncHostile, ANameThatIsNoRegularFileIsNeitherListedNorWaitedOn) {
  const Watchdog watchdog;
  // A whole journal elsewhere, which a link must not bring in.
  fs::create_directories(outside);
  {
    JournalWriter w(outside, JOURNAL, json::parse(HEADER));
    w.finish();
  }
  std::ofstream(outside / MACHINE_FILE) << R"({"id":"x"})";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a file elsewhere", [&](const fs::path& p) { fs::create_symlink(outside / p.filename(), p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& p : {other / JOURNAL, other / MACHINE_FILE}) fs::remove_all(p);
    c.make(other / JOURNAL);
    c.make(other / MACHINE_FILE);
    EXPECT_TRUE(machine_files(root, OTHER).empty());
    EXPECT_TRUE(other_machines_files(root, SELF).empty());
    EXPECT_NE(refusal_of(other / JOURNAL), "");
    EXPECT_EQ(read_journal_header(other / JOURNAL), std::nullopt);
    EXPECT_EQ(read_json_file(other / MACHINE_FILE), std::nullopt);
  }
}

TEST_F(SyncHostile, TheListingGivesEachFilesSizeAndTimeAsItFoundThem) {
  write_gz(other / JOURNAL, HEADER + "\n{\"end\":0}\n");
  const struct timespec times[2] = {{1'772'330'400, 5}, {1'772'330'400, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (other / JOURNAL).c_str(), times, 0), 0);
  const auto files = other_machines_files(root, SELF);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size, fs::file_size(other / JOURNAL));
  EXPECT_EQ(files[0].mtime_ns, 1'772'330'400'123'456'789);
}

TEST_F(SyncHostile, ALinkPlantedWhereThisProgramWritesRedirectsNothing) {
  fs::create_directories(outside);
  const fs::path victim = outside / "victim";
  const struct {
    const char* what;
    std::string planted;  // the name in the machine's own folder that is made a link to the victim
    std::function<void()> write;
    std::function<bool()> written;
  } cases[] = {
      {"the journal's temporary name", ".tmp-" + JOURNAL,
       [&] {
         JournalWriter w(own, JOURNAL, json::parse(HEADER));
         w.finish();
       },
       [&] { return refusal_of(own / JOURNAL).empty(); }},
      {"machine.json's temporary name", std::string(".tmp-") + MACHINE_FILE,
       [&] {
         write_json_file(own / MACHINE_FILE, json{{"id", SELF}});
       },
       [&] {
         return read_json_file(own / MACHINE_FILE) == json{{"id", SELF}};
       }},
      {"machine.json itself", MACHINE_FILE,
       [&] {
         write_json_file(own / MACHINE_FILE, json{{"id", SELF}});
       },
       [&] {
         return read_json_file(own / MACHINE_FILE) == json{{"id", SELF}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(own);
    fs::create_directories(own);
    std::ofstream(victim) << "the learner's own file";
    fs::create_symlink(victim, own / c.planted);
    c.write();
    EXPECT_EQ(bytes_of(victim), "the learner's own file");
    EXPECT_TRUE(c.written());
    EXPECT_FALSE(fs::is_symlink(own / c.planted));
  }
}

TEST_F(SyncHostile, ANameOnceWrittenIsNeverWrittenAgain) {
  {
    JournalWriter w(own, JOURNAL, json::parse(HEADER));
    w.add(json{{"t", "rec_del"}, {"id", "first"}});
    w.finish();
  }
  const std::string first = bytes_of(own / JOURNAL);
  JournalWriter again(own, JOURNAL, json::parse(HEADER));
  again.add(json{{"t", "rec_del"}, {"id", "second"}});
  EXPECT_THROW(again.finish(), JournalNameTaken);
  EXPECT_EQ(bytes_of(own / JOURNAL), first);
  // Nothing is left behind: the folder holds the one file.
  EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
}

TEST_F(SyncHostile, WhatThisProgramMakesOnlyTheLearnerCanReach) {
  // Whatever umask the program was started with.
  const mode_t saved = ::umask(0);
  const fs::path fresh = temp.path() / "fresh" / SYNC_SUBFOLDER;
  fs::create_directories(fresh.parent_path());
  const OwnFolders folders = open_own_folders(fresh, SELF);
  {
    JournalWriter w(folders.own, JOURNAL, json::parse(HEADER));
    w.finish();
  }
  write_json_file(folders.own, MACHINE_FILE, json{{"id", SELF}});
  ::umask(saved);
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_EQ(mode_of(fresh / SELF), 0700u);
  EXPECT_EQ(mode_of(fresh / SELF / JOURNAL), 0600u);
  EXPECT_EQ(mode_of(fresh / SELF / MACHINE_FILE), 0600u);
  // Files an earlier version made readable by all stay readable: they are still the learner's.
  fs::permissions(other, fs::perms(0755));
  write_gz(other / JOURNAL, HEADER + "\n{\"end\":0}\n");
  fs::permissions(other / JOURNAL, fs::perms(0644));
  EXPECT_EQ(other_machines_files(root, SELF).size(), 1u);
  EXPECT_EQ(refusal_of(other / JOURNAL), "");
}

TEST_F(SyncHostile, AFolderOthersCouldChangeIsRefusedNamingIt) {
  const bool as_root = ::geteuid() == 0;
  const struct {
    const char* what;
    std::function<void(SyncTree&)> make;
    bool own_folders_refused;     // this machine cannot write
    bool others_listed;           // the other machine's file is read
    const char* refused_machine;  // the machine folder reported, "" for mirulen itself, nullptr for none
    bool needs_root = false;
  } cases[] = {
      {"mirulen writable by everyone", [](SyncTree& t) { fs::permissions(t.root, fs::perms(0777)); }, true, false, ""},
      {"mirulen writable by its group", [](SyncTree& t) { fs::permissions(t.root, fs::perms(0775)); }, true, false, ""},
      {"mirulen a link to a folder elsewhere",
       [](SyncTree& t) {
         fs::rename(t.root, t.outside);
         fs::create_directory_symlink(t.outside, t.root);
       },
       true, false, ""},
      {"mirulen owned by another user", [](SyncTree& t) { ASSERT_EQ(::chown(t.root.c_str(), 65534, 65534), 0); }, true,
       false, "", true},
      {"another machine's folder writable by everyone", [](SyncTree& t) { fs::permissions(t.other, fs::perms(0777)); },
       false, false, OTHER},
      {"another machine's folder owned by another user",
       [](SyncTree& t) { ASSERT_EQ(::chown(t.other.c_str(), 65534, 65534), 0); }, false, false, OTHER, true},
      {"another machine's folder a link to a folder elsewhere",
       [](SyncTree& t) {
         fs::rename(t.other, t.outside);
         fs::create_directory_symlink(t.outside, t.other);
       },
       false, false, OTHER},
      {"this machine's folder writable by everyone", [](SyncTree& t) { fs::permissions(t.own, fs::perms(0777)); }, true,
       true, SELF},
      {"everything as an earlier version made it", [](SyncTree&) {}, false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !as_root) continue;  // chown to another user needs root
    SyncTree t;
    write_gz(t.other / JOURNAL, HEADER + "\n{\"end\":0}\n");
    c.make(t);
    const fs::path named = c.refused_machine
                               ? (std::string(c.refused_machine).empty() ? t.root : t.root / c.refused_machine)
                               : fs::path();
    try {
      open_own_folders(t.root, SELF);
      EXPECT_FALSE(c.own_folders_refused);
    } catch (const SyncFolderRefused& e) {
      EXPECT_TRUE(c.own_folders_refused) << e.what();
      EXPECT_NE(std::string(e.what()).find(named.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(other_machines_files(t.root, SELF).size(), c.others_listed ? 1u : 0u);
    const auto refused = refused_machine_folders(t.root);
    if (!c.refused_machine) {
      EXPECT_TRUE(refused.empty());
      continue;
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].machine, c.refused_machine);
    EXPECT_EQ(refused[0].path, named);
    EXPECT_NE(refused[0].reason.find(named.string()), std::string::npos) << refused[0].reason;
  }
  if (!as_root) GTEST_SKIP() << "the cases of folders owned by another user need root to chown";
}

}  // namespace
}  // namespace lexo
