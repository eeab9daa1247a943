// Calls that overlap on one program folder, in the small: the soak's findings, each made
// to happen on every run.
#include "bridge/dispatch.h"
#include "core/sqlite.h"
#include "lexo_app/methods/api.h"
#include "lexo_app/methods/prepare.h"
#include "../lexo_app/support.h"

#include <gtest/gtest.h>

#include <mutex>

#include <string>
#include <thread>
#include <vector>

namespace {

using lexo::json;

// Backups within one second share a name; each must still finish whole and say so.
TEST(Concurrency, OverlappingBackupsAllSucceed) {
  lexo::testing::ProgramDir dir;
  lexo::Api api;
  lexo::prepare(api);
  std::vector<std::string> failures;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        const bridge::Outcome out = bridge::call_safely(api.registry(), "backup", json::array());
        if (!out.ok || !json::parse(out.text).value("ok", false)) {
          std::lock_guard g(mutex);
          failures.push_back(out.ok ? out.text : out.error);
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, e.g. " << failures.front();

  const json last = api.registry().call("backup", json::array());
  core::sql::Db copy(last["path"].get<std::string>(), core::sql::Db::Mode::read_only);
  auto check = copy.prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
}

}  // namespace
