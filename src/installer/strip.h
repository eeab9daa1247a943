// Build tool: the programs the setup file carries go in without symbols and debug
// information; that information stays in a file beside each stripped copy, for reading
// crash reports, and never reaches the user.
#pragma once

#include <filesystem>

namespace installer {

// True when the file is an ELF program or library (by its first four bytes).
bool is_program(const std::filesystem::path& file);

// Makes stripped (the program without symbols or debug information) and stripped +
// ".debug" (only its debug information, found again through the .gnu_debuglink that
// stripped carries) with objcopy. The copy keeps the program's permissions and time, and is
// made again only when the program's time differs. Throws std::runtime_error on failure.
void strip_program(const std::filesystem::path& objcopy, const std::filesystem::path& program,
                   const std::filesystem::path& stripped);

}  // namespace installer
