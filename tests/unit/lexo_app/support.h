// A throw-away program folder: settings, database and log of a test live there.
#pragma once

#include "temp_dir.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace lexo::testing {

class ProgramDir {
 public:
  // Creates an empty folder, points the program at it and loads its (absent) settings.
  ProgramDir();
  ~ProgramDir();
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // Writes lexo_app.ini (raw bytes) and reloads the settings.
  void write_settings(std::string_view bytes) const;
  // The activity log's text, empty when there is none.
  std::string log_text() const;

 private:
  test_support::TempDir temp_;
  std::filesystem::path dir_;
};

}  // namespace lexo::testing
