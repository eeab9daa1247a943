// Handing things to the desktop: a file or folder in the file manager, text on the clipboard.
#pragma once

#include "bridge/registry.h"
#include "host/host.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

json reveal(const json& path);
// Reveals the folder through the table's "reveal", so the call leaves its own log lines.
json open_folder(const bridge::Registry& methods, const json& which);
json copy_text(host::Window* window, const json& text);

}  // namespace lexo
