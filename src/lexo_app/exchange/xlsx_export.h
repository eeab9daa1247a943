// The catalogue or the test history as an Excel workbook, beside the CSV export: the same
// rows and columns, with texts kept as texts and counts as numbers.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

json export_xlsx(const Collection& collection, const json& what);

}  // namespace lexo
