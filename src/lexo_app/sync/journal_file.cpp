/*
 * Writes and reads gzip files of one JSON object per line: a header, the changes, then a closing
 * line with their number. The writer fills a temporary file, and finish() closes the stream, syncs
 * the data and only then gives the final name, so an unfinished file never stands under it. The
 * reader passes lines on as they come, so on_change may already have run for a file that is then
 * found damaged; the changes count as whole only once read_journal returns.
 */
#include "lexo_app/sync/journal_file.h"

#include "lexo_app/sync/sync_json.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace lexo {

namespace fs = std::filesystem;

namespace {

const char* const DAMAGED = "壊れているか、書き終わっていないファイルです";
const char* const LINE_TOO_LONG = "長すぎる行があるファイルです（上限 1 MB）";
const char* const TOO_DEEP = "入れ子の深すぎる行があるファイルです";
const char* const TEXT_TOO_LARGE = "展開すると大きすぎるファイルです（上限 1 GB）";

// The copy can be closed on its own, and close-on-exec keeps it out of programs started later.
Fd duplicate(const Fd& fd) { return Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)); }

// The gzip stream over an opened file; gzclose closes the descriptor with it.
struct GzReader {
  explicit GzReader(Fd fd) : gz(gzdopen(fd.get(), "rb")) {
    if (!gz) throw JournalUnreadable("読めないファイルです");
    // Released only once gzdopen has succeeded; before that `fd` still owns the descriptor. The
    // throw above leaves the constructor, so the destructor never passes a null stream to gzclose.
    fd.release();
  }
  ~GzReader() { gzclose(gz); }
  GzReader(const GzReader&) = delete;
  GzReader& operator=(const GzReader&) = delete;
  gzFile gz;
};

Fd open_for_reading(const fs::path& file) {
  std::string refusal;
  struct stat st {};
  Fd fd = open_sync_file(file, JOURNAL_MAX_BYTES, refusal, st);
  if (!fd) throw JournalUnreadable(refusal);
  return fd;
}

// Gives the complete temporary file its final name unless that name exists. Some shares
// lack RENAME_NOREPLACE; a hard link is refused on an existing name just the same.
void name_once(int dir, const std::string& temporary, const std::string& name) {
  // A plain rename would silently replace a file that already has the name.
  if (::renameat2(dir, temporary.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS) {
    if (::linkat(dir, temporary.c_str(), dir, name.c_str(), 0) == 0) {
      ::unlinkat(dir, temporary.c_str(), 0);
      return;
    }
  }
  // Kept before the messages are built, as later calls may change errno. It belongs to whichever
  // of the two calls failed last.
  const int err = errno;
  if (err == EEXIST) throw JournalNameTaken("同期ファイル " + name + " はもうあります。上書きしません");
  throw std::runtime_error("同期ファイルに名前を付けられません: " + name + ": " + std::strerror(err));
}

}  // namespace

JournalWriter::JournalWriter(const fs::path& folder, std::string name, const nlohmann::json& header)
    : JournalWriter(open_sync_folder(folder, false), std::move(name), header) {}

// Takes its own copy of the folder's descriptor, so the writer does not depend on how long the
// caller keeps `folder` open.
JournalWriter::JournalWriter(const SyncDir& folder, std::string name, const nlohmann::json& header)
    : dir_{duplicate(folder.fd), folder.path}, name_(std::move(name)), temporary_(".tmp-" + name_) {
  if (!dir_.fd) throw std::runtime_error("同期フォルダを開けません: " + folder.path.string());
  file_ = create_sync_file(dir_, temporary_);
  temporary_exists_ = true;
  // gzclose closes the descriptor it was given; file_ stays open beside it for the fsync and fstat
  // in finish().
  Fd for_gzip = duplicate(file_);
  gz_ = for_gzip ? gzdopen(for_gzip.get(), "wb6") : nullptr;
  if (!gz_) {
    discard();
    throw std::runtime_error("同期ファイルを作れません: " + (dir_.path / temporary_).string());
  }
  for_gzip.release();
  try {
    write_line(header.dump());
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the stream and the temporary
    // file are cleared up here.
    discard();
    throw;
  }
}

JournalWriter::~JournalWriter() { discard(); }

// May be called again at any point: the stream and the flag are reset as they are dealt with, so
// the destructor does nothing more after a failed finish().
void JournalWriter::discard() {
  if (gz_) gzclose(static_cast<gzFile>(gz_));
  gz_ = nullptr;
  if (temporary_exists_) ::unlinkat(dir_.fd.get(), temporary_.c_str(), 0);
  temporary_exists_ = false;
}

void JournalWriter::write_line(const std::string& line) {
  auto* gz = static_cast<gzFile>(gz_);
  // gzwrite returns the bytes taken, 0 on an error. dump() without indent escapes newlines inside
  // strings, so the one added here is the only one in the line.
  if (gzwrite(gz, line.data(), static_cast<unsigned>(line.size())) != static_cast<int>(line.size()) ||
      gzputc(gz, '\n') != '\n')
    throw std::runtime_error("同期ファイルに書けません: " + (dir_.path / temporary_).string());
}

