#include "support.h"

#include "core/paths.h"
#include "lexo_app/config.h"

#include <cstdlib>
#include <stdexcept>

namespace lexo::testing {

ProgramDir::ProgramDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lexo_test_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  set_base_dir(dir_);
  set_base_stem("lexo_app");
  load_config();
}

ProgramDir::~ProgramDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ProgramDir::write_settings(std::string_view bytes) const {
  core::write_file(dir_ / "lexo_app.ini", bytes);
  load_config();
}

std::string ProgramDir::log_text() const {
  std::error_code ec;
  if (!std::filesystem::exists(log_path(), ec)) return "";
  return core::read_file(log_path());
}

}  // namespace lexo::testing
