// Texts for the user outside the window: on the standard output when there is one, else in
// a message box; and the handler for a start-up that failed.
#pragma once

#include <string>

namespace lexo {

// Writes text and a line break to stdout; shows an information box when that is not
// possible. Never fails.
void show_text(const std::string& text);

// Logs "起動できませんでした\n<detail>", shows the error box, and prints the detail on
// stdout when no box can be shown.
void report_startup_failure(const std::string& detail);

}  // namespace lexo
