// Parts of the program built as loadable modules, for a program that loads them on first use
// instead of linking their libraries at start.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace core {

// Why a module could not be used; what() names the file or the loader's own failure.
struct ModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file a program at `exe` loads as module `file_name`: in the "_internal" folder beside
// the executable, found from its absolute path only (never the working folder, a path from
// the environment or a copy beside the executable). The folder and the file must belong to the
// user the process runs as, or to root, and be writable by nobody else. Throws ModuleError.
std::filesystem::path module_path(const std::filesystem::path& exe, const std::string& file_name);

// Loads the module `file_name` from module_path() of the running executable, calls its
// exported function `entry` without arguments and returns the table of functions that gives.
// The table starts with an int version and is refused unless that is `version`,
// so that a module from another build is never called. A table found is kept for every later
// call; a failure is not, as the file may be put in place while the program runs. Loaded
// modules stay loaded. Throws ModuleError.
const void* module_entry(const std::string& file_name, const char* entry, int version);

// The same, typed: Table is the module's table, its first member `int version`.
template <typename Table>
const Table& module_table(const std::string& file_name, const char* entry, int version) {
  static_assert(std::is_standard_layout_v<Table>, "the version is read as the table's first member");
  return *static_cast<const Table*>(module_entry(file_name, entry, version));
}

}  // namespace core
