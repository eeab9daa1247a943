// The install folder holds the feedback settings (an SMTP password, the Teams address) and the
// learner's records: the folder and those files are for the user alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace installer {

// Makes the user's files in dst readable and writable by the user only (0600): feedback.ini,
// lexo.db with its journals, and the files in backup/ and export/ (those folders 0700).
// Links are left alone. Returns the paths that could not be changed.
std::vector<std::string> make_user_files_private(const std::filesystem::path& dst);

}  // namespace installer
