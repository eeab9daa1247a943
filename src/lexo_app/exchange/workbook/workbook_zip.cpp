#include "lexo_app/exchange/workbook/workbook_zip.h"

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
constexpr const char* ODD_METHOD =
    "Excel ブックではない ZIP ファイルです（%s が Excel の使わない方式で圧縮されています）";
constexpr const char* PACKED_TIGHT = "Excel ブックが大きすぎます（%s が展開すると元の %s 倍を超えます）";
constexpr const char* ALL_PACKED_TIGHT = "Excel ブックが大きすぎます（展開すると全体で元の %s 倍を超えます）";
// A workbook holds tens of parts, a large one with pictures some hundreds; an archive of
// more entries is not a workbook, and each look-up walks the directory.
constexpr size_t ENTRIES_MAX = 10000;
constexpr size_t PIECE = 64 * 1024;
// The XML of a workbook packs to a tenth of its size or so, deflate at its best to a
// thousandth: past the first megabytes, an entry that unpacks to more than a hundred times
// what it takes in the archive was made to be unpacked, not to be read. The same holds for
// all that is unpacked from one file, a sheet read twice counted twice.
constexpr size_t RATIO_MAX = 100;
constexpr size_t ENTRY_FREE = size_t{8} << 20;
constexpr size_t TOTAL_FREE = size_t{16} << 20;

using Archive = std::unique_ptr<archive, decltype(&archive_read_free)>;

Archive open_archive(std::string_view bytes) {
  Archive a(archive_read_new(), &archive_read_free);
  if (!a) throw std::bad_alloc();
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw WorkbookError(core::fill(DAMAGED, {DIRECTORY}));
  return a;
}

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

const char* name_of(archive_entry* e) {
  const char* name = archive_entry_pathname_utf8(e);
  return name ? name : archive_entry_pathname(e);
}

// Spreadsheets store their parts as they are or deflated; bzip2, xz and the rest only serve
// to unpack far more than the file holds. libarchive names the method of the entry whose
// header it read last in its format name, as in "ZIP 2.0 (deflation)".
bool plain_method(archive* a) {
  const char* format = archive_format_name(a);
  const std::string_view name = format ? format : "";
  auto ends_with = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  return ends_with("(deflation)") || ends_with("(uncompressed)");
}

// Bytes of the file the archive has taken in so far.
size_t taken(archive* a) { return static_cast<size_t>(std::max<la_int64_t>(archive_filter_bytes(a, 0), 0)); }

}  // namespace

WorkbookZip::WorkbookZip(std::string_view bytes) : bytes_(bytes) {
  Archive a = open_archive(bytes_);
  archive_entry* e = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) throw WorkbookError(core::fill(DAMAGED, {DIRECTORY}));
    if (names_.size() == ENTRIES_MAX) throw WorkbookError(core::fill(DAMAGED, {DIRECTORY}));
    const char* name = name_of(e);
    if (!plain_method(a.get())) throw WorkbookError(core::fill(ODD_METHOD, {name ? name : "?"}));
    if (name) names_.emplace_back(name);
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
    if (n && same_name(n, name)) break;
  }
  if (archive_entry_size_is_set(e) && archive_entry_size(e) > static_cast<la_int64_t>(cap)) throw too_big();
  const std::string ratio = std::to_string(RATIO_MAX);
  const size_t start = taken(a.get());
  std::string piece(PIECE, '\0');
  size_t total = 0;
  for (;;) {
    const la_ssize_t got = archive_read_data(a.get(), piece.data(), piece.size());
    if (got < 0) throw WorkbookError(core::fill(DAMAGED, {shown}));
    if (got == 0) return;
    total += static_cast<size_t>(got);
    unpacked_ += static_cast<size_t>(got);
    if (total > cap) throw too_big();
    const size_t now = taken(a.get());
    const size_t packed = now > start ? now - start : 0;
    if (total > ENTRY_FREE + RATIO_MAX * packed) throw WorkbookError(core::fill(PACKED_TIGHT, {shown, ratio}));
    if (unpacked_ > TOTAL_FREE + RATIO_MAX * bytes_.size()) throw WorkbookError(core::fill(ALL_PACKED_TIGHT, {ratio}));
    fn(std::string_view(piece.data(), static_cast<size_t>(got)));
  }
}

std::string WorkbookZip::read_all(std::string_view name, size_t cap) const {
  std::string out;
  read(name, cap, [&](std::string_view piece) { out += piece; });
  return out;
}

}  // namespace lexo
