// The zip container of an Excel workbook, held in memory: its entries found by name and
// read under a size cap and a limit on how far they unpack beyond their packed size, so
// that a small file cannot unpack into an unbounded one.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

// Why a workbook cannot be read, in words for the user.
struct WorkbookError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WorkbookZip {
 public:
  // Reads the archive's directory; throws WorkbookError when it is damaged or holds an entry
  // packed otherwise than stored or deflated. The bytes must outlive the object.
  explicit WorkbookZip(std::string_view bytes);
  // Entry names compare without regard to ASCII case, as the parts of a workbook do.
  bool has(std::string_view name) const;
  // Hands the entry's content to fn piece by piece. Throws WorkbookError when the entry is
  // missing or damaged, and when it unpacks to more than `cap` bytes: refused on the size the
  // archive declares before anything is unpacked, and stopped on the real output, since a
  // declared size can lie; also when the entry, or all entries read so far, unpack to far more
  // than they take in the file.
  void read(std::string_view name, size_t cap, const std::function<void(std::string_view)>& fn) const;
  std::string read_all(std::string_view name, size_t cap) const;
  // The size of the file, which the caps of what it may hold are measured against.
  size_t size() const { return bytes_.size(); }

 private:
  std::string_view bytes_;
  std::vector<std::string> names_;
  // All that read() has unpacked.
  mutable size_t unpacked_ = 0;
};

}  // namespace lexo
