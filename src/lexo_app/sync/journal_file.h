// One file of changes, as a machine writes it into its own folder: gzip-compressed lines of
// JSON, a header first, one change per line, then a closing line with the count. gzip's own
// check and length, the count and the closing line together tell a whole file from one that
// the sync engine is still writing, cut short or damaged.
#pragma once

#include "lexo_app/sync/sync_dir.h"

#include <nlohmann/json.hpp>

#include <cstddef>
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
// What a file may unpack to, whatever its size: far beyond any real file, and read line by line.
inline constexpr uint64_t JOURNAL_MAX_TEXT = 1ull << 30;
// The longest line read; a change line is a few hundred bytes.
inline constexpr size_t JOURNAL_MAX_LINE = 1u << 20;

// A file that cannot be applied, with the reason the learner is shown.
struct JournalUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The name a finished file was to take exists already: nothing was overwritten, and the file
// just written is gone.
struct JournalNameTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes under a temporary name in the same folder and renames when complete: a reader never
// sees part of a file, and a file once named is never written again (JournalNameTaken).
// The temporary is made new (mode 0600) relative to the checked folder's handle, so neither a
// link planted at its name nor a folder swapped for a link redirects the writing.
class JournalWriter {
 public:
  // `folder` is opened and checked here (SyncFolderRefused).
  JournalWriter(const std::filesystem::path& folder, std::string name, const nlohmann::json& header);
  JournalWriter(const SyncDir& folder, std::string name, const nlohmann::json& header);
  ~JournalWriter();  // an unfinished file is removed
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;
  void add(const nlohmann::json& change);
  int64_t count() const { return count_; }
  // Closes, flushes to disk and gives the file its name; returns its size in bytes.
  uint64_t finish();

 private:
  void write_line(const std::string& line);
  void discard();
  SyncDir dir_;
  std::string name_, temporary_;
  Fd file_;
  void* gz_ = nullptr;
  int64_t count_ = 0;
  bool temporary_exists_ = false;
};

// Reads a whole file: the header, then each change in order. Throws JournalUnreadable for a
// file that is a link or not a regular file, too large, damaged or incomplete, or that has a
// line too long or nested too deep; the callbacks may have seen part of it then.
void read_journal(const std::filesystem::path& file, const std::function<void(const nlohmann::json&)>& on_header,
                  const std::function<void(const nlohmann::json&)>& on_change);

// The header alone; nullopt when the first line is not one or the file is refused as above.
std::optional<nlohmann::json> read_journal_header(const std::filesystem::path& file);

}  // namespace lexo
