// The catalogue or the test history as a CSV file for Excel, stamped with the time.
#pragma once

#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

json export_csv(const Collection& collection, const json& what);

}  // namespace lexo
