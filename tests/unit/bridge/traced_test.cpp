/*
 * Checks the wrapper that logs a method's start and its end or failure while passing the result or
 * exception through. Log collects the lines through the function it hands to traced, and each test
 * compares them with the exact expected text.
 */
#include "bridge/traced.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using bridge::json;

struct Log {
  std::mutex m;
  std::vector<std::string> lines;
  // The returned function keeps a pointer to this Log, so the Log must outlive the wrapped method.
  // Each line is copied, since a string_view does not own its text.
  bridge::LogFn fn() {
    return [this](std::string_view s) {
      std::lock_guard lock(m);
      lines.emplace_back(s);
    };
  }
};

TEST(Traced, SuccessLogsEntryAndExitAndReturnsTheResultUnchanged) {
  Log log;
  auto m = bridge::traced(
      "ping",
      [](const bridge::Args&) {
        return json{{"ok", true}};
      },
      log.fn());
  EXPECT_EQ(m({}).value(), (json{{"ok", true}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"→ ping 開始", "← ping 完了"}));
}

TEST(Traced, FailureLogsNameAndDetailAndRethrowsTheSameFailure) {
  Log log;
  auto m = bridge::traced(
      "save_word", [](const bridge::Args&) -> json { throw std::invalid_argument("bad wid"); }, log.fn());
  EXPECT_THROW(m({}), std::invalid_argument);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "→ save_word 開始");
  // A standard exception is logged as its type name, a colon and its what() text; the thrown int
  // further down has a type name alone.
  EXPECT_EQ(log.lines[1], "× save_word 失敗\nstd::invalid_argument: bad wid");
}

TEST(Traced, ANonStandardThrowIsLoggedAndPassedOn) {
  Log log;
  auto m = bridge::traced(
      "odd", [](const bridge::Args&) -> json { throw 42; }, log.fn());
  EXPECT_THROW(m({}), int);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1], "× odd 失敗\nint");
}

TEST(Traced, ACallThroughTheTableNestsItsLines) {
  Log log;
  bridge::Registry r;
  r.add("reveal", {{"path", std::nullopt}},
        bridge::traced(
            "reveal", [](const bridge::Args& a) { return a[0]; }, log.fn()));
  r.add("open_folder", {{"which", json("export")}},
        bridge::traced(
            "open_folder", [&r](const bridge::Args& a) { return r.call("reveal", json::array({a[0]})); }, log.fn()));
  // The null argument list gives which its default, export, which open_folder passes on to reveal.
  // The inner call finishes first, so its two lines lie between the outer ones.
  EXPECT_EQ(r.call("open_folder", nullptr), "export");
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"→ open_folder 開始", "→ reveal 開始", "← reveal 完了", "← open_folder 完了"}));
}

}  // namespace
