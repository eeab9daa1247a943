// Links in answers, handed to the desktop: web and mail links at once, a local file or
// folder only after the user has said yes to its name, and never a program.
#pragma once

#include "faq/config.h"
#include "host/host.h"

#include <string>

namespace faq {

// {"ok": true}, {"ok": false, "canceled": true} when the user said no, or {"ok": false,
// "message"}. `window` asks the question; without one, local links are refused.
json open_link(const std::string& url, host::Window* window);

}  // namespace faq
