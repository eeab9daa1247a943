// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" fill).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// One line, "=" fill, no line breaks.
std::string base64_encode(std::string_view bytes);

// Forgiving about stray characters, strict about the shape: characters outside the
// alphabet (white space, line breaks, anything else) are skipped; a text whose data
// characters leave a lone sixth bit group or lack their closing "=" fails (nullopt).
// Decoding stops at the first complete "=" fill. The empty text gives zero bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace core
