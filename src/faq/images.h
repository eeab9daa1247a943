// Images in FAQ answers: where a src points, reading an image as a data URL, and rewriting
// the references of an answer (embedding on export, adopting on import).
#pragma once

#include "faq/config.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace faq {

inline constexpr std::uintmax_t IMAGE_MAX = 12582912;  // 12 MiB, inclusive

enum class SrcKind { remote, absolute, relative };
SrcKind src_kind(std::string_view src);

// A file URL or a plain path as a path. Windows forms that files written elsewhere carry
// (drive letters, UNC, file://host/...) come back in Windows form and name no file here.
std::string path_from_url(std::string_view text);
bool is_windows_form(std::string_view path);

// The local file a src names, resolved against `base` when relative; nullopt for remote ones.
std::optional<std::string> _local_file(std::string_view src, const std::string& base);

// {"ok", "path", "data"} or {"ok": false, "message"}.
json image_data(std::string_view url_or_path);
// The data URL of an image, or the empty text when it cannot be had.
std::string _data_of(const std::string& path);

// Calls `map` with every image src outside code; a non-empty result other than the src
// itself replaces the src and nothing else.
using SrcMap = std::function<std::string(const std::string& src)>;
std::string rewrite_image_refs(std::string_view text, const SrcMap& map);

std::string embed_images(std::string_view text, const std::string& base);
std::string embed_images(std::string_view text);
std::string adopt_images(std::string_view text, const std::string& md_dir);

}  // namespace faq
