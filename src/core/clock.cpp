/*
 * Supplies the current time, which the environment may override, and converts between text, time_t
 * and day numbers. parse_local and format_local go through the C library and the local time zone,
 * while parse_civil and civil_date use calendar arithmetic alone. now_dt asks injected_now first
 * on each call and falls back to the system clock.
 */
#include "core/clock.h"

#include "core/clock_file.h"

#include <cstdio>
#include <cstdlib>

namespace core {

namespace {

// Counts in years that begin in March, which puts the leap day last, within eras of 400 years
// (146097 days). For 1970-01-01 the year becomes 1969, era 4, yoe 369 and doy 306, so doe is
// 135080 and 4 * 146097 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The caller must make sure that s reaches at + n; parse_civil does so with its size check.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::optional<std::time_t> injected_now() {
  const char* value = std::getenv("MIRULEN_NOW");
  if (!value || !*value) return std::nullopt;
  if (value[0] == '/') {
    // Static, so the last reading is kept between calls.
    static ClockFile file;
    return file.read(value);
  }
  return parse_local(value);
}

}  // namespace

std::time_t now_dt() {
  if (auto injected = injected_now()) return *injected;
  return std::time(nullptr);
}

std::optional<std::time_t> parse_local(std::string_view text) {
  constexpr int YEAR_MIN = 1970, YEAR_MAX = 9999;
  const std::string copy(text);
  std::tm tm{};
  // Leaves it to mktime to work out whether summer time applies.
  tm.tm_isdst = -1;
  if (!strptime(copy.c_str(), FMT, &tm)) return std::nullopt;
  const int year = tm.tm_year + 1900;
  if (year < YEAR_MIN || year > YEAR_MAX) return std::nullopt;
  return std::mktime(&tm);
}

std::string format_local(std::time_t t, const char* fmt) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  // strftime returns 0 when the result does not fit in buf, which gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

std::optional<CivilTime> parse_civil(std::string_view s) {
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
  int y, mo, d, h, mi, se;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
      !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return std::nullopt;
  return CivilTime{days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)), h * 3600 + mi * 60 + se};
}

// Inverse of days_from_civil: day 0 becomes era 4 and doe 135080, then yoe 369, doy 306 and mp 10,
// which is 1 January; January and February add back the year taken off there.
std::string civil_date(int64_t day) {
  day += 719468;
  const int64_t era = (day >= 0 ? day : day - 146096) / 146097;
  const auto doe = static_cast<unsigned>(day - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

}  // namespace core
