// Entry and exit lines around a bridge method, so every call leaves a trace in the log and
// a failure is logged before it reaches the page.
#pragma once

#include "bridge/registry.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace bridge {

using LogFn = std::function<void(std::string_view)>;

// The same method under the same name: logs "→ name 開始", then "← name 完了" or
// "× name 失敗\n<detail>" and rethrows the same failure.
Method traced(const std::string& name, Method fn, LogFn log);

// A failure's kind and text on one line each, as the log shows it: "std::runtime_error: text".
std::string failure_detail(const std::exception& e);
// The same for whatever is in flight inside a catch block (non-standard throws included).
std::string current_failure_detail();

}  // namespace bridge
