// Images in FAQ answers: reading an image as a data URL, embedding the images of an answer
// on export and adopting them on import.
#pragma once

#include "faq/config.h"
#include "faq/image_refs.h"
#include "faq/sources.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace faq {

inline constexpr std::uintmax_t IMAGE_MAX = 12582912;  // 12 MiB, inclusive
// Image bytes one import may take in from beside the file, per answer and in all.
inline constexpr std::uintmax_t ANSWER_IMAGES_MAX = 16777216;  // 16 MiB
inline constexpr std::uintmax_t IMPORT_IMAGES_MAX = 67108864;  // 64 MiB

// {"ok", "path", "data"} or {"ok": false, "message"}.
json image_data(std::string_view url_or_path);
// The data URL of an image, or the empty text when it cannot be had.
std::string _data_of(const std::string& path);

std::string embed_images(std::string_view text, const std::string& base);
std::string embed_images(std::string_view text);
// On import, takes in the relative images that this installation lacks from the folder of
// the Markdown file. A file handed in may name anything, so only real files inside that
// folder (symlinks resolved) are read, each within IMAGE_MAX, and each answer and the whole
// import within their caps; a picture cited twice costs twice, as its text is stored twice.
// A refused reference stays as written and is listed.
class ImageAdopter {
 public:
  explicit ImageAdopter(const std::string& md_dir);
  std::string adopt(std::string_view answer);
  // The refused sources in order of appearance, each once.
  const std::vector<std::string>& refused() const { return refused_; }

 private:
  std::string take(const std::string& src, std::uintmax_t& answer_bytes);
  void refuse(const std::string& src);

  std::string base_;
  std::string md_dir_;
  std::filesystem::path root_;  // the folder's real path
  std::uintmax_t import_bytes_ = 0;
  std::map<std::string, std::string> read_;  // real path -> data URL: read once
  std::vector<std::string> refused_;
};

}  // namespace faq
