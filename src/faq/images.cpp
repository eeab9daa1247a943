#include "faq/images.h"

#include "core/base64.h"
#include "core/codec.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/regex.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace faq {

namespace {

constexpr const char* MSG_NOT_FOUND = "画像が見つかりません: %s";
constexpr const char* MSG_BAD_EXT = "画像として扱えない拡張子です: %s";
constexpr const char* MSG_TOO_LARGE = "画像が大きすぎます（%.1fMB）: %s";
constexpr const char* MSG_UNREADABLE = "画像を読めません: %s";

const std::map<std::string, std::string>& image_types() {
  static const std::map<std::string, std::string> types{
      {".png", "image/png"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},   {".webp", "image/webp"}, {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"}, {".ico", "image/x-icon"}};
  return types;
}

std::string with(const char* fmt, std::string_view value) {
  return core::replace_all(fmt, "%s", value);
}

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
    if (c == sep) flush();
    else seg += c;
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

bool is_file_here(const std::string& path) {
  if (path.empty() || is_windows_form(path)) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string extension_of(const std::string& path) {
  size_t slash = path.find_last_of(is_windows_form(path) ? "\\/" : "/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  return core::to_lower(name.substr(dot));
}

json too_large(std::uintmax_t size, const std::string& path) {
  char mb[32];
  std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(size) / 1048576.0);
  std::string msg = core::replace_all(MSG_TOO_LARGE, "%.1f", mb);
  return {{"ok", false}, {"message", with(msg.c_str(), path)}};
}

const Regex& fence_line() {
  static const Regex re(R"(^\s*(?:```|~~~))");
  return re;
}
const Regex& code_span() {
  static const Regex re(R"((`+)[^`\n]*?\1)");
  return re;
}
const Regex& md_image() {
  static const Regex re(R"((!\[[^\]]*\]\(\s*)([^)\s]+)((?:\s+=[^)]*)?\s*\)))");
  return re;
}
const Regex& html_image() {
  static const Regex re(R"((<img\b[^>]*?\bsrc\s*=\s*)(["']?)([^"'\s>]+)(\2))", true);
  return re;
}

// Text outside code: Markdown images first, then HTML tags on the result.
std::string rewrite_plain(std::string_view text, const SrcMap& map) {
  std::string step = md_image().replace(text, [&](std::string_view s, const Groups& g) {
    std::string src(group(s, g[2]));
    std::string rep = map(src);
    if (rep.empty() || rep == src) return std::string(group(s, g[0]));
    return std::string(group(s, g[1])) + rep + std::string(group(s, g[3]));
  });
  return html_image().replace(step, [&](std::string_view s, const Groups& g) {
    std::string src(group(s, g[3]));
    std::string rep = map(src);
    if (rep.empty() || rep == src) return std::string(group(s, g[0]));
    return std::string(group(s, g[1])) + std::string(group(s, g[2])) + rep + std::string(group(s, g[4]));
  });
}

std::string rewrite_run(std::string_view text, const SrcMap& map) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    Groups g = code_span().find(text, pos);
    if (g.empty()) break;
    out += rewrite_plain(text.substr(pos, g[0].begin - pos), map);
    out += group(text, g[0]);
    pos = g[0].end;
  }
  if (pos < text.size()) out += rewrite_plain(text.substr(pos), map);
  return out;
}

}  // namespace

bool is_windows_form(std::string_view path) {
  return has_drive(path) || path.rfind("\\\\", 0) == 0;
}

SrcKind src_kind(std::string_view src) {
  for (const char* p : {"data:", "http:", "https:", "mailto:"})
    if (istarts(src, p)) return SrcKind::remote;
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
    case SrcKind::remote:
      return std::nullopt;
    case SrcKind::absolute:
      return path_from_url(src);
    case SrcKind::relative:
      break;
  }
  std::string rel = core::replace_all(std::string(src), "\\", "/");
  if (rel.rfind("./", 0) == 0) rel = rel.substr(2);
  if (rel.find('%') != std::string::npos) rel = path_from_url(rel);
  if (is_windows_form(rel)) return rel;
  return normalise((fs::path(base) / rel).string());
}

json image_data(std::string_view url_or_path) {
  std::string path = path_from_url(url_or_path);
  if (!is_file_here(path))
    return {{"ok", false}, {"message", with(MSG_NOT_FOUND, path.empty() ? url_or_path : path)}};
  std::string ext = extension_of(path);
  auto type = image_types().find(ext);
  if (type == image_types().end()) return {{"ok", false}, {"message", with(MSG_BAD_EXT, ext)}};
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > IMAGE_MAX) return too_large(size, path);
  std::string bytes;
  try {
    bytes = core::read_file(path);
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", with(MSG_UNREADABLE, e.what())}};
  }
  // The file may have grown between measuring and reading.
  if (bytes.size() > IMAGE_MAX) return too_large(bytes.size(), path);
  return {{"ok", true}, {"path", path}, {"data", "data:" + type->second + ";base64," + core::base64_encode(bytes)}};
}

std::string _data_of(const std::string& path) {
  if (!is_file_here(path)) return "";
  json r = image_data(path);
  return r["ok"].get<bool>() ? r["data"].get<std::string>() : "";
}

std::string rewrite_image_refs(std::string_view text, const SrcMap& map) {
  std::vector<std::string> blocks;
  std::string run;
  bool in_run = false;
  bool inside = false;
  auto flush = [&] {
    if (in_run) blocks.push_back(rewrite_run(run, map));
    run.clear();
    in_run = false;
  };
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (fence_line().matches(line)) {
      flush();
      blocks.emplace_back(line);
      inside = !inside;
    } else if (inside) {
      blocks.emplace_back(line);
    } else {
      if (in_run) run += '\n';
      run += line;
      in_run = true;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  flush();
  return core::join(blocks, "\n");
}

std::string embed_images(std::string_view text, const std::string& base) {
  return rewrite_image_refs(text, [&](const std::string& src) {
    auto file = _local_file(src, base);
    return file ? _data_of(*file) : std::string();
  });
}

std::string embed_images(std::string_view text) { return embed_images(text, image_base()); }

std::string adopt_images(std::string_view text, const std::string& md_dir) {
  const std::string base = image_base();
  return rewrite_image_refs(text, [&](const std::string& src) -> std::string {
    if (src_kind(src) != SrcKind::relative) return "";
    auto mine = _local_file(src, base);
    if (mine && is_file_here(*mine)) return "";
    auto theirs = _local_file(src, md_dir);
    return theirs ? _data_of(*theirs) : "";
  });
}

}  // namespace faq
