// How the sync folder is laid out: <folder>/mirulen/<machine id>/ for each machine, holding
// its journals (j-<seq>.jsonl.gz), its snapshots (s-<seq>.jsonl.gz) and machine.json. Any other
// name (a file the sync engine is still writing, a conflict copy, a temporary file) is not ours.
// Listings never follow a link: a name that is a link, or not a regular file, is not listed,
// and a machine folder that is not the learner's own or that others can write is not read.
#pragma once

#include "lexo_app/sync/sync_dir.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexo {

inline constexpr const char* SYNC_SUBFOLDER = "mirulen";
inline constexpr const char* MACHINE_FILE = "machine.json";
// machine.json holds a handful of short fields.
inline constexpr uint64_t MACHINE_FILE_MAX_BYTES = 64u << 10;

struct SyncFile {
  std::string machine;
  std::string name;
  std::filesystem::path path;
  bool snapshot = false;
  int64_t seq = 0;
  // As the listing saw the file: a file refused once need not be read again until these change.
  uint64_t size = 0;
  int64_t mtime_ns = 0;
};

// A folder of the sync folder that is not read, with the reason (which names it). `machine` is
// empty when the refused folder is <folder>/mirulen itself.
struct FolderRefusal {
  std::string machine;
  std::filesystem::path path;
  std::string reason;
};

std::string journal_file_name(bool snapshot, int64_t seq);
// nullopt for a name this program does not write.
std::optional<SyncFile> parse_sync_file_name(std::string_view name);
bool is_machine_id(std::string_view text);
std::string new_machine_id();

// Every file of every machine but `self`, by machine, then seq; none of a refused folder.
std::vector<SyncFile> other_machines_files(const std::filesystem::path& root, const std::string& self);
// One machine's files; none when its folder or the root is refused.
std::vector<SyncFile> machine_files(const std::filesystem::path& root, const std::string& machine);
// The machine folders present, refused ones too: a machine whose files cannot be read here
// still counts as one that has not seen this machine's journals. None when the root is refused.
std::vector<std::string> machine_ids(const std::filesystem::path& root);
// The folders passed over by the listings above, and why; empty when the root is missing.
std::vector<FolderRefusal> refused_machine_folders(const std::filesystem::path& root);

// A small JSON file written whole under a new temporary name (mode 0600), then renamed over
// the old one. The folder is opened and checked (SyncFolderRefused) unless given opened.
void write_json_file(const std::filesystem::path& path, const nlohmann::json& value);
void write_json_file(const SyncDir& folder, const std::string& name, const nlohmann::json& value);
// nullopt when absent, a link, not a regular file, over MACHINE_FILE_MAX_BYTES, nested too
// deep or not a JSON object.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

}  // namespace lexo
