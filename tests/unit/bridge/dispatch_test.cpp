/*
 * Follows a call from its name to its outcome. Each test fills a Registry, builds a Dispatcher on
 * it, and dispatches names with JSON arguments and a callback. The callback receives an Outcome
 * with either a result text or an error, and promises or atomics carry it back to the test thread.
 */
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace {

using bridge::json;

// Two calls that each wait for the other to have started: they finish only if they overlap.
TEST(Dispatcher, CallsOfTheSameMethodOverlap) {
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  bridge::Registry r;
  r.add("meet", {}, [&](const bridge::Args&) {
    std::unique_lock lock(m);
    ++started;
    cv.notify_all();
    // The wait gives up m, so the second call can enter and raise started to 2. Were the calls run
    // one after the other, the first would time out after ten seconds and answer false.
    bool met = cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == 2; });
    return json(met);
  });
  bridge::Dispatcher d(r);
  std::promise<bridge::Outcome> a, b;
  d.dispatch("meet", json::array(), [&](bridge::Outcome o) { a.set_value(std::move(o)); });
  d.dispatch("meet", json::array(), [&](bridge::Outcome o) { b.set_value(std::move(o)); });
  auto oa = a.get_future().get();
  auto ob = b.get_future().get();
  EXPECT_TRUE(oa.ok && oa.text == "true");
  EXPECT_TRUE(ob.ok && ob.text == "true");
}

TEST(Dispatcher, FailuresBecomeTheirTextAndDoNotStopLaterCalls) {
  bridge::Registry r;
  r.add("boom", {}, [](const bridge::Args&) -> json { throw std::runtime_error("データがありません"); });
  // x has no default, so the empty argument list fails with an error naming it, while [7] comes
  // back as 7.
  r.add("need", {{"x", std::nullopt}}, [](const bridge::Args& a) { return a[0]; });
  r.add("_secret", {}, [](const bridge::Args&) { return json(1); });
  bridge::Dispatcher d(r);
  std::vector<std::pair<std::string, json>> calls = {{"boom", json::array()},
                                                     {"need", json::array()},
                                                     {"_secret", json::array()},
                                                     {"missing", json::array()},
                                                     {"need", json::array({7})}};
  // One slot per call, sized beforehand, lets callbacks finish in a different order and still
  // write to their own index.
  std::vector<std::promise<bridge::Outcome>> outs(calls.size());
  for (size_t i = 0; i < calls.size(); ++i)
    d.dispatch(calls[i].first, calls[i].second, [&outs, i](bridge::Outcome o) { outs[i].set_value(o); });
  std::vector<bridge::Outcome> got;
  for (auto& p : outs) got.push_back(p.get_future().get());
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].error, "データがありません");
  EXPECT_FALSE(got[1].ok);
  EXPECT_NE(got[1].error.find("'x'"), std::string::npos);
  EXPECT_FALSE(got[2].ok);
  // Though registered, the underscore name is reported as unknown.
  EXPECT_NE(got[2].error.find("unknown method"), std::string::npos);
  EXPECT_FALSE(got[3].ok);
  EXPECT_TRUE(got[4].ok);
  EXPECT_EQ(got[4].text, "7");
}

TEST(Dispatcher, DrainWaitsForRunningCalls) {
  std::atomic<bool> release{false};
  std::atomic<int> finished{0};
  bridge::Registry r;
  r.add("slow", {}, [&](const bridge::Args&) {
    while (!release) std::this_thread::yield();
    return json(true);
  });
  bridge::Dispatcher d(r);
  // finished rises in the callback, after the method has returned, so a count of 4 shows that
  // drain waits for the callbacks too.
  for (int i = 0; i < 4; ++i) d.dispatch("slow", json::array(), [&](bridge::Outcome) { ++finished; });
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  d.drain();
  EXPECT_EQ(finished, 4);
  opener.join();
}

}  // namespace
