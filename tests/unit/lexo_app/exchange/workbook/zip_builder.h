// Zip archives made in memory with libarchive's writer, for workbooks built to order in tests.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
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
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8);
  };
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

// The data of `data` run through one of libarchive's filters (archive_write_add_filter_bzip2,
// ..._xz): the stream a zip entry packed with that method holds.
inline std::string filtered(const std::string& data, int (*add_filter)(archive*)) {
  std::string out;
  archive* a = archive_write_new();
  add_filter(a);
  archive_write_set_format_raw(a);
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* self, const void* d, size_t n) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(d), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  archive_entry* e = archive_entry_new();
  archive_entry_set_filetype(e, AE_IFREG);
  archive_write_header(a, e);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline uint32_t crc32_of(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// An archive written field by field: every entry stored, but the one named `packed_name`,
// which holds `packed` under the zip method `method` (12 bzip2, 95 xz), as an archiver other
// than a spreadsheet may write it.
inline std::string zip_with_method(const ZipEntries& entries, const std::string& packed_name, uint16_t method,
                                   const std::string& packed) {
  auto put = [](std::string& out, std::initializer_list<std::pair<uint32_t, int>> fields) {
    for (auto [value, bytes] : fields)
      for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  auto u32 = [](size_t n) { return static_cast<uint32_t>(n); };
  std::string out, directory;
  for (const auto& [name, data] : entries) {
    const bool odd = name == packed_name;
    const std::string& stored = odd ? packed : data;
    // Version needed, flags, method, time, date (1980-01-01), CRC, sizes, name and extra lengths.
    auto common = [&](std::string& to) {
      put(to, {{20, 2},
               {0, 2},
               {odd ? method : 0u, 2},
               {0, 2},
               {0x21, 2},
               {crc32_of(data), 4},
               {u32(stored.size()), 4},
               {u32(data.size()), 4},
               {u32(name.size()), 2},
               {0, 2}});
    };
    put(directory, {{0x02014b50, 4}, {20, 2}});
    common(directory);
    // Comment length, disk, internal and external attributes, the local header's offset.
    put(directory, {{0, 2}, {0, 2}, {0, 2}, {0, 4}, {u32(out.size()), 4}});
    directory += name;
    put(out, {{0x04034b50, 4}});
    common(out);
    out += name + stored;
  }
  const uint32_t at = u32(out.size());
  out += directory;
  put(out, {{0x06054b50, 4},
            {0, 2},
            {0, 2},
            {u32(entries.size()), 2},
            {u32(entries.size()), 2},
            {u32(directory.size()), 4},
            {at, 4},
            {0, 2}});
  return out;
}

}  // namespace lexo::testing
