// Icons laid out as in a freedesktop icon theme folder: <theme>/<N>x<N>/apps/<name>.png.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace core {

// The PNG renderings of the icon name in the theme folder's size folders, smallest first;
// empty when there are none (or no such folder).
std::vector<std::filesystem::path> theme_icon_files(const std::filesystem::path& theme, std::string_view name);

}  // namespace core
