// The help area's information views: where every file lies, the manual's text, the record
// status, a backup of the database, the log's tail, and the program's identity.
#pragma once

#include "bridge/registry.h"
#include "host/host.h"
#include "lexo_app/store/collection.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lexo {

using json = nlohmann::ordered_json;

// "webview_version" comes through the table's "_host_version", which knows the window.
json about(const bridge::Registry& methods, const Collection& collection);
json ping();
// The web-view host's version text, or the fall-back text.
std::string host_version(host::Window* window);
json manual();
json data_status(const Collection& collection);
json backup(const Collection& collection);
// The last n non-blank lines of the activity log, only those containing `filter` when given.
std::vector<std::string> log_tail(size_t n = 40, const std::string& filter = "");

}  // namespace lexo
