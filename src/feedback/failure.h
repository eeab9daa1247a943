// How failures are named in the texts the user sees: the failure's type, ": ", its text.
#pragma once

#include <exception>
#include <string>

namespace feedback {

// The readable type name of an exception, e.g. "std::runtime_error".
std::string type_name(const std::exception& e);
// "<type>: <text>".
std::string failure_text(const std::exception& e);

}  // namespace feedback
