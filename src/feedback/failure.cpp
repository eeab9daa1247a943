/*
 * Builds failure texts from an exception's dynamic type, so a caught base reference still names
 * the derived class.
 */
#include "feedback/failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace feedback {

std::string type_name(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

std::string failure_text(const std::exception& e) { return type_name(e) + ": " + e.what(); }

}  // namespace feedback
