/*
 * Runs after_start on a headless window that has no page and reads the outcome from the log.
 */
#include "lexo_app/startup/page_check.h"

#include "support.h"

#include <gtest/gtest.h>

namespace {

TEST(PageCheck, WithoutAPageEveryAttemptFailsAndTheOutcomeIsLogged) {
  lexo::testing::ProgramDir dir;
  auto host = host::make_headless_host();
  host::Window& window = host->create_window({});
  // Three attempts with no wait between them, so the log must hold attempts 1 to 3, no fourth, and
  // then the verdict.
  lexo::after_start(window, std::stop_token(), 3, std::chrono::milliseconds(0));
  const std::string log = dir.log_text();
  EXPECT_NE(log.find("\t画面の準備ができました\r\n"), std::string::npos);
  for (const char* n : {"   1回目 失敗 host::HostError: ", "   2回目 失敗 ", "   3回目 失敗 "})
    EXPECT_NE(log.find(n), std::string::npos) << n << "\n" << log;
  EXPECT_EQ(log.find("   4回目"), std::string::npos);
  EXPECT_NE(log.find("画面にブリッジが現れませんでした"), std::string::npos) << log;
}

TEST(PageCheck, StopsWithoutAVerdictWhenTheWindowCloses) {
  lexo::testing::ProgramDir dir;
  auto host = host::make_headless_host();
  host::Window& window = host->create_window({});
  std::stop_source stop;
  // Stopped before the call, so none of the 15 one-second waits should end in a verdict: a closed
  // window says nothing about the bridge.
  stop.request_stop();
  lexo::after_start(window, stop.get_token(), 15, std::chrono::seconds(1));
  EXPECT_EQ(dir.log_text().find("画面にブリッジが現れませんでした"), std::string::npos);
}

}  // namespace
