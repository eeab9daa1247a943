// lexo_cli as a user runs it: a process with a program folder, arguments, exit status.
#include "temp_dir.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

class LexoCli : public ::testing::Test {
 protected:

  Result run(const std::vector<std::string>& args) {
    std::string cmd = quote(std::string(MIRULEN_DIST) + "/lexo_cli");
    for (const auto& a : args) cmd += " " + quote(a);
    const fs::path err = base_ / "stderr.txt";
    cmd += " 2>" + quote(err.string());
    Result r;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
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

}  // namespace
