// The sync folder chosen in the host's folder dialog.
#pragma once

#include "host/host.h"

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;

// {ok, path}: the chosen folder, empty when cancelled; the dialog opens on `current` when it
// is a folder. No window or no dialog: {ok: false, message}.
json pick_sync_folder(host::Window* window, const json& current);

}  // namespace lexo
