// Images in FAQ answers: reading an image as a data URL, embedding the images of an answer
// on export and adopting them on import.
#pragma once

#include "faq/config.h"
#include "faq/image_refs.h"
#include "faq/sources.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace faq {

inline constexpr std::uintmax_t IMAGE_MAX = 12582912;  // 12 MiB, inclusive

// {"ok", "path", "data"} or {"ok": false, "message"}.
json image_data(std::string_view url_or_path);
// The data URL of an image, or the empty text when it cannot be had.
std::string _data_of(const std::string& path);

std::string embed_images(std::string_view text, const std::string& base);
std::string embed_images(std::string_view text);
std::string adopt_images(std::string_view text, const std::string& md_dir);

}  // namespace faq
