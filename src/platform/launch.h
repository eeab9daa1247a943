// Handing URLs and local files to the desktop: the default handler for a URL, the default
// application for a file or folder (the Linux stand-in for ShellExecute "open").
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The URL goes to GIO's default handler; when GIO has none, to xdg-open. The URL is passed
// as one argument, never through a shell. Throws std::runtime_error when neither takes it.
void open_uri(const std::string& uri);

// An existing file or folder, opened as if double-clicked. Relative paths are made absolute
// first, so a name beginning with "-" can never be read as an option.
void open_path(const std::filesystem::path& path);

}  // namespace platform
