// The memory model's parameters as the settings file holds them: one line of 21 numbers.
#pragma once

#include "lexo_app/store/memory_model.h"

#include <string>
#include <string_view>

namespace lexo {

struct ReadParams {
  MemoryParams w = DEFAULT_MEMORY_PARAMS;
  // Empty when the line was read or was empty; otherwise why the defaults stand in.
  std::string problem;
};

// 21 numbers separated by commas or white space, each within its bounds; an empty line is
// the defaults, anything else unreadable the defaults with the reason.
ReadParams read_memory_params(std::string_view line);
// The line that reads back as these parameters.
std::string memory_params_line(const MemoryParams& w);

}  // namespace lexo
