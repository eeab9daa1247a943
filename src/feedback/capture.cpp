/*
 * Turns a window or the whole screen into a PNG data URL wrapped in a JSON result. A target
 * rectangle is chosen first, then pixels are sought: the window's own drawing if it passes the
 * checks, otherwise a grab of that rectangle. Missing sources, empty areas and PNG errors come
 * back as "ok": false with a message, while exceptions from the callbacks pass through to the
 * caller.
 */
#include "feedback/capture.h"

#include "core/base64.h"
#include "core/clock.h"
#include "core/png.h"
#include "platform/screen_grab.h"

#include <algorithm>
#include <cstring>

namespace feedback {
namespace {

inline constexpr const char* NO_AREA = "撮る範囲が分かりませんでした";
inline constexpr const char* NO_PIXELS = "画面を取り込めませんでした";
inline constexpr const char* NO_IMAGE = "画像を作れません: ";

json refuse(const std::string& message) { return json{{"ok", false}, {"message", message}}; }

// The largest window by area; on equal areas the first one stays.
std::optional<std::pair<const CaptureWindow*, core::Rect>> app_window(const CaptureSource& source) {
  // The pointer refers into source.windows, so the source must outlive the result.
  std::optional<std::pair<const CaptureWindow*, core::Rect>> best;
  long long best_area = 0;
  for (const auto& w : source.windows) {
    std::optional<core::Rect> frame = w.frame ? w.frame() : std::nullopt;
    if (!frame) continue;
    long long area = (long long)frame->width * frame->height;
    // Both sides are tested because two negative ones would multiply to a positive area.
    if (frame->width > 0 && frame->height > 0 && area > best_area) {
      best_area = area;
      best = std::make_pair(&w, *frame);
    }
  }
  return best;
}

// The exact size check comes before _blank. The casts to size_t keep the product from overflowing
// int.
bool usable(const std::optional<core::Pixels>& p) {
  return p && p->width > 0 && p->height > 0 && p->bgra.size() == size_t(p->width) * size_t(p->height) * 4 &&
         !_blank(p->bgra, p->width, p->height);
}

}  // namespace

CaptureSource screen_source(std::vector<CaptureWindow> windows) {
  CaptureSource s;
  s.windows = std::move(windows);
  s.virtual_screen = platform::virtual_screen;
  s.grab = platform::grab_screen;
  return s;
}

bool _blank(const std::vector<std::uint8_t>& pixels, int width, int height) {
  // About 400 samples whatever the size: 1920×1080 gives 5184 pixels, a step of 20736 bytes. The
  // minimum of 4 pixels keeps the step above zero for small pictures.
  size_t step = 4 * size_t(std::max(4LL, (long long)width * height / 400));
  // Must precede the loop, where size() - 4 would wrap around on a shorter buffer.
  if (pixels.size() < 4) return true;
  for (size_t off = step; off < pixels.size() - 4; off += step)
    if (std::memcmp(pixels.data() + off, pixels.data(), 3) != 0) return false;
  return true;
}

std::string _png(int width, int height, const std::vector<std::uint8_t>& pixels) {
  return core::png_from_bgrx(width, height, pixels);
}

json capture(const std::string& mode, const CaptureSource& source) {
  std::optional<std::pair<const CaptureWindow*, core::Rect>> target;
  // For "screen" the target stays empty, which leads to virtual_screen below.
  if (mode != "screen") target = app_window(source);

  std::optional<core::Rect> area;
  if (target)
    area = target->second;
  else if (source.virtual_screen)
    area = source.virtual_screen();
  if (!area) return refuse(NO_PIXELS);  // nothing here can show us the screen
  if (area->width <= 0 || area->height <= 0) return refuse(NO_AREA);

  std::optional<core::Pixels> picture;
  if (target && target->first->pixels) {
    picture = target->first->pixels();
    if (!usable(picture)) picture.reset();
  }
  if (!picture && source.grab) picture = source.grab(*area);
  if (!picture || picture->bgra.empty()) return refuse(NO_PIXELS);
  core::Pixels pic = std::move(*picture);
  picture.reset();

  std::string png;
  try {
    png = _png(pic.width, pic.height, pic.bgra);
  } catch (const std::exception& e) {
    return refuse(NO_IMAGE + std::string(e.what()));
  }
  // The pixels are not needed any more: hold at most the PNG and its text form at once.
  int width = pic.width, height = pic.height;
  // Frees the raw pixels before base64 adds its own copy, a third larger than the PNG.
  pic = core::Pixels{};

  json result;
  result["ok"] = true;
  result["name"] = core::format_local(core::now_dt(), "画面_%Y%m%d_%H%M%S.png");
  result["mime"] = "image/png";
  result["data"] = "data:image/png;base64," + core::base64_encode(png);
  result["width"] = width;
  result["height"] = height;
  result["message"] = "画面を取り込みました（" + std::to_string(width) + "×" + std::to_string(height) + "）";
  return result;
}

}  // namespace feedback
