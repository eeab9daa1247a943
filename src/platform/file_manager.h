// Showing a file or folder to the user in the desktop's file manager.
#pragma once

#include <filesystem>

namespace platform {

// A file is shown selected in its folder (org.freedesktop.FileManager1.ShowItems over the
// session bus); when no file manager answers, its folder is opened instead. A folder is
// opened with the desktop's default handler, else xdg-open. Nothing waits for the file
// manager to close. Throws std::runtime_error when nothing could be started.
void show_in_file_manager(const std::filesystem::path& path);

}  // namespace platform
