#include "lexo_app/sync/sync_folder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace lexo {

namespace fs = std::filesystem;

namespace {

constexpr size_t SEQ_DIGITS = 10;
constexpr std::string_view SUFFIX = ".jsonl.gz";

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string journal_file_name(bool snapshot, int64_t seq) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c-%010lld", snapshot ? 's' : 'j', static_cast<long long>(seq));
  return buf + std::string(SUFFIX);
}

std::optional<SyncFile> parse_sync_file_name(std::string_view name) {
  if (name.size() != 2 + SEQ_DIGITS + SUFFIX.size() || (name[0] != 'j' && name[0] != 's') || name[1] != '-' ||
      name.substr(2 + SEQ_DIGITS) != SUFFIX || !all_digits(name.substr(2, SEQ_DIGITS)))
    return std::nullopt;
  SyncFile f;
  f.name = name;
  f.snapshot = name[0] == 's';
  f.seq = std::stoll(std::string(name.substr(2, SEQ_DIGITS)));
  return f;
}

bool is_machine_id(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string new_machine_id() {
  std::random_device rd;
  std::mt19937_64 rng((static_cast<uint64_t>(rd()) << 32) ^ rd());
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

std::vector<std::string> machine_ids(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_machine_id(name) && it->is_directory(ec)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<SyncFile> machine_files(const fs::path& root, const std::string& machine) {
  std::vector<SyncFile> out;
  std::error_code ec;
  for (fs::directory_iterator it(root / machine, ec), end; !ec && it != end; it.increment(ec)) {
    auto f = parse_sync_file_name(it->path().filename().string());
    if (!f || !it->is_regular_file(ec)) continue;
    f->machine = machine;
    f->path = it->path();
    out.push_back(std::move(*f));
  }
  std::sort(out.begin(), out.end(), [](const SyncFile& a, const SyncFile& b) {
    return std::tie(a.snapshot, a.seq) < std::tie(b.snapshot, b.seq);
  });
  return out;
}

std::vector<SyncFile> other_machines_files(const fs::path& root, const std::string& self) {
  std::vector<SyncFile> out;
  for (const auto& id : machine_ids(root)) {
    if (id == self) continue;
    auto files = machine_files(root, id);
    out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  return out;
}

void write_json_file(const fs::path& path, const nlohmann::json& value) {
  const fs::path temporary = path.parent_path() / (".tmp-" + path.filename().string());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << value.dump(2) << '\n';
    if (!out.flush()) throw std::runtime_error("書き込めません: " + temporary.string());
  }
  fs::rename(temporary, path);
}

std::optional<nlohmann::json> read_json_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace lexo
