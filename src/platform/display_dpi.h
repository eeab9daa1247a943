// The display's resolution in dots per inch, as desktop settings and monitor scaling give it.
#pragma once

namespace platform {

// Xft.dpi when the desktop sets it, else 96 times the primary monitor's scale factor;
// 96 without a display. Call from the main thread.
double display_dpi();

}  // namespace platform
