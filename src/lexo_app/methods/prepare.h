// What every method call needs before the first one runs, shared by the window and lexo_cli:
// the settings, the components attached to the table, the database and the seeding.
#pragma once

#include "lexo_app/methods/api.h"
#include "lexo_app/store/collection.h"

#include <memory>

namespace lexo {

// The study settings in force, as values, and the collection of them and the program folder.
StudySettings study_settings();
std::unique_ptr<Collection> open_collection();

// Settings, the table's collection of them, then the components that attach methods to the
// bridge table.
void prepare_settings(Api& api);
// The study database: opened, seeded when empty, closed; then the components' own seeding.
void prepare_database(Api& api);
// Everything a method call needs, without a window (lexo_cli).
void prepare(Api& api);

}  // namespace lexo
