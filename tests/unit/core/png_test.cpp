/*
 * Checks the PNG bytes that png_from_bgrx makes from pixels of four bytes: blue, green, red and
 * one that is ignored. The first test walks the chunks by hand and unpacks the rows with zlib, the
 * second has the external "convert" program decode a picture and compares the pixels, and the last
 * one covers sizes that are refused.
 */
#include "core/png.h"
#include "core/paths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

namespace core {
namespace {

// Reads four bytes with the highest first, as PNG stores its numbers. The casts to unsigned char
// keep bytes of 0x80 and above from being sign-extended. The caller must make sure that at + 3 is
// inside the string.
std::uint32_t be32(const std::string& s, size_t at) {
  return std::uint32_t((unsigned char)s[at]) << 24 | std::uint32_t((unsigned char)s[at + 1]) << 16 |
         std::uint32_t((unsigned char)s[at + 2]) << 8 | std::uint32_t((unsigned char)s[at + 3]);
}

TEST(Png, TwoByOnePictureChunksAndRawRows) {
  // Blue-green-red-unused: a red pixel and a blue one.
  std::string png = png_from_bgrx(2, 1, {0, 0, 255, 7, 255, 0, 0, 9});
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  // Right after the 8-byte signature comes the first chunk: length at 8, type at 12, data from 16.
  EXPECT_EQ(be32(png, 8), 13u);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(png, 16), 2u);
  EXPECT_EQ(be32(png, 20), 1u);
  // Eight bits per channel and colour type 2, which is RGB without alpha.
  EXPECT_EQ(png.substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));

  // Every chunk's CRC covers its type and data.
  std::vector<std::string> types;
  size_t at = 8;
  while (at < png.size()) {
    std::uint32_t len = be32(png, at);
    std::string type = png.substr(at + 4, 4);
    types.push_back(type);
    // The sum starts at the type, four bytes before the data, hence len + 4.
    std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4));
    EXPECT_EQ(be32(png, at + 8 + len), crc) << type;
    if (type == "IDAT") {
      // 64 bytes is ample for the 7 expected; uncompress puts the real size in raw_len.
      std::string raw(64, '\0');
      uLongf raw_len = raw.size();
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_len,
                           reinterpret_cast<const Bytef*>(png.data() + at + 8), len),
                Z_OK);
      // A leading filter byte of 0, then red FF 00 00 and blue 00 00 FF. The fourth input bytes, 7
      // and 9, are gone.
      EXPECT_EQ(raw.substr(0, raw_len), std::string("\x00\xFF\x00\x00\x00\x00\xFF", 7));
      EXPECT_EQ((unsigned char)png[at + 8], 0x78) << "one zlib stream";
    }
    // Length, type and CRC add 12 bytes to the data: from IHDR at 8 the next chunk is at 8 + 12 +
    // 13 = 33.
    at += 12 + len;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(Png, AnIndependentDecoderReadsTheSamePixels) {
  int w = 5, h = 3;
  std::vector<std::uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px.insert(px.end(), {std::uint8_t(x * 40), std::uint8_t(y * 100), std::uint8_t(x + y), 0});
  // The process id keeps test runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("png_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  write_file(dir / "p.png", png_from_bgrx(w, h, px));
  std::string cmd = "convert " + (dir / "p.png").string() + " -depth 8 rgb:" + (dir / "p.rgb").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string rgb = read_file(dir / "p.rgb");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(rgb.size(), size_t(w * h * 3));
  for (int i = 0; i < w * h; ++i) {
    // The channels come back in reverse order. Pixel 1 was stored as 40, 0, 1 and must read 1, 0,
    // 40.
    EXPECT_EQ((unsigned char)rgb[i * 3], px[i * 4 + 2]);
    EXPECT_EQ((unsigned char)rgb[i * 3 + 1], px[i * 4 + 1]);
    EXPECT_EQ((unsigned char)rgb[i * 3 + 2], px[i * 4]);
  }
}

TEST(Png, RefusesSizesThatDoNotFit) {
  EXPECT_THROW(png_from_bgrx(0, 1, {}), std::invalid_argument);
  // Two by two pixels need 16 bytes, and only 12 are given.
  EXPECT_THROW(png_from_bgrx(2, 2, std::vector<std::uint8_t>(12)), std::invalid_argument);
}

}  // namespace
}  // namespace core
