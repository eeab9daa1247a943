// Once the window runs: does the page see the bridge? The outcome goes to the log only.
#pragma once

#include "host/host.h"

#include <chrono>
#include <stop_token>

namespace lexo {

// Evaluates to "2/<typeof window.bridge>/<number of methods or -1>".
extern const char* const PAGE_CHECK_SCRIPT;

// Up to `attempts` evaluations, `pause` apart, until the last field is neither -1 nor 0.
// Stops early when stop is requested (the window has closed).
void after_start(host::Window& window, std::stop_token stop, int attempts = 15,
                 std::chrono::milliseconds pause = std::chrono::seconds(1));

}  // namespace lexo
