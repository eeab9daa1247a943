// The help area's information views and the housekeeping that needs no window: where every
// file lies, the manual's text, the record status, a backup of the database, the log's tail.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;
class Api;

json about(const Api& api);
json manual();
json data_status();
json backup();
// The last n non-blank lines of the activity log, only those containing `filter` when given.
std::vector<std::string> log_tail(size_t n = 40, const std::string& filter = "");

}  // namespace lexo
