// The FAQ Markdown file: the decoder for files users hand in, the parser and the writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace faq {

struct MdEntry {
  std::string question;
  std::string category;
  std::string answer;
  bool operator==(const MdEntry&) const = default;
};

// UTF-8 (a BOM dropped), CP932, EUC-JP, else UTF-8 with U+FFFD; never fails.
std::string decode_bytes(std::string_view bytes);

// Stops after limit + 1 entries: enough for a caller to tell that the text holds too many.
std::vector<MdEntry> parse_md(std::string_view text, size_t limit = static_cast<size_t>(-1));

// `title` empty: "FAQ（app）", or "FAQ" without an app name.
std::string to_md(const std::vector<MdEntry>& entries, const std::string& title = "");

// All Unicode white space removed at the end.
std::string rtrim(std::string_view s);

}  // namespace faq
