// The catalogue and every memory state made on a thread of its own while the window starts,
// in one read of the records: the first screen's counts need all of them, and WebKit's start
// leaves the cores idle long enough to make them. A call that reads the catalogue meanwhile waits for the load in
// progress and then sees it whole, as it would see any other reader's load.
#pragma once

#include "lexo_app/store/collection.h"

#include <thread>

namespace lexo {

// Starts the load; the thread ends by itself and the result is joined with it. A failure is
// logged and left for the first call that reads, which meets it again as it would without this.
std::jthread warm_catalogue(const Collection& collection);

}  // namespace lexo
