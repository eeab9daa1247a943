// Local date and time in the forms the program stores and shows.
#pragma once

#include <ctime>
#include <string>

namespace core {

inline constexpr const char* FMT = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* DATE_FMT = "%Y-%m-%d";
inline constexpr const char* STAMP_FMT = "%Y%m%d_%H%M%S";
inline constexpr const char* ISO_FMT = "%Y-%m-%dT%H:%M:%S";

// Current time to the whole second.
std::time_t now_dt();
// Formats a time as local time with a strftime pattern.
std::string format_local(std::time_t t, const char* fmt);

inline std::string now_s() { return format_local(now_dt(), FMT); }
inline std::string today_s() { return format_local(now_dt(), DATE_FMT); }
inline std::string now_iso() { return format_local(now_dt(), ISO_FMT); }
inline std::string now_stamp() { return format_local(now_dt(), STAMP_FMT); }

}  // namespace core
