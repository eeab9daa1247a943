// One study collection: a database file, the catalogue kept in memory for it and the settings
// values the study rooms read, copied in when it is made. The study rooms reach all of it
// through the collection they are given, so two collections in one process share nothing.
#pragma once

#include "core/clock.h"
#include "core/sqlite.h"
#include "lexo_app/store/memory_model.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace lexo {

class Catalogue;

// The program's clock: seconds since the epoch, to the whole second.
using Clock = std::function<std::time_t()>;

// The settings the study rooms read, as values.
struct StudySettings {
  double retention = 0.9;                              // the recall probability reviews aim at, already accepted
  MemoryParams memory_params = DEFAULT_MEMORY_PARAMS;  // the model's, already accepted
  std::string speak_lang = "en-US";
  std::string speak_voice;  // trimmed; empty for the automatic voice
  double speak_rate = 0.9;
  bool speak_auto = true;
  long long speak_leadin = 15;
  long long test_count = 20;
  long long new_per_day = 20;  // the daily pace of new cards, already accepted
  long long list_chunk = 1000;
  std::filesystem::path export_dir;
  // The clock every date the study rooms write or count from comes from.
  Clock clock = core::now_dt;
};

class Collection {
 public:
  Collection(std::filesystem::path database, StudySettings settings);
  ~Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  const std::filesystem::path& database() const { return database_; }
  const StudySettings& settings() const { return settings_; }
  // The memory model's parameters in force: those of the settings until the learner applies
  // others, from any thread.
  MemoryParams memory_params() const;
  // Puts other parameters in force at once; every memory state made before is made again.
  void use_memory_params(const MemoryParams& w);
  // A new connection on the database (file created, folder never), schema ensured, old files upgraded.
  core::sql::Db connect() const;
  // The collection's clock now, and as the database stores times ("YYYY-MM-DD HH:MM:SS").
  std::time_t now() const { return settings_.clock(); }
  std::string now_text() const { return core::format_local(now(), core::FMT); }
  // The export folder, created on every call.
  std::filesystem::path export_folder() const;
  // The cards and latest results kept in memory; its lock is the in-process turn of the
  // writes that go through it.
  Catalogue& catalogue() const { return *catalogue_; }

 private:
  std::filesystem::path database_;
  StudySettings settings_;
  mutable std::mutex memory_params_mutex_;
  MemoryParams memory_params_;
  // Shared only so that this header need not know the catalogue; nothing else holds it.
  std::shared_ptr<Catalogue> catalogue_;
};

}  // namespace lexo
