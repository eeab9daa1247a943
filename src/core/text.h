// Text helpers shared by every subsystem. Strings are UTF-8 std::string throughout.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Unicode white space (U+3000 included, U+FEFF not) removed at both ends.
std::string trim(std::string_view s);
// The same as a view into s.
std::string_view trim_view(std::string_view s);
bool is_space(char32_t c);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s);

// A whole number: optional sign, then digits of any script (full-width digits count).
// Surrounding white space is allowed; "20.0" is not a whole number.
std::optional<long long> parse_int(std::string_view s);
// Whether s is written as such a whole number, whatever its size: parse_int has no answer
// for one beyond 64 bits.
bool is_whole_number(std::string_view s);

// A finite decimal number: optional sign, digits, optional fraction and exponent;
// digits of any script count. Words such as "inf" or "nan" are not numbers.
std::optional<double> parse_decimal(std::string_view s);

// The value as a script string literal: JSON escaping, non-ASCII kept as it is.
std::string js_str(std::string_view s);

// Shortest text that reads back as the same double ("0.9", "1.0", "1.25").
std::string shortest_decimal(double v);

// Decodes one UTF-8 sequence at s[i]; advances i. Returns U+FFFD for a bad byte.
char32_t next_char(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);
size_t char_count(std::string_view s);
// The first n characters (not bytes).
std::string first_chars(std::string_view s, size_t n);

bool iequals_ascii(std::string_view a, std::string_view b);
std::string replace_all(std::string s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// CR LF and lone CR become LF.
std::string normalize_newlines(std::string_view s);
// The same in place, for texts too large to copy.
void normalize_newlines_in_place(std::string& s);

}  // namespace core
