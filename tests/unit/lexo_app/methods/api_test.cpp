/*
 * Checks the table of callable methods: which names it publishes, what calls return and which
 * lines they leave in the log. Calls go through the registry, which refuses private names, or
 * through Api::call, which reaches them too. A window is optional, and a headless one stands in
 * where a test needs it.
 */
#include "lexo_app/methods/api.h"

#include "bridge/traced.h"
#include "host/host.h"
#include "lexo_app/settings/log.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using lexo::json;

TEST(Api, PingAnswersWithTitleAndVersionAndIsLogged) {
  lexo::testing::ProgramDir dir;
  lexo::Api api;
  // The answer is compared as text, so the order of its keys counts too.
  EXPECT_EQ(api.registry().call("ping", json::array()).dump(), R"({"ok":true,"app":"Mirulen","version":"1.7.11"})");
  const std::string log = dir.log_text();
  EXPECT_NE(log.find("\t→ ping 開始\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t← ping 完了\r\n"), std::string::npos) << log;
}

TEST(Api, TheTableStartsWithPingAndHidesPrivateMethods) {
  lexo::testing::ProgramDir dir;
  lexo::Api api;
  const auto names = api.registry().published();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "ping");
  for (const auto& n : names) EXPECT_NE(n.front(), '_') << n;
  // A private method is in the table but not published, and calling it through the registry throws
  // just as the next line expects.
  EXPECT_TRUE(api.registry().has("_host_version"));
  EXPECT_THROW(api.registry().call("_host_version", json::array()), bridge::CallError);
}

TEST(Api, HostVersionNamesTheHostOrSaysItIsUnknown) {
  lexo::testing::ProgramDir dir;
  lexo::Api api;
  EXPECT_EQ(api.call("_host_version"), "版が分かりません");
  auto host = host::make_headless_host();
  api.set_window(&host->create_window({}));
  EXPECT_EQ(api.call("_host_version"), "headless");
}

TEST(Api, ZoomIsKeptWithOrWithoutAWindowToShowIt) {
  lexo::testing::ProgramDir dir;
  lexo::Api api;
  EXPECT_EQ(api.call("save_zoom", json::array({1.5}))["zoom"], 1.5);
  auto host = host::make_headless_host();
  api.set_window(&host->create_window({}));
  EXPECT_EQ(api.call("save_zoom", json::array({0.8}))["zoom"], 0.8);
  // A zoom of 3 is refused, and the bootstrap below still reports the 0.8 kept before it.
  EXPECT_EQ(api.call("save_zoom", json::array({3}))["ok"], false);
  EXPECT_EQ(api.call("bootstrap")["cfg"]["zoom"], 0.8);
}

TEST(Api, AFailingMethodLeavesEntryAndFailureLinesButNoExit) {
  lexo::testing::ProgramDir dir;
  lexo::Api api;
  // Methods that need the window fail before it exists; the same path any failure takes.
  EXPECT_THROW(host::require_window(api.window_or_null()), std::runtime_error);
  bridge::Registry& r = api.registry();
  // The log lines come from the traced wrapper, so the added method is wrapped here. The wrapper
  // records the failure and lets the exception go on to the caller.
  r.add("explode", {},
        bridge::traced(
            "explode", [](const lexo::Args&) -> json { throw std::runtime_error("壊れました"); }, lexo::log_write));
  EXPECT_THROW(r.call("explode", json::array()), std::runtime_error);
  const std::string log = dir.log_text();
  EXPECT_NE(log.find("\t→ explode 開始\r\n"), std::string::npos);
  // The failure line is followed by the exception's type and its message.
  EXPECT_NE(log.find("\t× explode 失敗\r\nstd::runtime_error: 壊れました\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("← explode 完了"), std::string::npos);
}

}  // namespace
