// Any bytes: decoding and parsing never fail, and writing the parsed entries reads back
// into the same entries (save for the one case the file format cannot express).
#include "faq/markdown.h"
#include "faq/regex.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool begins_with_category_line(const std::string& answer) {
  static const faq::Regex category(R"(^\s*(?:分類|カテゴリ|category)\s*[:：])", true);
  return category.matches(answer.substr(0, answer.find('\n')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = faq::decode_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  auto entries = faq::parse_md(text);
  for (const auto& e : entries)
    if (e.category.empty() && begins_with_category_line(e.answer)) return 0;
  auto again = faq::parse_md(faq::to_md(entries));
  if (again != entries) std::abort();
  return 0;
}
