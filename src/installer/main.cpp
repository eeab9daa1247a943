// The setup program. Packed as one file, it first unpacks its page, version text and the
// application tree into a fresh folder under the temporary folder and removes that folder
// when it ends; run unpacked (from the build folder) it uses the files beside it.
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/paths.h"
#include "host/gtk_host.h"
#include "installer/folder_mark.h"
#include "installer/payload.h"
#include "installer/resources.h"
#include "installer/setup_app.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  installer::RunOptions options;
  options.make_host = host::make_gtk_host;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;

  try {
    auto dir = installer::unpack_appended(core::exe_path(), installer::temp_root());
    installer::set_packed(dir.has_value());
    installer::set_extraction_dir(std::move(dir));
  } catch (const std::exception& e) {
    installer::set_packed(true);
    // Without its files the window reports the missing page; the reason goes here.
    std::fprintf(stderr, "installer: cannot unpack: %s\n", e.what());
  }
  // Held until the program ends, so that a copy started meanwhile does not sweep the folder.
  std::optional<installer::FolderMark> mark;
  if (auto dir = installer::extraction_dir()) mark.emplace(*dir);
  installer::setup_main(options);
  if (auto dir = installer::extraction_dir()) {
    // A file still held makes this fail; the next start sweeps the folder instead.
    std::error_code ec;
    fs::remove_all(*dir, ec);
  }
  return 0;
}
