/*
 * Checks, stores and reads back the zoom level. Numbers from the page and text from the
 * preferences go through the same zoom_level, so a stored text is held to the same range and steps
 * as a new choice.
 */
#include "lexo_app/study/zoom_pref.h"

#include "core/fill.h"
#include "core/json_value.h"
#include "core/text.h"
#include "lexo_app/store/db.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace lexo {

namespace {

constexpr const char* PREF_ZOOM = "zoom";
constexpr const char* MSG_ZOOM_RANGE = "表示の大きさは 50〜200 % で指定してください";
constexpr const char* MSG_ZOOM_SET = "表示の大きさを %s % にしました";

// A level in range, on the 10 % steps; none for anything else.
std::optional<double> zoom_level(const json& v) {
  double level = 0;
  if (v.is_number()) {
    level = v.get<double>();
  } else {
    std::string text = core::trim(core::json_text(v));
    char* end = nullptr;
    level = std::strtod(text.c_str(), &end);
    // The whole text has to be a number: "1.2x" leaves `end` at the x and is refused.
    if (text.empty() || *end != '\0') return std::nullopt;
  }
  // strtod also reads "nan" and "inf", and a NaN would slip through the range test below because
  // both comparisons are false.
  if (!std::isfinite(level)) return std::nullopt;
  double stepped = std::round(level * 10) / 10;
  // The range applies after rounding: 0.46 becomes 0.5 and is kept, 0.44 becomes 0.4 and is
  // refused.
  if (stepped < ZOOM_MIN || stepped > ZOOM_MAX) return std::nullopt;
  return stepped;
}

std::string percent(double level) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f", level * 100);
  return buf;
}

}  // namespace

double stored_zoom(const Collection& collection) {
  auto db = collection.connect();
  return zoom_level(json(get_pref(db, PREF_ZOOM))).value_or(1.0);
}

json save_zoom(const Collection& collection, const json& level) {
  auto stepped = zoom_level(level);
  if (!stepped) return json{{"ok", false}, {"message", MSG_ZOOM_RANGE}};
  {
    auto db = collection.connect();
    set_pref(db, PREF_ZOOM, core::json_text(json(*stepped)), collection.now_text());
  }
  return json{{"ok", true}, {"zoom", *stepped}, {"message", core::fill(MSG_ZOOM_SET, {percent(*stepped)})}};
}

}  // namespace lexo
