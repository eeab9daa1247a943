// File dialogs answered by an end-to-end test instead of a person (automation runs only).
#pragma once

#include "host/host.h"

#include <filesystem>
#include <optional>

namespace lexo {

// The answers file holds one answer per line, used in order as dialogs come: the chosen
// paths separated by TAB, or an empty line for "cancelled" (for a yes/no question, any
// text is yes and an empty line no). The file is read again at
// every dialog, so a test may append answers while the program runs. A dialog with no
// answer left fails as a dialog that cannot be shown.
host::DialogResponder dialog_answers_from(const std::filesystem::path& answers_file);

// The responder for the file named by MIRULEN_DIALOG_ANSWERS, or nullopt when unset.
std::optional<host::DialogResponder> automation_dialog_answers();

}  // namespace lexo
