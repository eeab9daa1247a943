// Where an image src in an answer points: web and data sources, absolute paths and file
// URLs, or paths relative to a base folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace faq {

enum class SrcKind { remote, absolute, relative };
SrcKind src_kind(std::string_view src);

// A file URL or a plain path as a path. Windows forms that files written elsewhere carry
// (drive letters, UNC, file://host/...) come back in Windows form and name no file here.
std::string path_from_url(std::string_view text);
bool is_windows_form(std::string_view path);

// The local file a src names, resolved against `base` when relative; nullopt for remote ones.
std::optional<std::string> _local_file(std::string_view src, const std::string& base);

// An existing regular file on this system.
bool is_local_file(const std::string& path);

}  // namespace faq
