// Zip archives made in memory with libarchive's writer, for workbooks built to order in tests.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lexo::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline std::string zip_of(const ZipEntries& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* self, const void* data, size_t n) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(data), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& [name, data] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Makes the archive claim another unpacked size for an entry, in its directory and in its
// local header, as a crafted file can.
inline void declare_size(std::string& zip, const std::string& name, uint32_t size) {
  auto put32 = [&](size_t at) { std::memcpy(&zip[at], &size, 4); };  // little-endian host
  auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8); };
  bool found = false;
  for (size_t at = zip.find("PK\x01\x02", 0, 4); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4, 4)) {
    if (zip.compare(at + 46, name.size(), name) != 0 || u16(at + 28) != name.size()) continue;
    put32(at + 24);
    found = true;
  }
  for (size_t at = zip.find("PK\x03\x04", 0, 4); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4, 4))
    if (zip.compare(at + 30, name.size(), name) == 0 && u16(at + 26) == name.size()) put32(at + 22);
  if (!found) throw std::runtime_error("no entry " + name);
}

}  // namespace lexo::testing
