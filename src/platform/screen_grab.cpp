#include "platform/screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer {
  void operator()(XImage* i) const { XDestroyImage(i); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// A connection of our own for each grab: Xlib connections must not be shared between
// threads, and the window's toolkit keeps its own. A server refuses a connection now and
// then right after another one closed (seen with Xvfb), so a refusal is tried again briefly.
DisplayPtr open_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (Display* d = XOpenDisplay(nullptr)) return DisplayPtr(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long v = (pixel & mask) >> shift_of(mask);
  unsigned long max = mask >> shift_of(mask);
  return std::uint8_t(max == 255 ? v : v * 255 / max);
}

void copy_rows(XImage* img, core::Pixels& out, int dx, int dy) {
  bool plain_bgra = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
                    img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  for (int y = 0; y < img->height; ++y) {
    std::uint8_t* dst = out.bgra.data() + (size_t(dy + y) * size_t(out.width) + size_t(dx)) * 4;
    if (plain_bgra) {
      std::memcpy(dst, img->data + size_t(y) * size_t(img->bytes_per_line), size_t(img->width) * 4);
      continue;
    }
    for (int x = 0; x < img->width; ++x, dst += 4) {
      unsigned long p = XGetPixel(img, x, y);
      dst[0] = channel(p, img->blue_mask);
      dst[1] = channel(p, img->green_mask);
      dst[2] = channel(p, img->red_mask);
      dst[3] = 0;
    }
  }
}

}  // namespace

std::optional<core::Rect> virtual_screen() {
  DisplayPtr display = open_display();
  if (!display) return std::nullopt;
  Screen* screen = DefaultScreenOfDisplay(display.get());
  return core::Rect{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
}

std::optional<core::Pixels> grab_screen(const core::Rect& area) {
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  DisplayPtr display = open_display();
  if (!display) return std::nullopt;
  Screen* screen = DefaultScreenOfDisplay(display.get());
  // Only the part that lies on the screen can be read; asking for more is an X error.
  int left = std::max(area.left, 0), top = std::max(area.top, 0);
  int right = std::min(area.left + area.width, WidthOfScreen(screen));
  int bottom = std::min(area.top + area.height, HeightOfScreen(screen));

  core::Pixels out{area.width, area.height, std::vector<std::uint8_t>(size_t(area.width) * size_t(area.height) * 4, 0)};
  if (right <= left || bottom <= top) return out;
  ImagePtr img(XGetImage(display.get(), RootWindowOfScreen(screen), left, top, unsigned(right - left),
                         unsigned(bottom - top), AllPlanes, ZPixmap));
  if (!img) return std::nullopt;
  copy_rows(img.get(), out, left - area.left, top - area.top);
  return out;
}

}  // namespace platform
