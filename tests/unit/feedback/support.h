// A throw-away program folder for the feedback component, and environment overrides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace feedback::testing {

class ProgramDir {
 public:
  // Creates an empty folder and points the component's program folder at it.
  ProgramDir();
  ~ProgramDir();
  ProgramDir(const ProgramDir&) = delete;
  ProgramDir& operator=(const ProgramDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // Writes feedback.ini (raw bytes) beside the "executable", or into _internal.
  void write_ini(std::string_view bytes, bool internal = false) const;

 private:
  std::filesystem::path dir_;
};

// Sets (or with nullopt unsets) environment variables for one scope.
class EnvOverride {
 public:
  EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> vars);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read_bytes(const std::filesystem::path& p);

}  // namespace feedback::testing
