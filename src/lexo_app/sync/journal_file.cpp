#include "lexo_app/sync/journal_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <system_error>

namespace lexo {

namespace fs = std::filesystem;

namespace {

const char* const DAMAGED = "壊れているか、書き終わっていないファイルです";

void sync_to_disk(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

JournalWriter::JournalWriter(fs::path folder, std::string name, const nlohmann::json& header)
    : folder_(std::move(folder)), temporary_(folder_ / (".tmp-" + name)), final_(folder_ / name) {
  gz_ = gzopen(temporary_.c_str(), "wb6");
  if (!gz_) throw std::runtime_error("同期ファイルを作れません: " + temporary_.string());
  write_line(header.dump());
}

JournalWriter::~JournalWriter() {
  if (!gz_) return;
  gzclose(static_cast<gzFile>(gz_));
  std::error_code ec;
  fs::remove(temporary_, ec);
}

void JournalWriter::write_line(const std::string& line) {
  auto* gz = static_cast<gzFile>(gz_);
  if (gzwrite(gz, line.data(), static_cast<unsigned>(line.size())) != static_cast<int>(line.size()) ||
      gzputc(gz, '\n') != '\n')
    throw std::runtime_error("同期ファイルに書けません: " + temporary_.string());
}

void JournalWriter::add(const nlohmann::json& change) {
  write_line(change.dump());
  ++count_;
}

uint64_t JournalWriter::finish() {
  write_line(nlohmann::json{{"end", count_}}.dump());
  const int rc = gzclose(static_cast<gzFile>(gz_));
  gz_ = nullptr;
  if (rc != Z_OK) {
    std::error_code ec;
    fs::remove(temporary_, ec);
    throw std::runtime_error("同期ファイルに書けません: " + temporary_.string());
  }
  sync_to_disk(temporary_);
  fs::rename(temporary_, final_);
  sync_to_disk(folder_);
  return fs::file_size(final_);
}

void read_journal(const fs::path& file, const std::function<void(const nlohmann::json&)>& on_header,
                  const std::function<void(const nlohmann::json&)>& on_change) {
  std::error_code ec;
  const uint64_t size = fs::file_size(file, ec);
  if (ec) throw JournalUnreadable("読めないファイルです");
  if (size > JOURNAL_MAX_BYTES)
    throw JournalUnreadable("大きすぎるファイルです（上限 " + std::to_string(JOURNAL_MAX_BYTES >> 20) + " MB）");
  gzFile gz = gzopen(file.c_str(), "rb");
  if (!gz) throw JournalUnreadable("読めないファイルです");
  struct Closer {
    gzFile gz;
    ~Closer() { gzclose(gz); }
  } closer{gz};
  // gzip grows text by about ten times; far more than that is not a file any machine wrote.
  const uint64_t max_text = size * 64 + (1u << 20);
  uint64_t text = 0;
  std::string pending;
  char buffer[1 << 16];
  bool header_seen = false, ended = false;
  int64_t changes = 0;
  const auto line = [&](std::string_view l) {
    if (ended) throw JournalUnreadable(DAMAGED);
    nlohmann::json j = nlohmann::json::parse(l, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw JournalUnreadable(DAMAGED);
    if (!header_seen) {
      header_seen = true;
      on_header(j);
    } else if (j.size() == 1 && j.contains("end")) {
      if (!j["end"].is_number_integer() || j["end"].get<int64_t>() != changes) throw JournalUnreadable(DAMAGED);
      ended = true;
    } else {
      ++changes;
      on_change(j);
    }
  };
  for (;;) {
    const int n = gzread(gz, buffer, sizeof buffer);
    if (n < 0) throw JournalUnreadable(DAMAGED);
    if (n == 0) break;
    text += static_cast<uint64_t>(n);
    if (text > max_text) throw JournalUnreadable(DAMAGED);
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      line(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  int err = Z_OK;
  gzerror(gz, &err);
  // A cut-short file reads to its end without an error from gzread on some zlib versions:
  // the closing line is what proves it whole.
  if (err != Z_OK || !pending.empty() || !ended) throw JournalUnreadable(DAMAGED);
}

std::optional<nlohmann::json> read_journal_header(const fs::path& file) {
  gzFile gz = gzopen(file.c_str(), "rb");
  if (!gz) return std::nullopt;
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos && line.size() < (1u << 20)) {
    const int n = gzread(gz, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  gzclose(gz);
  const size_t end = line.find('\n');
  if (end == std::string::npos) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(line.substr(0, end), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace lexo
