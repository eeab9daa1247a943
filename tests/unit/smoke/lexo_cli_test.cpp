// lexo_cli as a user runs it: a process with a program folder, arguments, exit status.
#include "temp_dir.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command: its standard output and exit status.
Result shell(const std::string& cmd) {
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int raw = ::pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

class LexoCli : public ::testing::Test {
 protected:
  // The installed lexo_cli unless `program` names another copy; `cwd` is the working folder.
  Result run(const std::vector<std::string>& args, const fs::path& program = fs::path(MIRULEN_DIST) / "lexo_cli",
             const fs::path& cwd = fs::current_path()) {
    std::string cmd = "cd " + quote(cwd.string()) + " && " + quote(program.string());
    for (const auto& a : args) cmd += " " + quote(a);
    const fs::path err = base_ / "stderr.txt";
    Result r = shell(cmd + " 2>" + quote(err.string()));
    r.err = core::read_file(err);
    return r;
  }

  test_support::TempDir temp_{"lexo_cli_"};
  const fs::path base_ = temp_.path();
};

TEST_F(LexoCli, PingPrintsTheResultAndPreparesTheProgramFolder) {
  Result r = run({"--base", base_.string(), "ping"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\":true,\"app\":\"Mirulen\",\"version\":\"1.7.11\"}\n");
  EXPECT_TRUE(fs::exists(base_ / "lexo.db"));
  const std::string log = core::read_file(base_ / "lexo_app.log");
  EXPECT_NE(log.find("\t→ ping 開始\r\n"), std::string::npos) << log;
}

TEST_F(LexoCli, ListPrintsThePublishedNamesOnly) {
  Result r = run({"--base", base_.string(), "--list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("ping\n", 0), 0u) << r.out;
  for (const char* hidden : {"\n_host_version\n", "\n_last_results\n", "\n_faq_window\n"})
    EXPECT_EQ(("\n" + r.out).find(hidden), std::string::npos) << hidden;
}

TEST_F(LexoCli, UsageErrorsAndUnknownMethodsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--base"},
      {"--base", base_.string()},
      {"--base", base_.string(), "no_such_method"},
      {"--base", base_.string(), "_host_version"},
      {"--base", base_.string(), "ping", "1"},
  };
  for (const auto& args : cases) {
    Result r = run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args.back());
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(LexoCli, ADatabaseThatCannotBeOpenedFailsWithItsText) {
  core::write_file(base_ / "lexo_app.ini",
                   "[settings]\ndb_path = " + (base_ / "missing" / "folder" / "lexo.db").string() + "\n");
  Result r = run({"--base", base_.string(), "ping"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(r.err.empty());
  EXPECT_FALSE(fs::exists(base_ / "missing"));
}

// The feedback component, the desktop calls and the workbook reader and writer come from
// modules in the program's own _internal folder on first use. A copy of lexo_cli without them
// says so in its results, and never takes a module from the working folder.
TEST_F(LexoCli, LoadedPartsComeFromTheProgramsFolderOnly) {
  const fs::path internal = fs::path(MIRULEN_DIST) / "_internal";
  const fs::path alone = base_ / "alone";
  const fs::path lure = base_ / "lure";
  fs::create_directories(alone);
  fs::create_directories(lure / "_internal");
  // Only a zip file needs the workbook reader; this one goes no further than the loading.
  const fs::path book = base_ / "book.xlsx";
  core::write_file(book, std::string("PK\x03\x04", 4));
  fs::copy_file(fs::path(MIRULEN_DIST) / "lexo_cli", alone / "lexo_cli");
  for (const char* module : {"mirulen_feedback.so", "mirulen_desktop.so", "mirulen_workbook.so"}) {
    fs::copy_file(internal / module, lure / module);
    fs::copy_file(internal / module, lure / "_internal" / module);
  }

  struct Case {
    std::vector<std::string> call;
    const char* failure_key;
    const char* module;
    std::string opening = "";
  };
  const std::vector<Case> cases = {
      {{"fb_info"}, "error", "mirulen_feedback.so"},
      {{"fb_send", "{}"}, "message", "mirulen_feedback.so"},
      {{"fb_reveal_config"}, "message", "mirulen_feedback.so"},
      {{"copy_text", "x"}, "message", "mirulen_desktop.so"},
      {{"import_csv", book.string()}, "message", "mirulen_workbook.so", "読めません: "},
      {{"export_xlsx", "words"}, "message", "mirulen_workbook.so"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--base", base_.string()};
    args.insert(args.end(), c.call.begin(), c.call.end());
    Result r = run(args, alone / "lexo_cli", lure);
    ASSERT_EQ(r.status, 0) << c.call[0] << ": " << r.err;
    const std::string text = nlohmann::json::parse(r.out).value(c.failure_key, "");
    EXPECT_NE(text.find((alone / "_internal" / c.module).string()), std::string::npos) << c.call[0] << ": " << r.out;
    EXPECT_EQ(text.rfind(c.opening, 0), 0u) << c.call[0] << ": " << r.out;
  }

  // The installed program finds them, from any working folder.
  Result info = run({"--base", base_.string(), "fb_info"}, fs::path(MIRULEN_DIST) / "lexo_cli", lure);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(nlohmann::json::parse(info.out).value("app", ""), "Mirulen") << info.out;
  Result copy = run({"--base", base_.string(), "copy_text", "x"}, fs::path(MIRULEN_DIST) / "lexo_cli", lure);
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out.find("mirulen_desktop.so"), std::string::npos) << copy.out;
  Result written = run({"--base", base_.string(), "export_xlsx", "words"}, fs::path(MIRULEN_DIST) / "lexo_cli", lure);
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(nlohmann::json::parse(written.out).value("ok", false), true) << written.out;
}

// A module is taken from the copy's own _internal folder only, and only when nobody but its
// owner can change the folder or the file; a module beside the program is never taken.
TEST_F(LexoCli, PlantedOrWritableModulesAreRefused) {
  const fs::path copy = base_ / "copy";
  const fs::path internal = copy / "_internal";
  const fs::path module = internal / "mirulen_feedback.so";
  fs::create_directories(copy);
  fs::copy_file(fs::path(MIRULEN_DIST) / "lexo_cli", copy / "lexo_cli");
  fs::copy_file(fs::path(MIRULEN_DIST) / "_internal/mirulen_feedback.so", copy / "mirulen_feedback.so");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string error;  // empty: the module answers
  } cases[] = {
      {"beside the program only", [] {}, "ファイルがありません: " + module.string()},
      {"folder writable by all",
       [&] {
         fs::create_directories(internal);
         fs::copy_file(copy / "mirulen_feedback.so", module);
         fs::permissions(internal, fs::perms(0777));
       },
       "ほかの利用者も書き換えられるので読み込みません: " + internal.string()},
      {"module writable by all",
       [&] {
         fs::permissions(internal, fs::perms(0755));
         fs::permissions(module, fs::perms(0666));
       },
       "ほかの利用者も書き換えられるので読み込みません: " + module.string()},
      {"both the owner's alone", [&] { fs::permissions(module, fs::perms(0755)); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    Result r = run({"--base", base_.string(), "fb_info"}, copy / "lexo_cli");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto result = nlohmann::json::parse(r.out);
    EXPECT_NE(result.value("error", "").find(c.error), std::string::npos) << r.out;
    EXPECT_EQ(result.value("app", ""), c.error.empty() ? "Mirulen" : "") << r.out;
  }
}

// A call that never reports, opens anything or touches a workbook must not pay for the
// window, the mail and HTTP libraries, GIO or the workbook libraries.
TEST_F(LexoCli, StartsWithoutTheWindowFeedbackDesktopOrWorkbookLibraries) {
  Result ldd = shell("ldd " + quote(std::string(MIRULEN_DIST) + "/lexo_cli"));
  ASSERT_EQ(ldd.status, 0);
  for (const char* name : {"libgtk", "libwebkit", "libjavascriptcore", "libgmime", "libcurl", "libgio", "libX11",
                           "libxlsxwriter", "libarchive", "libexpat"})
    EXPECT_EQ(ldd.out.find(name), std::string::npos) << name << " in\n" << ldd.out;
}

}  // namespace
