// Whether a live process holds a file or a folder: its executable, working folder, an open
// file or a mapped file is that path (or, for a folder, lies inside it). Linux lets a held
// file be renamed or replaced, so only the process table can tell.
#pragma once

#include <filesystem>

namespace installer {

// True when the file exists and a live process runs it, has it open or mapped.
bool in_use(const std::filesystem::path& path);

// True when the folder exists and a live process works in it or holds anything inside it.
bool folder_in_use(const std::filesystem::path& dir);

}  // namespace installer
