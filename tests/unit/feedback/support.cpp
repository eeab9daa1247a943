#include "support.h"

#include "feedback/settings.h"

#include "core/paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace feedback::testing {

namespace fs = std::filesystem;

ProgramDir::ProgramDir() {
  std::string tmpl = (fs::temp_directory_path() / "fbtest_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  set_program_dir(dir_);
}

ProgramDir::~ProgramDir() {
  set_program_dir({});
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void ProgramDir::write_ini(std::string_view bytes, bool internal) const {
  fs::path dir = internal ? dir_ / "_internal" : dir_;
  fs::create_directories(dir);
  core::write_file(dir / CONFIG_NAME, bytes);
}

EnvOverride::EnvOverride(std::vector<std::pair<std::string, std::optional<std::string>>> vars) {
  for (auto& [name, value] : vars) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

EnvOverride::~EnvOverride() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
}

std::string read_bytes(const fs::path& p) { return core::read_file(p); }

}  // namespace feedback::testing
