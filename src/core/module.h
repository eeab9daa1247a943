// Parts of the program built as loadable modules, for a program that loads them on first use
// instead of linking their libraries at start.
#pragma once

#include <stdexcept>
#include <string>

namespace core {

// Why a module could not be used; what() names the file or the loader's own failure.
struct ModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Loads the module `file_name` from the program's own folders only (beside the executable,
// else its "_internal" folder; never the working folder or a path from the environment),
// calls its exported function `entry` without arguments and returns what that gives.
// Loaded modules stay loaded. Throws ModuleError.
const void* module_entry(const std::string& file_name, const char* entry);

}  // namespace core
