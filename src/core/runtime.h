// The compiler and standard library the program was built with, as shown to the user.
#pragma once

#include <string>

namespace core {

std::string runtime_version();

}  // namespace core
