/*
 * Decodes, trims, lower-cases, parses and rewrites UTF-8 text without keeping state between calls.
 * next_char underlies the character walks: counting, cutting, trimming and digit conversion step
 * through a string with it, and it moves forward even on bad bytes, so those loops end. The number
 * parsers share one path: trim, turn digits of other scripts into ASCII, check the written form by
 * hand, and only then let std::from_chars compute the value. ICU is consulted for what lies
 * outside ASCII, and the JSON library formats literals and doubles.
 */
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <nlohmann/json.hpp>

namespace core {

// The caller must ensure i < s.size(), since the first byte is read unchecked. The lead byte fixes
// the sequence length; a stray continuation byte or a sequence cut off by the end of s yields
// U+FFFD.
char32_t next_char(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For E3 81 82 the length is 3 and the mask
  // 0F, so c goes 3, C1, 3042.
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh on
      // the next call.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A bad byte counts as one character, as next_char consumes it alone.
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    next_char(s, i);
    ++n;
  }
  return n;
}

// The cut falls where next_char stopped, so no valid sequence is split; an n beyond the end gives
// the whole text.
std::string first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return std::string(s.substr(0, i));
}

bool is_space(char32_t c) {
  // The C0 separators 1C-1F count as white space for the text routines users know. ASCII,
  // the bulk of every list, is answered without ICU: its white space is 09-0D and 20.
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  // Beyond it, white space lies between U+0085 and U+3000: Japanese text ends sooner.
  if (c < 0x85 || c > 0x3000) return false;
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string_view trim_view(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    size_t i = begin;
    if (!is_space(next_char(s, i))) break;
    begin = i;
  }
  while (end > begin) {
    // Backs up over continuation bytes to the lead byte, because next_char only reads forward.
    // With "a" followed by U+3000, end is 4 and start moves from 3 to 1, which drops all three
    // bytes at once.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (!is_space(next_char(s, i))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string to_lower(std::string_view s) {
  // Most texts are plain ASCII; lowering those byte by byte gives ICU's result without its
  // round trip through UTF-16.
  bool ascii = true;
  for (unsigned char ch : s) ascii = ascii && ch < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {

// Rewrites digits of any script as ASCII digits; other characters pass unchanged.
std::string ascii_digits(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t c = next_char(s, i);
    // Bad bytes arrive here as U+FFFD, which is no digit, so they stay in the text and make the
    // number parsers refuse it.
    if (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
      out += static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c)));
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {

// A whole number as written: its sign and its digits in ASCII.
struct WholeNumber {
  bool negative = false;
  std::string digits;
};

std::optional<WholeNumber> whole_number(std::string_view raw) {
  std::string s = ascii_digits(trim(raw));
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Catches both empty text and a sign with nothing after it.
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k)
    if (!is_digit(s[k])) return std::nullopt;
  return WholeNumber{negative, s.substr(i)};
}

}  // namespace

std::optional<long long> parse_int(std::string_view raw) {
  const auto n = whole_number(raw);
  if (!n) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(n->digits.data(), n->digits.data() + n->digits.size(), v);
  // The digits are already checked, so an error here means the value does not fit in a long long.
  if (ec != std::errc()) return std::nullopt;
  return n->negative ? -v : v;
}

bool is_whole_number(std::string_view raw) { return whole_number(raw).has_value(); }

// Walks the grammar first, because from_chars alone would also take words such as "inf" and stop
// quietly before trailing text. "5." and ".5" pass, as one digit on either side of the point is
// enough; "." and "1e" do not.
std::optional<double> parse_decimal(std::string_view raw) {
  std::string s = ascii_digits(trim(raw));
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    ++i;
    ++int_digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars accepts a leading minus but not a plus. Reading s[0] is fine here, since at least
  // one digit was found.
  size_t start = s[0] == '+' ? 1 : 0;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data() + start, s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The result includes the surrounding quotes. Invalid UTF-8 becomes U+FFFD; the library's default
// handler would throw instead.
std::string js_str(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shortest_decimal(double v) { return nlohmann::json(v).dump(); }

// Folds A-Z only, so other bytes, including those of non-ASCII letters, must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would not end.
  if (from.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Steps past the inserted text, so a replacement that contains the pattern, such as "a" to
    // "aa", is not replaced again.
    pos += to.size();
  }
  return s;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string normalize_newlines(std::string_view s) {
  std::string out(s);
  normalize_newlines_in_place(out);
  return out;
}

void normalize_newlines_in_place(std::string& s) {
  // Moves the runs between CRs in one piece each: a file of CR LF lines is mostly runs.
  size_t cr = s.find('\r');
  if (cr == std::string::npos) return;
  // out is the write position and never overtakes from, so no unread text is overwritten.
  // "a\r\nb\rc" shrinks from 6 bytes to the 5 of "a\nb\nc".
  size_t out = cr;
  while (cr != std::string::npos) {
    s[out++] = '\n';
    size_t from = cr + 1;
    if (from < s.size() && s[from] == '\n') ++from;
    cr = s.find('\r', from);
    const size_t to = cr == std::string::npos ? s.size() : cr;
    // Source and target can overlap, which memmove allows and memcpy does not.
    std::memmove(s.data() + out, s.data() + from, to - from);
    out += to - from;
  }
  s.resize(out);
}

}  // namespace core
