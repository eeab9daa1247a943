// File-system paths: the running executable, "~" and environment variables, file URLs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace core {

// Path of the running executable (/proc/self/exe).
std::filesystem::path exe_path();

// Leading "~" -> home folder, then %NAME%, ${NAME} and $NAME -> their values.
// A reference to a variable that does not exist stays as written.
std::string expand_user_and_vars(std::string_view text);

// file:/// URL with forward slashes and everything outside the URL-safe set percent-encoded.
std::string file_url(const std::filesystem::path& p);

// Reads a whole file; throws std::runtime_error with the path when it cannot.
std::string read_file(const std::filesystem::path& p);
// Writes a whole file (truncating); throws std::runtime_error with the path when it cannot.
void write_file(const std::filesystem::path& p, std::string_view bytes);

// A path as UTF-8 text.
inline std::string path_text(const std::filesystem::path& p) { return p.string(); }

}  // namespace core
