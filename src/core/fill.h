// Message texts keep their printf-style placeholders; fill() puts the values in.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

// Replaces each "%s" or "%d" of `pattern`, in order, with the next value; a value is never
// read as a pattern itself. Placeholders beyond the values stay as written.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace core
