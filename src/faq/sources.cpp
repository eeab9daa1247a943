/*
 * Turns the address of an image or link into a cleaned path. src_kind classes the text by its
 * prefix, path_from_url strips the URL parts, decodes escapes and normalises, and _local_file uses
 * both for a src that may be relative to a base folder. is_windows_form decides between backslash
 * and slash rules. The cleaning is lexical; is_local_file is the one that asks the disk whether a
 * file exists.
 */
#include "faq/sources.h"

#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace faq {

namespace {

bool istarts(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && core::iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_drive(std::string_view s) { return s.size() >= 2 && is_letter(s[0]) && s[1] == ':'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Collects bytes first and reads them as UTF-8 at the end, because one character can span several
// escapes: %E3%81%82 is a single letter. A "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view s) {
  std::string bytes;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  return core::decode_utf8_lossy(bytes);
}

// Lexical clean-up: repeated separators collapse, "." goes, ".." takes the segment before.
std::string normalise_with(std::string_view path, char sep, std::string_view root) {
  std::vector<std::string> parts;
  std::string seg;
  auto flush = [&] {
    if (seg.empty() || seg == ".") {
    } else if (seg == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (seg == ".." && !root.empty()) {
      // Nothing lies above the root.
    } else {
      parts.push_back(seg);
    }
    seg.clear();
  };
  for (char c : path.substr(root.size())) {
    if (c == sep)
      flush();
    else
      seg += c;
  }
  flush();
  std::string out(root);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string windows_normalise(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  std::string root;
  if (path.rfind("\\\\", 0) == 0) {
    root = "\\\\";
  } else if (has_drive(path)) {
    root = path.substr(0, 2);
    if (path.size() > 2 && path[2] == '\\') root += '\\';
  } else if (!path.empty() && path[0] == '\\') {
    root = "\\";
  }
  return normalise_with(path, '\\', root);
}

std::string normalise(const std::string& path) {
  if (is_windows_form(path)) return windows_normalise(path);
  return normalise_with(path, '/', !path.empty() && path[0] == '/' ? "/" : "");
}


}  // namespace

bool is_local_file(const std::string& path) {
  // A Windows form is an ordinary file name to a POSIX system and could match by accident, so it
  // is refused before the disk is asked.
  if (path.empty() || is_windows_form(path)) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_windows_form(std::string_view path) { return has_drive(path) || path.rfind("\\\\", 0) == 0; }

SrcKind src_kind(std::string_view src) {
  for (const char* p : {"data:", "http:", "https:", "mailto:"})
    if (istarts(src, p)) return SrcKind::remote;
  // C:\a.png and C:/a.png are absolute; C:a.png is not, since it depends on the drive's current
  // folder.
  bool drive_root = has_drive(src) && src.size() >= 3 && (src[2] == '\\' || src[2] == '/');
  if (istarts(src, "file:") || drive_root || src.rfind("\\\\", 0) == 0 || src.rfind("/", 0) == 0)
    return SrcKind::absolute;
  return SrcKind::relative;
}

std::string path_from_url(std::string_view text) {
  std::string s = core::trim(text);
  if (s.empty()) return "";
  if (!istarts(s, "file:")) return normalise(core::expand_user_and_vars(s));

  std::string rest = s.substr(5);
  // Cut before decoding, so that an escaped %23 or %3F stays part of the file name.
  if (size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  if (size_t q = rest.find('?'); q != std::string::npos) rest.resize(q);
  std::string host;
  if (rest.rfind("//", 0) == 0) {
    size_t slash = rest.find('/', 2);
    host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  std::string path = percent_decode(rest);
  if (!host.empty()) return windows_normalise("\\\\" + host + path);
  if (path.size() >= 3 && path[0] == '/' && has_drive(path.substr(1))) return windows_normalise(path.substr(1));
  return normalise(path);
}

std::optional<std::string> _local_file(std::string_view src, const std::string& base) {
  switch (src_kind(src)) {
    case SrcKind::remote: return std::nullopt;
    case SrcKind::absolute: return path_from_url(src);
    case SrcKind::relative: break;
  }
  std::string rel = core::replace_all(std::string(src), "\\", "/");
  if (rel.rfind("./", 0) == 0) rel = rel.substr(2);
  if (rel.find('%') != std::string::npos) rel = path_from_url(rel);
  // Reached by C:a.png, which src_kind calls relative; joining it to base would bury the drive
  // letter inside a POSIX path.
  if (is_windows_form(rel)) return rel;
  return normalise((fs::path(base) / rel).string());
}

}  // namespace faq
