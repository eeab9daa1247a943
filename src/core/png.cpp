/*
 * Turns a picture in memory into a complete PNG byte string. The pixels are repacked into
 * filter-prefixed RGB rows, deflated by zlib in one call, and wrapped in chunks that carry their
 * own length and checksum.
 */
#include "core/png.h"

#include <zlib.h>

#include <stdexcept>

namespace core {
namespace {

// Big-endian, as PNG stores its integers: 800 is written as 00 00 03 20.
void put_u32(std::string& out, std::uint32_t v) {
  out += char(v >> 24 & 0xFF);
  out += char(v >> 16 & 0xFF);
  out += char(v >> 8 & 0xFF);
  out += char(v & 0xFF);
}

// The length counts the data alone, while the CRC covers type and data together, hence the joined
// body.
void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, std::uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out,
          std::uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

std::string png_from_bgrx(int width, int height, const std::vector<std::uint8_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 4)
    throw std::invalid_argument("picture size does not match its pixels");

  // Filter byte 0 then R, G, B per pixel, row by row.
  size_t row = size_t(width) * 3 + 1;
  // The zero fill already supplies each row's filter byte, so the loop skips it.
  std::string raw(row * size_t(height), '\0');
  const std::uint8_t* src = pixels.data();
  for (int y = 0; y < height; ++y) {
    char* dst = raw.data() + row * size_t(y) + 1;
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = char(src[2]);
      dst[1] = char(src[1]);
      dst[2] = char(src[0]);
    }
  }

  // An upper bound at first; compress2 overwrites it with the real length, to which packed is then
  // cut.
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::string packed(packed_size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                     uLong(raw.size()), 6);
  if (rc != Z_OK) throw std::runtime_error("zlib compress2 failed: " + std::to_string(rc));
  packed.resize(packed_size);

  std::string header;
  put_u32(header, std::uint32_t(width));
  put_u32(header, std::uint32_t(height));
  header += {char(8), char(2), char(0), char(0), char(0)};

  std::string out = "\x89PNG\r\n\x1A\n";
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

}  // namespace core