void JournalWriter::add(const nlohmann::json& change) {
  write_line(change.dump());
  ++count_;
}

uint64_t JournalWriter::finish() {
  // The header is not counted: a header and three changes end with {"end":3}.
  write_line(nlohmann::json{{"end", count_}}.dump());
  const int rc = gzclose(static_cast<gzFile>(gz_));
  // gzclose frees the stream even when it reports an error, so the pointer is cleared before
  // discard() could close it a second time. It also writes out what was still buffered, which is
  // why the sync and the size come after it.
  gz_ = nullptr;
  struct stat st {};
  if (rc != Z_OK || ::fsync(file_.get()) != 0 || ::fstat(file_.get(), &st) != 0) {
    discard();
    throw std::runtime_error("同期ファイルに書けません: " + (dir_.path / temporary_).string());
  }
  file_ = Fd();
  try {
    name_once(dir_.fd.get(), temporary_, name_);
  } catch (...) {
    discard();
    throw;
  }
  temporary_exists_ = false;
  // A share may refuse fsync on a folder; the name stands all the same.
  ::fsync(dir_.fd.get());
  return static_cast<uint64_t>(st.st_size);
}

void read_journal(const fs::path& file, const std::function<void(const nlohmann::json&)>& on_header,
                  const std::function<void(const nlohmann::json&)>& on_change) {
  // Closes the file on every way out, including exceptions thrown by the callbacks.
  GzReader reader(open_for_reading(file));
  bool header_seen = false, ended = false;
  int64_t changes = 0;
  const auto line = [&](std::string_view l) {
    if (ended) throw JournalUnreadable(DAMAGED);
    // Checked on the raw text, before the parser has to follow the nesting.
    if (!json_nesting_within(l, SYNC_JSON_MAX_DEPTH)) throw JournalUnreadable(TOO_DEEP);
    // With exceptions off, bad JSON comes back as a discarded value and is reported like other
    // damage.
    nlohmann::json j = nlohmann::json::parse(l, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw JournalUnreadable(DAMAGED);
    if (!header_seen) {
      header_seen = true;
      on_header(j);
    } else if (j.size() == 1 && j.contains("end")) {
      // Two changes followed by {"end":3} are refused. An object whose only key is "end" is always
      // taken as the closing line, so no change may have that shape.
      if (!j["end"].is_number_integer() || j["end"].get<int64_t>() != changes) throw JournalUnreadable(DAMAGED);
      ended = true;
    } else {
      ++changes;
      on_change(j);
    }
  };
  // Each byte is searched for the line's end once: a line's start waits in `pending`, and
  // only the newly read piece is searched.
  std::string pending;
  uint64_t text = 0;
  char buffer[1 << 16];
  for (;;) {
    const int n = gzread(reader.gz, buffer, sizeof buffer);
    if (n < 0) throw JournalUnreadable(DAMAGED);
    if (n == 0) break;
    // Counts the unpacked bytes, since a small gzip file can expand to a very large text.
    text += static_cast<uint64_t>(n);
    if (text > JOURNAL_MAX_TEXT) throw JournalUnreadable(TEXT_TOO_LARGE);
    std::string_view piece(buffer, static_cast<size_t>(n));
    // If the pieces are `{"a":` and `1}` with a newline and `{` after it, the first 5 bytes wait
    // in `pending`, 2 more complete the 7-byte line, and the last `{` waits in turn.
    for (size_t nl; (nl = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(nl + 1)) {
      if (pending.size() + nl > JOURNAL_MAX_LINE) throw JournalUnreadable(LINE_TOO_LONG);
      if (pending.empty()) {
        line(piece.substr(0, nl));
      } else {
        pending.append(piece.substr(0, nl));
        line(pending);
        pending.clear();
      }
    }
    // Tested before appending, so a line that never ends cannot grow `pending` past the limit.
    if (pending.size() + piece.size() > JOURNAL_MAX_LINE) throw JournalUnreadable(LINE_TOO_LONG);
    pending.append(piece);
  }
  int err = Z_OK;
  gzerror(reader.gz, &err);
  // A cut-short file reads to its end without an error from gzread on some zlib versions:
  // the closing line is what proves it whole.
  if (err != Z_OK || !pending.empty() || !ended) throw JournalUnreadable(DAMAGED);
}

std::optional<nlohmann::json> read_journal_header(const fs::path& file) {
  try {
    GzReader reader(open_for_reading(file));
    std::string line;
    char buffer[4096];
    for (;;) {
      const int n = gzread(reader.gz, buffer, sizeof buffer);
      // An error and an end before the first newline both give none.
      if (n <= 0) return std::nullopt;
      const std::string_view piece(buffer, static_cast<size_t>(n));
      const size_t nl = piece.find('\n');
      // Without a newline nl is npos, and substr takes the whole piece.
      line.append(piece.substr(0, nl));
      if (line.size() > JOURNAL_MAX_LINE) return std::nullopt;
      if (nl != std::string_view::npos) return parse_shallow_object(line);
    }
  } catch (const JournalUnreadable&) {
    // The whole read that follows says why; the header alone only decides what to read.
    return std::nullopt;
  }
}

}  // namespace lexo
