// Screenshots for reports: our own window or the whole screen, as a PNG data URL.
#pragma once

#include "core/image.h"

#include "feedback/form.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace feedback {

// One window of this process that could be captured.
struct CaptureWindow {
  std::function<std::optional<core::Rect>()> frame;     // its rectangle on the screen; absent when hidden
  std::function<std::optional<core::Pixels>()> pixels;  // what it draws itself; absent on failure
};

// Where pixels come from. The defaults read the X screen (platform).
struct CaptureSource {
  std::vector<CaptureWindow> windows;
  std::function<std::optional<core::Rect>()> virtual_screen;
  std::function<std::optional<core::Pixels>(const core::Rect&)> grab;
};
CaptureSource screen_source(std::vector<CaptureWindow> windows = {});

// mode "screen": the whole screen; anything else: our largest window, or the screen when
// there is none.
json capture(const std::string& mode, const CaptureSource& source);

// True when the sampled pixels are all alike (a failed or empty drawing).
bool _blank(const std::vector<std::uint8_t>& pixels, int width, int height);
std::string _png(int width, int height, const std::vector<std::uint8_t>& pixels);

}  // namespace feedback
