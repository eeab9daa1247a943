// A file someone chose, read through one open of it: what the descriptor is decides, not an
// earlier look at the path, so a path swapped for a FIFO or a device in between is refused
// instead of waited on or read without end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace core {

struct RegularFile {
  enum class Refusal { none, missing, not_regular, too_big, unreadable };
  std::string bytes;
  Refusal refusal = Refusal::none;
  int error = 0;  // errno of an unreadable file
};

// The whole file when it is a regular file of at most max_bytes; otherwise the refusal and
// no bytes. A folder counts as missing; a FIFO, device or socket is not_regular.
RegularFile read_regular_file(const std::filesystem::path& p, size_t max_bytes);

}  // namespace core
