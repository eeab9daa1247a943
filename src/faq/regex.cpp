// Wraps one compiled PCRE2 pattern. The constructor compiles it and the destructor frees it; find
// reports a match as byte offsets, and replace calls find repeatedly while carrying the position
// forward. A bad pattern throws std::logic_error and a failed search std::runtime_error, so an
// empty result from find means no match and nothing else.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "faq/regex.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace faq {

Regex::Regex(std::string_view pattern, bool caseless) {
  // PCRE2_MATCH_INVALID_UTF lets a subject with broken UTF-8 be searched; without it pcre2_match
  // would return an error, which find throws.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (caseless) options |= PCRE2_CASELESS;
  int err = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err, &offset, nullptr);
  if (!code_) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::logic_error("bad pattern at " + std::to_string(offset) + ": " + reinterpret_cast<const char*>(buf));
  }
}

Regex::~Regex() { pcre2_code_free(code_); }

Groups Regex::find(std::string_view subject, size_t from) const {
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, md.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return {};
  if (rc < 0) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw std::runtime_error(std::string("pattern match failed: ") + reinterpret_cast<const char*>(buf));
  }
  // The match data is sized from the pattern, so this counts the groups that took no part as well,
  // and g[n] exists for each group n of the pattern.
  uint32_t count = pcre2_get_ovector_count(md.get());
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  Groups g(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    g[i] = {ov[2 * i], ov[2 * i + 1], true};
  }
  return g;
}

std::string Regex::replace(std::string_view subject,
                           const std::function<std::string(std::string_view, const Groups&)>& fn) const {
  std::string out;
  size_t pos = 0;
  while (pos <= subject.size()) {
    Groups g = find(subject, pos);
    if (g.empty()) break;
    // With digits replaced by "#", "a1b2" gives "a#" and pos 2, then "b#" and pos 4, where the
    // next find ends the loop.
    out.append(subject.substr(pos, g[0].begin - pos));
    out += fn(subject, g);
    if (g[0].end == g[0].begin) {
      // An empty match must not hold the scan in place: copy one byte and go on.
      if (g[0].end >= subject.size()) {
        pos = subject.size() + 1;
        break;
      }
      out += subject[g[0].end];
      pos = g[0].end + 1;
    } else {
      pos = g[0].end;
    }
  }
  if (pos < subject.size()) out.append(subject.substr(pos));
  return out;
}

}  // namespace faq
