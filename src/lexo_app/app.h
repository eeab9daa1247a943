// Start-up of the study application: the steps from reading the settings to the end of the
// window loop, and the preparation that lexo_cli shares with the window.
#pragma once

#include "host/host.h"
#include "lexo_app/api.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lexo {

// Settings, then the components that attach methods to the bridge table.
void prepare_settings(Api& api);
// The study database: opened, seeded when empty, closed; then the components' own seeding.
void prepare_database();
// Everything a method call needs, without a window (lexo_cli).
void prepare(Api& api);

// The whole program; args without the program name. Returns the exit status.
int app_main(const std::vector<std::string>& args);

// Bridge method ping.
json ping();
// The web-view host's version text, or the fall-back text.
std::string host_version(host::Window* window);
// The compiler and standard library the program was built with.
std::string runtime_version();

// The browsing-data folder when webview_profile is on and the folder could be made;
// nullopt (private mode) otherwise, with a log entry when making it failed.
std::optional<std::filesystem::path> profile_dir();

// The message for a missing main page: names the page, the folders searched and the INI.
std::string missing_page_text();

}  // namespace lexo
