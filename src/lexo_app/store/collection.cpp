/*
 * Holds one collection's database path, settings and memory parameters, and opens connections for
 * it. The parameters are copied out under their mutex, so a reader on another thread gets a whole
 * set.
 */
#include "lexo_app/store/collection.h"

#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"

namespace lexo {

Collection::Collection(std::filesystem::path database, StudySettings settings)
    : database_(std::move(database)),
      settings_(std::move(settings)),
      memory_params_(settings_.memory_params),
      catalogue_(make_catalogue(*this)) {}

Collection::~Collection() = default;

MemoryParams Collection::memory_params() const {
  std::lock_guard lock(memory_params_mutex_);
  return memory_params_;
}

void Collection::use_memory_params(const MemoryParams& w) {
  {
    // Held for the assignment only: a reader the call below waits for can still get through
    // memory_params() and finish.
    std::lock_guard lock(memory_params_mutex_);
    memory_params_ = w;
  }
  // After the change: a reader that made states with the old ones meanwhile is waited for.
  catalogue_forget_memory(*this);
}

core::sql::Db Collection::connect() const { return lexo::connect(database_); }

std::filesystem::path Collection::export_folder() const {
  std::filesystem::create_directories(settings_.export_dir);
  return settings_.export_dir;
}

}  // namespace lexo
