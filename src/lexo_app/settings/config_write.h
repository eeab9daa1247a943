// Changing one key of the settings file in place, for the few settings the program itself
// chooses for the learner.
#pragma once

#include <filesystem>
#include <string>

namespace lexo {

// Sets `key = value` in the [settings] section of the file: the key's line replaced where it
// has one, else added at the section's end (the section made when missing). Every other line,
// the line ends and the encoding stay as they were. Throws std::runtime_error when the file
// cannot be read or the value cannot be written in its encoding; the file is then unchanged.
void write_setting(const std::filesystem::path& file, const std::string& key, const std::string& value);

}  // namespace lexo
