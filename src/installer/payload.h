// The single-file setup program: the installer executable with an archive appended that
// holds the setup page, the version text and the application tree ("payload/").
//
// Layout: [executable][tar.xz archive][archive offset, 8 bytes LE]["MIRSETUP"]. xz makes the
// setup file about a third smaller than gzip for a few hundredths of a second more unpacking,
// and libarchive checks it as it reads (CRC64 over the data) just as it does gzip.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace installer {

// A file or folder to put into the archive under a name of its own ("payload/img/a.png").
struct PackEntry {
  std::string name;
  std::filesystem::path source;
};

// Writes out = executable + archive of the entries (folders recursively, mode and mtime
// kept, but no write permission for group and others) + trailer, marked executable. Throws std::runtime_error on failure.
void pack_setup(const std::filesystem::path& executable, const std::vector<PackEntry>& entries,
                const std::filesystem::path& out);

// Unpacks the archive appended to file into a fresh folder made under parent; nullopt when
// file carries no archive. Throws std::runtime_error when the archive cannot be unpacked
// (the half-made folder is removed).
std::optional<std::filesystem::path> unpack_appended(const std::filesystem::path& file,
                                                     const std::filesystem::path& parent);

// The folder temporary files go to: $TMPDIR when set, else /tmp.
std::filesystem::path temp_root();

}  // namespace installer
