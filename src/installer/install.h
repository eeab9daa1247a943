// Installing the application tree into a folder, and removing it again, for the current user.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "installer/ini_merge.h"
#include "installer/setup_config.h"

namespace installer {

// A refusal or failure of an install or uninstall; what() is the message for the user.
struct InstallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Copies the payload into dst, keeping the user's settings and records when keep_settings
// is on, and writes the shortcuts opts asks for. Returns the installed program's path.
std::filesystem::path do_install(const std::string& dst, const Settings& opts, const Say& say);

// Removes the shortcuts and the payload's files from dst; the user's files stay.
void do_uninstall(const std::string& dst, const Say& say);

// dst with variables expanded, then blanks and double quotes removed from both ends.
std::string clean_folder_text(const std::string& dst);

}  // namespace installer
