// Placeholder filling for the program's message texts.
#include "core/fill.h"

namespace core {

// Values go straight to the output and are not scanned again. Stepping past the letter as well
// keeps "%s" with the value "x" from giving "xs"; a lone "%" is copied.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  auto next = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool placeholder = pattern[i] == '%' && i + 1 < pattern.size() &&
                             (pattern[i + 1] == 's' || pattern[i + 1] == 'd');
    if (placeholder && next != values.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace core
