// The window host on GTK 3 and WebKitGTK 4.1; only the window programs' main() names it.
#pragma once

#include "host/host.h"

#include <memory>

namespace host {

// Throws HostError when no display can be opened.
std::unique_ptr<Host> make_gtk_host();

}  // namespace host
