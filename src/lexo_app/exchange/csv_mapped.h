// Importing a word list of any shape: the preview that proposes which column is which and
// tells what an import would do, the import with the user's matching, and its progress.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

// mapping null: the proposal; first_row_is_header null: the guess. add_same_word false passes
// over the rows whose English word the catalogue holds under another registration number;
// the preview counts those rows ("same_word") whichever the choice. Writes nothing.
json preview_csv(const Collection& collection, const json& path, const json& mapping, const json& overwrite,
                 const json& first_row_is_header, const json& add_same_word = true);
// The result's "same_word" counts the rows passed over.
json import_csv_mapped(const Collection& collection, const json& path, const json& mapping, const json& overwrite,
                       const json& first_row_is_header, const json& add_same_word = true);
// {done, total} of the running import, or of the last one; both 0 before any.
json import_progress();

}  // namespace lexo
