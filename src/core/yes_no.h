// The words a settings file may use for a switch.
#pragma once

#include <optional>
#include <string_view>

namespace core {

// A switch that is on only when it says so: "1", "true", "yes", "on" or "はい" (trimmed,
// any case); every other text is off.
bool switch_on(std::string_view text);

// A yes/no answer in Japanese or English ("はい", "する", "yes", "y", "true", "on", "1" and
// their opposites "いいえ", "しない", "no", "n", "false", "off", "0"); nullopt for anything else.
std::optional<bool> yes_no(std::string_view text);

}  // namespace core
