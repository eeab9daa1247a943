// Where the setup program finds its own files: the folder it unpacked itself into, or,
// when it runs unpacked (a development build), the folder beside its executable.
#pragma once

#include <filesystem>
#include <optional>

namespace installer {

// The extraction folder of this run, if the program unpacked itself.
std::optional<std::filesystem::path> extraction_dir();
void set_extraction_dir(std::optional<std::filesystem::path> dir);

// Whether the program file carries its resources appended (the single setup file), set
// even when unpacking them failed. Such a program uses only what it unpacked.
bool packed();
void set_packed(bool packed);

// The folder of the setup program's own executable file.
std::filesystem::path program_dir();
// The extraction folder when there is one, else program_dir().
std::filesystem::path resource_dir();

}  // namespace installer
