// PCRE2 in UTF + UCP mode: "\s" includes the ideographic space and "\b" follows Unicode.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct pcre2_real_code_8 pcre2_code_8;

namespace faq {

struct Span {
  size_t begin = 0;
  size_t end = 0;
  bool matched = false;
  size_t size() const { return end - begin; }
};

// Group 0 is the whole match; unmatched groups have matched == false.
using Groups = std::vector<Span>;

class Regex {
 public:
  explicit Regex(std::string_view pattern, bool caseless = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // First match at or after `from`; empty when there is none.
  Groups find(std::string_view subject, size_t from = 0) const;
  bool matches(std::string_view subject) const { return !find(subject).empty(); }

  // Replaces every non-overlapping match, left to right, by what `fn` returns.
  std::string replace(std::string_view subject,
                      const std::function<std::string(std::string_view, const Groups&)>& fn) const;

 private:
  pcre2_code_8* code_ = nullptr;
};

inline std::string_view group(std::string_view subject, const Span& s) {
  return s.matched ? subject.substr(s.begin, s.size()) : std::string_view();
}

}  // namespace faq
