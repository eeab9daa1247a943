// Readers for loosely typed JSON values.
#include "core/json_value.h"

#include "core/text.h"

#include <cmath>
#include <stdexcept>

namespace core {

std::string json_text(const json& v) {
  if (v.is_null()) return "";
  // Taken as it is, since dump() would add quotes and escapes.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

int64_t json_whole(const json& v, std::string_view what, int64_t fallback) {
  if (v.is_null()) return fallback;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bound lies below the int64_t limit of about 9.22e18, so the cast is defined. 3.0 gives
    // 3, while 3.5 falls through to the throw.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    // Blank text is settled before parse_int(), so that it counts as absent rather than as a
    // fault.
    if (trim(s).empty()) return fallback;
    if (auto n = parse_int(s)) return *n;
  }
  throw std::invalid_argument(std::string(what) + " が整数ではありません: " + v.dump());
}

bool script_truth(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_null()) return false;
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return true;
}

bool nonempty_truth(const json& v) {
  if (v.is_array() || v.is_object()) return !v.empty();
  return script_truth(v);
}

// Arrays and objects are ruled out first, because script_truth() calls them true.
bool switch_truth(const json& v) { return !v.is_structured() && script_truth(v); }

}  // namespace core
