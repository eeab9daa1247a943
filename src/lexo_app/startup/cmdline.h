// The program's command line: --version/-v and --help/-h//?, compared lower-cased.
#pragma once

#include <string>
#include <vector>

namespace lexo {

enum class Command { run, version, help };

// args without the program name. Unknown arguments are ignored; the version wins over help.
Command parse_command(const std::vector<std::string>& args);
// "--automation": lets WebKitWebDriver drive the window; nothing else changes.
bool automation_requested(const std::vector<std::string>& args);

std::string version_text();
// The help text; names the settings file, the database and the export folder (created).
std::string help_text();

}  // namespace lexo
