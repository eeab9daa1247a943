/*
 * Turns image files into data URLs for the page, for export and for import. image_data() does the
 * checking and reading and reports errors as JSON, while _data_of() reduces that to the URL or
 * empty text. Empty text means "leave the reference as written" to rewrite_image_refs(), which the
 * embedding and adopting code rely on. An ImageAdopter carries byte counts, a cache and refusals
 * from answer to answer, so one object belongs to one import.
 */
#include "faq/images.h"
#include "core/fill.h"

#include "core/base64.h"
#include "core/paths.h"
#include "core/text.h"
#include "faq/image_refs.h"
#include "faq/sources.h"

#include <algorithm>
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
      {".png", "image/png"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
      {".webp", "image/webp"}, {".bmp", "image/bmp"},  {".svg", "image/svg+xml"}, {".ico", "image/x-icon"}};
  return types;
}


// Looks only at the last path part, so "a.b/pic" has no extension, and lowers the case: "Pic.PNG"
// gives ".png".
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
  // The number is put in first, leaving only the %s for fill(): 13107200 bytes become "12.5".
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
  // Exactly 12582912 bytes still pass. If the size cannot be read, the check after reading
  // decides.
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
  // image_data() also accepts URLs; this test limits the function to text that already names a
  // local file as it stands.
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

namespace {

// Compares path text only, so both paths must already be canonical. Under /a/b, /a/b/x.png gives
// "x.png" and is inside, while /a/c/x.png gives "../c/x.png" and is not. Paths with no common root
// give an empty result and count as outside.
bool inside(const fs::path& file, const fs::path& root) {
  const fs::path rel = file.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

ImageAdopter::ImageAdopter(const std::string& md_dir) : base_(image_base()), md_dir_(md_dir) {
  std::error_code ec;
  // On failure root_ stays empty, and take() then refuses every file it finds.
  root_ = fs::canonical(md_dir, ec);
}

std::string ImageAdopter::adopt(std::string_view answer) {
  std::uintmax_t answer_bytes = 0;
  return rewrite_image_refs(answer, [&](const std::string& src) -> std::string {
    if (src_kind(src) != SrcKind::relative) return "";
    // An image this installation already has under the same reference wins; the one beside the
    // Markdown file is not read.
    auto mine = _local_file(src, base_);
    if (mine && is_local_file(*mine)) return "";
    return take(src, answer_bytes);
  });
}

std::string ImageAdopter::take(const std::string& src, std::uintmax_t& answer_bytes) {
  auto theirs = _local_file(src, md_dir_);
  if (!theirs || !is_local_file(*theirs)) return "";  // missing: stays, as it always did
  std::error_code ec;
  const fs::path real = fs::canonical(*theirs, ec);
  // Unlike a missing file, one that exists but resolves outside the folder is listed, so the user
  // learns why the picture is absent.
  if (ec || root_.empty() || !inside(real, root_)) {
    refuse(src);
    return "";
  }
  const std::uintmax_t size = fs::file_size(real, ec);
  // Checked before reading. With two 9 MiB images in one answer the first is taken and the second
  // refused, as 18 exceeds 16; a 5 MiB image after them still fits, because refused files add
  // nothing to the sums.
  if (ec || size > IMAGE_MAX || answer_bytes + size > ANSWER_IMAGES_MAX || import_bytes_ + size > IMPORT_IMAGES_MAX) {
    refuse(src);
    return "";
  }
  // Keyed by the real path, so two spellings of one file share a single read.
  auto hit = read_.find(real.string());
  if (hit == read_.end()) hit = read_.emplace(real.string(), _data_of(real.string())).first;
  if (hit->second.empty()) return "";  // not an image of ours: stays, as it always did
  // Counted only once there is data to store, and again for each further citation, cached or not.
  answer_bytes += size;
  import_bytes_ += size;
  return hit->second;
}

void ImageAdopter::refuse(const std::string& src) {
  if (std::find(refused_.begin(), refused_.end(), src) == refused_.end()) refused_.push_back(src);
}

}  // namespace faq
