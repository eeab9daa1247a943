// One file of changes, as a machine writes it into its own folder: gzip-compressed lines of
// JSON, a header first, one change per line, then a closing line with the count. gzip's own
// check and length, the count and the closing line together tell a whole file from one that
// the sync engine is still writing, cut short or damaged.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace lexo {

// The format this program writes and reads; a file with a higher one is from a newer program.
inline constexpr int JOURNAL_FORMAT = 1;
// Larger files are refused unread: no machine writes one (a snapshot of 50,000 cards and
// 300,000 records is a few megabytes).
inline constexpr uint64_t JOURNAL_MAX_BYTES = 256ull << 20;

// A file that cannot be applied, with the reason the learner is shown.
struct JournalUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes under a temporary name in the same folder and renames when complete: a reader never
// sees part of a file, and a file once named is never written again.
class JournalWriter {
 public:
  JournalWriter(std::filesystem::path folder, std::string name, const nlohmann::json& header);
  ~JournalWriter();  // an unfinished file is removed
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;
  void add(const nlohmann::json& change);
  int64_t count() const { return count_; }
  // Closes, flushes to disk and gives the file its name; returns its size in bytes.
  uint64_t finish();

 private:
  void write_line(const std::string& line);
  std::filesystem::path folder_, temporary_, final_;
  void* gz_ = nullptr;
  int64_t count_ = 0;
};

// Reads a whole file: the header, then each change in order. Throws JournalUnreadable for a
// file that is too large, damaged or incomplete; the callbacks may have seen part of it then.
void read_journal(const std::filesystem::path& file, const std::function<void(const nlohmann::json&)>& on_header,
                  const std::function<void(const nlohmann::json&)>& on_change);

// The header alone; nullopt when the first line is not one.
std::optional<nlohmann::json> read_journal_header(const std::filesystem::path& file);

}  // namespace lexo
