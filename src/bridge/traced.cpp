/*
 * Wraps a method so that its start and its end or failure are logged, with the C++ type name of
 * the exception made readable.
 */
#include "bridge/traced.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

namespace bridge {

namespace {

std::string demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle allocates the name with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

std::string failure_detail(const std::exception& e) { return demangle(typeid(e).name()) + ": " + e.what(); }

std::string current_failure_detail() {
  try {
    // Rethrows the exception in flight to learn its type; outside a catch block this would end in
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    return failure_detail(e);
  } catch (...) {
    std::type_info* t = abi::__cxa_current_exception_type();
    return t ? demangle(t->name()) : std::string("unknown failure");
  }
}

Method traced(const std::string& name, Method fn, LogFn log) {
  return [name, fn = std::move(fn), log = std::move(log)](const Args& args) -> Reply {
    log("→ " + name + " 開始");
    std::optional<Reply> result;
    try {
      result.emplace(fn(args));
    } catch (...) {
      log("× " + name + " 失敗\n" + current_failure_detail());
      throw;
    }
    // Outside the try, so an exception from this log call is not reported as a failure of the
    // method.
    log("← " + name + " 完了");
    return std::move(*result);
  };
}

}  // namespace bridge
