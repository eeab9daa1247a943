// Handing things to the desktop: a file or folder in the file manager, text on the clipboard.
#pragma once

#include <nlohmann/json.hpp>

namespace lexo {

using json = nlohmann::ordered_json;
class Api;

json reveal(const json& path);
json open_folder(const Api& api, const json& which);
json copy_text(const Api& api, const json& text);

}  // namespace lexo
