// Local date and time in the forms the program stores and shows.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace core {

inline constexpr const char* FMT = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* DATE_FMT = "%Y-%m-%d";
inline constexpr const char* STAMP_FMT = "%Y%m%d_%H%M%S";
inline constexpr const char* ISO_FMT = "%Y-%m-%dT%H:%M:%S";

// Current time to the whole second. Tests move it: the environment variable MIRULEN_NOW,
// when set, holds a local time as FMT writes it, or the absolute path of a file holding one
// (see ClockFile: a running program follows a rewrite of it). A value parse_local refuses, or
// a file that cannot be read, leaves the real clock.
std::time_t now_dt();
// A local time written as FMT, anything after it ignored, with a year from 1970 to 9999.
std::optional<std::time_t> parse_local(std::string_view text);
// Formats a time as local time with a strftime pattern.
std::string format_local(std::time_t t, const char* fmt);

inline std::string now_s() { return format_local(now_dt(), FMT); }
inline std::string today_s() { return format_local(now_dt(), DATE_FMT); }
inline std::string now_iso() { return format_local(now_dt(), ISO_FMT); }
inline std::string now_stamp() { return format_local(now_dt(), STAMP_FMT); }

// A local time written as FMT, counted without time zones: days since 1970-01-01 of the
// written date, and seconds since that date's midnight. Differences of these are what a
// wall clock shows, which is what the learner's "days" are.
struct CivilTime {
  int64_t day = 0;
  int64_t second = 0;  // of the day
  int64_t seconds() const { return day * 86400 + second; }
};
// nullopt when the text does not start with a valid "YYYY-MM-DD HH:MM:SS".
std::optional<CivilTime> parse_civil(std::string_view text);
// A day number back to "YYYY-MM-DD".
std::string civil_date(int64_t day);

}  // namespace core
