// Start-up of the study application: the steps from reading the settings to the end of the
// window loop.
#pragma once

#include "host/host.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lexo {

// Makes the web-view host; only the program's main() knows which backend it is.
using HostFactory = std::function<std::unique_ptr<host::Host>()>;

// The whole program; args without the program name. Returns the exit status.
int app_main(const std::vector<std::string>& args, const HostFactory& make_host);

// The browsing-data folder when webview_profile is on and the folder could be made;
// nullopt (private mode) otherwise, with a log entry when making it failed.
std::optional<std::filesystem::path> profile_dir();

// The message for a missing main page: names the page, the folders searched and the INI.
std::string missing_page_text();

}  // namespace lexo
