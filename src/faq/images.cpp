#include "faq/images.h"
#include "core/fill.h"

#include "core/base64.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/image_refs.h"
#include "faq/sources.h"

#include <cstdio>
#include <filesystem>
#include <map>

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
  return {{"ok", false}, {"message", core::fill(msg.c_str(), {path})}};
}

}  // namespace

json image_data(std::string_view url_or_path) {
  std::string path = path_from_url(url_or_path);
  if (!is_local_file(path))
    return {{"ok", false}, {"message", core::fill(MSG_NOT_FOUND, {path.empty() ? url_or_path : path})}};
  std::string ext = extension_of(path);
  auto type = image_types().find(ext);
  if (type == image_types().end()) return {{"ok", false}, {"message", core::fill(MSG_BAD_EXT, {ext})}};
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > IMAGE_MAX) return too_large(size, path);
  std::string bytes;
  try {
    bytes = core::read_file(path);
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", core::fill(MSG_UNREADABLE, {e.what()})}};
  }
  // The file may have grown between measuring and reading.
  if (bytes.size() > IMAGE_MAX) return too_large(bytes.size(), path);
  return {{"ok", true}, {"path", path}, {"data", "data:" + type->second + ";base64," + core::base64_encode(bytes)}};
}

std::string _data_of(const std::string& path) {
  if (!is_local_file(path)) return "";
  json r = image_data(path);
  return r["ok"].get<bool>() ? r["data"].get<std::string>() : "";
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
    if (mine && is_local_file(*mine)) return "";
    auto theirs = _local_file(src, md_dir);
    return theirs ? _data_of(*theirs) : "";
  });
}

}  // namespace faq
