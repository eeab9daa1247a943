/*
 * Turns the bytes of a settings file into UTF-8 lines and back, and classifies single lines as
 * header, key or blank. Parsing records the encoding, the line break and whether the text ended in
 * one, and encode_ini_text uses these to write the file in its own style after lines have been
 * added. The line tests look at one line at a time and know nothing of the section around it.
 */
#include "installer/ini_lines.h"

#include <stdexcept>

#include "core/paths.h"
#include "core/text.h"

namespace installer {

IniText parse_ini_text(std::string_view bytes) {
  IniText t;
  std::string text;
  if (core::has_utf8_bom(bytes)) {
    t.encoding = core::Encoding::utf8_bom;
    if (!core::is_valid_utf8(bytes.substr(core::UTF8_BOM.size()))) throw std::runtime_error("UTF-8 として読めません");
    text = std::string(bytes.substr(core::UTF8_BOM.size()));
  } else if (core::is_valid_utf8(bytes)) {
    t.encoding = core::Encoding::utf8;
    text = std::string(bytes);
  } else if (auto cp = core::decode_cp932(bytes)) {
    t.encoding = core::Encoding::cp932;
    text = std::move(*cp);
  } else {
    throw std::runtime_error("UTF-8 でも CP932 でもない文字があります");
  }
  if (text.find("\r\n") != std::string::npos) t.newline = "\r\n";
  t.final_newline = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF is one break, while a lone CR or LF is one too: "a\r\n\nb" gives "a", "" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      t.lines.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A closing break adds no empty line here; final_newline remembers it. "a\n" is the single line
  // "a" and is written back as "a\n".
  if (!cur.empty()) t.lines.push_back(std::move(cur));
  return t;
}

IniText read_ini_text(const std::filesystem::path& p) { return parse_ini_text(core::read_file(p)); }

std::string encode_ini_text(const IniText& t) {
  std::string text = core::join(t.lines, t.newline);
  if (t.final_newline) text += t.newline;
  switch (t.encoding) {
    case core::Encoding::utf8_bom: return std::string(core::UTF8_BOM) + text;
    case core::Encoding::cp932: {
      auto enc = core::encode_cp932_strict(text);
      if (!enc) throw std::runtime_error("CP932 で書けない文字があります");
      return *enc;
    }
    default: return text;
  }
}

bool is_blank(std::string_view line) { return core::trim(line).empty(); }

std::optional<std::string> section_of(std::string_view line) {
  std::string s = core::trim(line);
  // The shortest header is "[a]", three characters.
  if (s.size() < 3 || s.front() != '[') return std::nullopt;
  size_t close = s.find(']');
  // The name runs to the first "]", which must end the line: "[a] ; note" is no header.
  if (close == 1 || close + 1 != s.size()) return std::nullopt;
  return core::to_lower(core::trim(s.substr(1, close - 1)));
}

std::optional<std::string> key_of(std::string_view line) {
  std::string s = core::trim(line);
  if (s.empty() || s[0] == ';' || s[0] == '#' || s[0] == '[') return std::nullopt;
  // Whichever separator comes first ends the key: "url: a=b" has the key "url".
  size_t sep = s.find_first_of("=:");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  std::string key = core::trim(s.substr(0, sep));
  if (key.empty()) return std::nullopt;
  return core::to_lower(key);
}

}  // namespace installer
