// How the sync folder is laid out: <folder>/mirulen/<machine id>/ for each machine, holding
// its journals (j-<seq>.jsonl.gz), its snapshots (s-<seq>.jsonl.gz) and machine.json. Any other
// name (a file the sync engine is still writing, a conflict copy, a temporary file) is not ours.
#pragma once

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

struct SyncFile {
  std::string machine;
  std::string name;
  std::filesystem::path path;
  bool snapshot = false;
  int64_t seq = 0;
};

std::string journal_file_name(bool snapshot, int64_t seq);
// nullopt for a name this program does not write.
std::optional<SyncFile> parse_sync_file_name(std::string_view name);
bool is_machine_id(std::string_view text);
std::string new_machine_id();

// Every file of every machine but `self`, by machine, then seq.
std::vector<SyncFile> other_machines_files(const std::filesystem::path& root, const std::string& self);
// One machine's files.
std::vector<SyncFile> machine_files(const std::filesystem::path& root, const std::string& machine);
// The machine folders present.
std::vector<std::string> machine_ids(const std::filesystem::path& root);

// A small JSON file written whole under a temporary name, then renamed; nullopt when absent or unreadable.
void write_json_file(const std::filesystem::path& path, const nlohmann::json& value);
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

}  // namespace lexo
