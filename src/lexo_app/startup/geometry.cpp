/*
 * Turns the desktop's work area and four window settings into the main window's rectangle. The
 * position is measured first, because the space left beside and below it is both the reference and
 * the upper limit for the size. The minimum size is applied last and wins over that limit.
 */
#include "lexo_app/startup/geometry.h"

#include "core/text.h"
#include "lexo_app/settings/config.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lexo {

core::Rect work_area(const std::vector<host::Screen>& screens) {
  if (!screens.empty()) {
    const host::Screen& first = screens.front();
    if (first.work.width > 0 && first.work.height > 0) return first.work;
    if (first.area.width > 0 && first.area.height > 0) return {0, 0, first.area.width, first.area.height};
  }
  return {0, 0, 1366, 768};
}

namespace {

std::optional<int> truncated(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double t = std::trunc(v);
  // Converting a double that does not fit an int is undefined, so large values count as
  // unreadable.
  if (t > 1e9 || t < -1e9) return std::nullopt;
  return static_cast<int>(t);
}

}  // namespace

int _measure(const std::string& value, int reference, const std::string& default_text) {
  std::string text = core::trim(value);
  if (text.empty() || core::to_lower(text) == "auto") text = default_text;
  std::optional<int> px;
  if (text.ends_with("%")) {
    if (auto n = core::parse_decimal(std::string_view(text).substr(0, text.size() - 1)))
      px = truncated(*n * reference / 100.0);
  } else if (auto n = core::parse_decimal(text)) {
    px = truncated(*n);
  }
  return px ? *px : static_cast<int>(std::trunc(reference * 0.9));
}

core::Rect window_geometry(const core::Rect& work) {
  const int x = work.left + _measure(conf("window_x"), work.width, "38");
  const int y = work.top + _measure(conf("window_y"), work.height, "38");
  // With a 1920 x 1080 work area at 0, 0 and the default texts, x = 38 leaves aw = 1882 and w =
  // 1180, while y = 38 leaves ah = 1042 and h = 1010.
  const int aw = std::max(400, work.left + work.width - x);
  const int ah = std::max(300, work.top + work.height - y);
  const int w = std::min(_measure(conf("window_width"), aw, "1180"), aw);
  const int h = std::min(_measure(conf("window_height"), ah, "97%"), ah);
  return {x, y, std::max(MIN_WIDTH, w), std::max(MIN_HEIGHT, h)};
}

}  // namespace lexo
