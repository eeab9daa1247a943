/*
 * Gives a test a temporary program folder and points the program's base folder, settings and log
 * at it.
 */
#include "support.h"

#include "core/paths.h"
#include "lexo_app/settings/config.h"

#include <cstdlib>
#include <stdexcept>

namespace lexo::testing {

ProgramDir::ProgramDir() : temp_("lexo_test_"), dir_(temp_.path()) {
  // The base folder and stem go first, because load_config is given no path and must find the
  // settings through them.
  set_base_dir(dir_);
  set_base_stem("lexo_app");
  load_config();
}

ProgramDir::~ProgramDir() = default;

void ProgramDir::write_settings(std::string_view bytes) const {
  core::write_file(dir_ / "lexo_app.ini", bytes);
  load_config();
}

std::string ProgramDir::log_text() const {
  std::error_code ec;
  // With the error code, a lookup that fails does not throw and counts as no log.
  if (!std::filesystem::exists(log_path(), ec)) return "";
  return core::read_file(log_path());
}

}  // namespace lexo::testing
