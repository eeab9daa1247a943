/*
 * Finds and unpacks entries of a zip archive held in memory, using libarchive. The constructor
 * walks the headers once to collect the names that has() searches. Since libarchive reads forward
 * only, read() opens the same bytes afresh on every call and walks to its entry, so one read
 * leaves no position behind for the next.
 */
#include "lexo_app/exchange/workbook_zip.h"

#include "core/fill.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

namespace lexo {

namespace {

constexpr const char* DAMAGED = "Excel ブックが壊れています（%s）";
constexpr const char* NO_ENTRY = "Excel ブックに %s がありません";
constexpr const char* TOO_BIG = "Excel ブックが大きすぎます（%s が展開すると %s MB を超えます）";
constexpr const char* DIRECTORY = "ZIP の目録";
// A workbook holds tens of parts, a large one with pictures some hundreds; an archive of
// more entries is not a workbook, and each look-up walks the directory.
constexpr size_t ENTRIES_MAX = 10000;
constexpr size_t PIECE = 64 * 1024;

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The archive reads `bytes` in place, so they must outlive the returned handle.
Archive open_archive(std::string_view bytes) {
  Archive a(archive_read_new(), &archive_read_free);
  if (!a) throw std::bad_alloc();
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw WorkbookError(core::fill(DAMAGED, {DIRECTORY}));
  return a;
}

// The four-iterator std::equal also compares lengths, so a mere prefix does not match. Bytes
// outside A-Z must be identical.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The pointer belongs to the entry, which the next header overwrites; it may still be null after
// the fallback, so callers check it.
const char* name_of(archive_entry* e) {
  const char* name = archive_entry_pathname_utf8(e);
  return name ? name : archive_entry_pathname(e);
}

}  // namespace

WorkbookZip::WorkbookZip(std::string_view bytes) : bytes_(bytes) {
  Archive a = open_archive(bytes_);
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still leaves a usable header.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) throw WorkbookError(core::fill(DAMAGED, {DIRECTORY}));
    // Tested before adding: 10,000 names pass, and a further header throws.
    if (names_.size() == ENTRIES_MAX) throw WorkbookError(core::fill(DAMAGED, {DIRECTORY}));
    if (const char* name = name_of(e)) names_.emplace_back(name);
  }
}

bool WorkbookZip::has(std::string_view name) const {
  return std::any_of(names_.begin(), names_.end(), [&](const std::string& n) { return same_name(n, name); });
}

void WorkbookZip::read(std::string_view name, size_t cap, const std::function<void(std::string_view)>& fn) const {
  const std::string shown(name);
  auto too_big = [&] { return WorkbookError(core::fill(TOO_BIG, {shown, std::to_string(cap >> 20)})); };
  Archive a = open_archive(bytes_);
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) throw WorkbookError(core::fill(NO_ENTRY, {shown}));
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) throw WorkbookError(core::fill(DAMAGED, {DIRECTORY}));
    const char* n = name_of(e);
    // Of entries with equal names, the first in the archive's order wins.
    if (n && same_name(n, name)) break;
  }
  if (archive_entry_size_is_set(e) && archive_entry_size(e) > static_cast<la_int64_t>(cap)) throw too_big();
  std::string piece(PIECE, '\0');
  size_t total = 0;
  for (;;) {
    const la_ssize_t got = archive_read_data(a.get(), piece.data(), piece.size());
    if (got < 0) throw WorkbookError(core::fill(DAMAGED, {shown}));
    if (got == 0) return;
    total += static_cast<size_t>(got);
    // Checked before fn sees the piece: with a cap of 100,000, a first piece of 65,536 is handed
    // over, a second brings the total to 131,072 and throws. fn may thus have received part of an
    // entry that fails.
    if (total > cap) throw too_big();
    fn(std::string_view(piece.data(), static_cast<size_t>(got)));
  }
}

std::string WorkbookZip::read_all(std::string_view name, size_t cap) const {
  std::string out;
  read(name, cap, [&](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace lexo
