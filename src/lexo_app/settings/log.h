// The activity log: one line per entry, appended from any thread, never failing.
#pragma once

#include <string_view>

namespace lexo {

void log_write(std::string_view text);

}  // namespace lexo
