// Where the feedback methods get the component from: the window program links it, lexo_cli
// loads it as a module on the first feedback call. Each program links one of the two
// definitions (feedback_linked.cpp, feedback_loaded.cpp).
#pragma once

#include "feedback/entry.h"

namespace lexo {

// The component's entry table. Throws std::runtime_error with the user's explanation when
// the component cannot be loaded.
const feedback::Entry& feedback_component();

}  // namespace lexo
