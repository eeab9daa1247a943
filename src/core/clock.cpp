#include "core/clock.h"

namespace core {

std::time_t now_dt() { return std::time(nullptr); }

std::string format_local(std::time_t t, const char* fmt) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace core
