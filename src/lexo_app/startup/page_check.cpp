/*
 * Logs that the window is ready, then evaluates a small script in the page until it reports bridge
 * methods, the attempts run out or a stop is requested. Each evaluation gets a log line, and one
 * that throws uses up an attempt without ending the loop.
 */
#include "lexo_app/startup/page_check.h"
#include "core/fill.h"

#include "bridge/traced.h"
#include "core/text.h"
#include "lexo_app/settings/log.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace lexo {

const char* const PAGE_CHECK_SCRIPT =
    "(1 + 1) + '/' + (typeof window.bridge) + '/' + "
    "((window.bridge && window.bridge.api) ? Object.keys(window.bridge.api).length : -1)";

namespace {

constexpr const char* PAGE_READY = "画面の準備ができました";
constexpr const char* BRIDGE_SEEN = "画面からブリッジが見えます（メソッド %s 個）";
constexpr const char* BRIDGE_MISSING = "画面にブリッジが現れませんでした。プログラムと画面の受け渡しが動いていません";

std::string attempt_prefix(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "  %2d回目 ", n);
  return buf;
}

std::string last_field(const std::string& value) {
  auto slash = value.rfind('/');
  // "2/object/12" gives "12"; a value without a slash comes back whole.
  return slash == std::string::npos ? value : value.substr(slash + 1);
}

// Waits for the pause, or less when the loop ends meanwhile; false when it ended.
bool pause_for(std::stop_token stop, std::chrono::milliseconds pause) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds, so only the timeout or a stop request ends the wait.
  cv.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

void after_start(host::Window& window, std::stop_token stop, int attempts, std::chrono::milliseconds pause) {
  log_write(PAGE_READY);
  for (int n = 1; n <= attempts; ++n) {
    if (stop.stop_requested()) return;
    std::string value;
    try {
      host::json v = window.evaluate(PAGE_CHECK_SCRIPT);
      // dump() would put quotes around a string, and a last field of -1 with a trailing quote
      // would pass for a method count.
      value = v.is_string() ? v.get<std::string>() : v.dump();
      log_write(attempt_prefix(n) + core::js_str(value));
    } catch (const std::exception& e) {
      log_write(attempt_prefix(n) + "失敗 " + bridge::failure_detail(e));
    }
    const std::string count = last_field(value);
    // After a failed evaluation value is still empty, which leads to another attempt.
    if (!value.empty() && count != "-1" && count != "0") {
      log_write(core::fill(BRIDGE_SEEN, {count}));
      return;
    }
    if (!pause_for(stop, pause)) return;
  }
  log_write(BRIDGE_MISSING);
}

}  // namespace lexo
