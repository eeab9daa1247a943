// The setup program proper: the setup window configured for the study application, with
// callbacks that install and uninstall it.
#pragma once

#include "installer/installer_ui.h"
#include "installer/setup_config.h"

namespace installer {

// The configuration object the setup page receives.
json build_config(const Settings& settings);

json on_install(const Settings& settings, const std::string& target, const json& choices, Ui& ui);
json on_uninstall(const std::string& target, Ui& ui);

// Sweep, settings, window; the whole run of the setup program. Always 0.
int setup_main(RunOptions options);

}  // namespace installer
