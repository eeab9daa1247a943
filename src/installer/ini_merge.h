// Adds the settings keys a new version introduced to the user's kept settings file,
// line by line, so that the user's own lines, encoding and line breaks stay as they are.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

inline constexpr const char* INI_MERGE_VERSION = "1.0.0";

using Say = std::function<void(const std::string&)>;
// A log sink that takes a kind ("ok" shows the line in green on the setup page).
using KindLog = std::function<void(const std::string& text, const std::string& kind)>;

// Appends to user_ini every key of the given sections that dist_ini has and user_ini lacks,
// each with its explanatory comment lines. Returns "section.key" per added key.
// Throws std::runtime_error (file left unchanged) when a file cannot be read, decoded,
// backed up, encoded or written.
std::vector<std::string> merge_new_keys(const std::filesystem::path& dist_ini, const std::filesystem::path& user_ini,
                                        const std::vector<std::string>& sections);

// merge_new_keys for a file the install kept; reports through say and never throws.
std::vector<std::string> merge_kept(const std::filesystem::path& dist_ini, const std::filesystem::path& user_ini,
                                    const std::vector<std::string>& sections, const Say& say);

// "file: key" for every key added by merge_kept since the program started; only grows.
extern std::vector<std::string> MERGED;

// The one-line summary of MERGED(), or empty when nothing was merged.
std::string report_text();
void report(const KindLog& log);

}  // namespace installer
