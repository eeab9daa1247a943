/*
 * Edits the settings file as lines of text instead of parsing and regenerating it, which is how
 * comments and unknown keys survive. The text is decoded, split, changed in one place, joined and
 * encoded again in memory. The file itself is touched only by the final replace_file, so an
 * exception before that leaves it as it was.
 */
#include "lexo_app/settings/config_write.h"

#include "core/codec.h"
#include "core/paths.h"
#include "core/replace_file.h"
#include "core/text.h"

#include <stdexcept>
#include <vector>

namespace lexo {

namespace {

constexpr const char* UNREADABLE = "設定ファイルを読めません";
constexpr const char* UNENCODABLE = "設定ファイルの文字コードで書けない文字があります";
constexpr std::string_view SECTION = "settings";

// "[ Settings ]" gives "settings". The length test comes first because size() - 2 would wrap
// around on a single character.
std::optional<std::string> section_of(std::string_view line) {
  const std::string t = core::trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  return core::to_lower(core::trim(std::string_view(t).substr(1, t.size() - 2)));
}

// The name ends at the first '=' or ':', so "Speak_Rate : 0.9" gives "speak_rate". Comment lines
// give nullopt, so a commented-out key is not taken for the real one.
std::optional<std::string> key_of(std::string_view line) {
  const std::string t = core::trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return std::nullopt;
  const size_t at = t.find_first_of("=:");
  if (at == std::string::npos) return std::nullopt;
  return core::to_lower(core::trim(std::string_view(t).substr(0, at)));
}

}  // namespace

void write_setting(const std::filesystem::path& file, const std::string& key, const std::string& value) {
  std::string text;
  core::Encoding encoding = core::Encoding::utf8;
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto decoded = core::decode_user_text(core::read_file(file));
    if (!decoded) throw std::runtime_error(UNREADABLE);
    text = std::move(decoded->text);
    encoding = decoded->encoding;
  }
  const std::string newline = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // The '\r' comes off because newline adds it again on output; kept, it would be doubled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  const std::string wanted = value.empty() ? key + " =" : key + " = " + value;
  bool inside = false, done = false;
  size_t section_end = lines.size();  // after the last non-blank line of the section
  bool has_section = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto s = section_of(lines[i])) {
      inside = *s == SECTION;
      if (inside) {
        has_section = true;
        section_end = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    // Blank lines do not move the mark. With "[settings]", "a = 1", "" and "[other]" it stays at
    // 2, so a new key lands right below "a = 1" and the gap before the next section remains.
    if (!core::trim(lines[i]).empty()) section_end = i + 1;
    if (key_of(lines[i]) == core::to_lower(key)) {
      lines[i] = wanted;
      done = true;
    }
  }
  if (!done && has_section) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), wanted);
  } else if (!done) {
    lines.push_back("[" + std::string(SECTION) + "]");
    lines.push_back(wanted);
  }
  std::string out = encoding == core::Encoding::utf8_bom ? "\xEF\xBB\xBF" : "";
  for (const auto& line : lines) out += line + newline;
  if (encoding == core::Encoding::cp932 || encoding == core::Encoding::euc_jp) {
    auto encoded = core::encode_cp932_strict(out);
    if (!encoded) throw std::runtime_error(UNENCODABLE);
    out = std::move(*encoded);
  }
  core::replace_file(file, out);
}

}  // namespace lexo
