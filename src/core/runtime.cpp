// Build environment text for the about view, the log and reports.
#include "core/runtime.h"

namespace core {

std::string runtime_version() {
  std::string v = "C++" + std::to_string(__cplusplus / 100 % 100);
#if defined(__clang__)
  v += " clang " __clang_version__;
#elif defined(__GNUC__)
  v += " GCC " __VERSION__;
#endif
#if defined(_GLIBCXX_RELEASE)
  v += " libstdc++ " + std::to_string(_GLIBCXX_RELEASE);
#elif defined(_LIBCPP_VERSION)
  v += " libc++ " + std::to_string(_LIBCPP_VERSION);
#endif
  return v;
}

}  // namespace core
