// Build tool: lays out the setup program's resources beside the unpacked `installer`
// (page, version text, payload) and packs them with it into the single-file setup program.
// Every program goes in stripped; the stripped copies and their debug information stay in
// the STRIPPED folder.
//
//   installer_pack --exe INSTALLER --page PAGE --dist DIST --version V --build B
//                  --resources DIR --out FILE --objcopy OBJCOPY --stripped STRIPPED
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "core/paths.h"
#include "installer/payload.h"
#include "installer/setup_config.h"
#include "installer/strip.h"

namespace fs = std::filesystem;

namespace {

// What a run of the application leaves in its folder, and the setup page itself, are not
// part of the application tree the setup program carries.
const std::set<std::string> NOT_SHIPPED = {"lexo.db",     "lexo.db-journal", "lexo.db-wal",
                                           "lexo.db-shm", "lexo_app.log",    "webview",
                                           "export",      "backup",          "_internal/installer_ui.html"};

struct Stripper {
  fs::path objcopy;
  fs::path folder;
  // The stripped copy of the program at rel (a path relative to its tree).
  fs::path operator()(const fs::path& program, const std::string& rel) const {
    const fs::path stripped = folder / rel;
    installer::strip_program(objcopy, program, stripped);
    return stripped;
  }
};

void link_or_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Mirrors dist into dest with hard links (copies where linking fails), programs stripped,
// leaving out NOT_SHIPPED. Returns the newest modification time seen.
fs::file_time_type stage(const fs::path& dist, const fs::path& dest, const Stripper& strip,
                         const std::string& rel = "") {
  fs::file_time_type newest{};
  fs::create_directories(dest);
  for (const auto& e : fs::directory_iterator(dist)) {
    const std::string name = e.path().filename().string();
    const std::string rel_name = rel.empty() ? name : rel + "/" + name;
    if (NOT_SHIPPED.count(rel_name)) continue;
    if (e.is_directory()) {
      newest = std::max(newest, stage(e.path(), dest / name, strip, rel_name));
      continue;
    }
    newest = std::max(newest, e.last_write_time());
    link_or_copy(installer::is_program(e.path()) ? strip(e.path(), rel_name) : e.path(), dest / name);
  }
  return newest;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* need :
       {"--exe", "--page", "--dist", "--version", "--build", "--resources", "--out", "--objcopy", "--stripped"}) {
    if (!args.count(need)) {
      std::fprintf(stderr, "installer_pack: missing %s\n", need);
      return 2;
    }
  }
  try {
    const fs::path res = args["--resources"];
    const fs::path payload = res / installer::PAYLOAD_FOLDER;
    const Stripper strip{args["--objcopy"], args["--stripped"]};
    fs::remove_all(payload);
    fs::file_time_type newest = stage(args["--dist"], payload, strip);
    fs::copy_file(args["--page"], res / "installer_ui.html", fs::copy_options::overwrite_existing);
    core::write_file(res / installer::VERSION_FILE, installer::make_version_text(args["--version"], args["--build"]));
    newest = std::max({newest, fs::last_write_time(args["--exe"]), fs::last_write_time(args["--page"])});

    const fs::path out = args["--out"];
    std::error_code ec;
    if (fs::exists(out, ec) && fs::last_write_time(out) > newest) return 0;
    installer::pack_setup(strip(args["--exe"], fs::path(args["--exe"]).filename().string()),
                          {{"installer_ui.html", res / "installer_ui.html"},
                           {installer::VERSION_FILE, res / installer::VERSION_FILE},
                           {installer::PAYLOAD_FOLDER, payload}},
                          out);
    std::printf("installer_pack: %s (%ju bytes)\n", out.c_str(), static_cast<uintmax_t>(fs::file_size(out)));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "installer_pack: %s\n", e.what());
    return 1;
  }
}
