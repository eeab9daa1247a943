#include "lexo_app/store/collection.h"

#include "lexo_app/store/catalogue.h"
#include "lexo_app/store/db.h"

namespace lexo {

Collection::Collection(std::filesystem::path database, StudySettings settings)
    : database_(std::move(database)), settings_(std::move(settings)), catalogue_(make_catalogue(*this)) {}

Collection::~Collection() = default;

core::sql::Db Collection::connect() const { return lexo::connect(database_); }

std::filesystem::path Collection::export_folder() const {
  std::filesystem::create_directories(settings_.export_dir);
  return settings_.export_dir;
}

}  // namespace lexo
