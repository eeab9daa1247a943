/*
 * Turns a line of text into the model's parameters and back. Reading splits the line at
 * separators, then checks the count, the numbers and the bounds in that order, and reports the
 * first check that fails.
 */
#include "lexo_app/store/memory_params.h"

#include "core/text.h"

#include <vector>

namespace lexo {

namespace {

constexpr const char* WRONG_COUNT = "数が 21 個ではありません";
constexpr const char* NOT_A_NUMBER = "数でない値があります";
constexpr const char* OUT_OF_BOUNDS = "範囲の外の値があります";

bool separator(char c) { return c == ',' || c == ' ' || c == '\t'; }

}  // namespace

ReadParams read_memory_params(std::string_view line) {
  ReadParams out;
  std::vector<std::string_view> fields;
  for (size_t i = 0; i < line.size();) {
    if (separator(line[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < line.size() && !separator(line[end])) ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  // A line of separators alone also ends here, with the defaults and no problem.
  if (fields.empty()) return out;
  if (fields.size() != out.w.size()) {
    out.problem = WRONG_COUNT;
    return out;
  }
  // Filled apart from out.w, so that a bad field leaves the defaults whole, not half replaced.
  MemoryParams w{};
  for (size_t i = 0; i < w.size(); ++i) {
    const auto v = core::parse_decimal(fields[i]);
    if (!v) {
      out.problem = NOT_A_NUMBER;
      return out;
    }
    w[i] = *v;
  }
  if (!memory_params_valid(w)) {
    out.problem = OUT_OF_BOUNDS;
    return out;
  }
  out.w = w;
  return out;
}

std::string memory_params_line(const MemoryParams& w) {
  std::string out;
  for (double v : w) {
    if (!out.empty()) out += ", ";
    out += core::shortest_decimal(v);
  }
  return out;
}

}  // namespace lexo
