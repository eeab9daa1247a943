// A small PNG writer: 8-bit truecolour, one IDAT, no filtering, deflate level 6.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {

// Pixels as rows top-down, 4 bytes each in the order blue, green, red, unused; no gaps.
// Throws std::invalid_argument when the sizes do not fit the buffer, std::runtime_error when
// compression fails.
std::string png_from_bgrx(int width, int height, const std::vector<std::uint8_t>& pixels);

}  // namespace core
