/*
 * Turns a folder choice in the host's dialog into a JSON answer, with a std::exception on the way
 * reported as a message instead of leaving the call.
 */
#include "lexo_app/methods/pick_folder.h"

#include "core/json_value.h"
#include "core/text.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lexo {

namespace {

constexpr const char* PICK_TITLE = "同期フォルダを選んでください";
constexpr const char* CANNOT_PICK = "フォルダを選べません: ";

}  // namespace

json pick_sync_folder(host::Window* window, const json& current) {
  try {
    const std::filesystem::path now = core::trim(core::json_text(current));
    std::error_code ec;
    // A blank, stale or file path gives nullopt, and the error_code overload keeps a failed lookup
    // from throwing.
    const auto start = !now.empty() && std::filesystem::is_directory(now, ec) ? std::optional(now) : std::nullopt;
    const auto chosen = host::require_window(window).folder_dialog(PICK_TITLE, start);
    return json{{"ok", true}, {"path", chosen ? chosen->string() : std::string()}};
  } catch (const std::exception& e) {
    return json{{"ok", false}, {"message", CANNOT_PICK + std::string(e.what())}};
  }
}

}  // namespace lexo
