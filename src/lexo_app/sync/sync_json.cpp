/*
 * Counts bracket depth in one pass without recursion, then hands the text to the parser only when
 * the depth is within the limit.
 */
#include "lexo_app/sync/sync_json.h"

namespace lexo {

bool json_nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With max_depth 1, {} passes and {"a":[]} stops at the '['.
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::optional<nlohmann::json> parse_shallow_object(std::string_view text) {
  if (!json_nesting_within(text, SYNC_JSON_MAX_DEPTH)) return std::nullopt;
  // The false turns off exceptions, so malformed text yields a discarded value.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace lexo
