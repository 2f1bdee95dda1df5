/*
 * Checks decode_png_icon against PNGs that libpng writes in memory, so no image files are needed.
 * One test follows a known pixel through encoding and decoding; the other feeds in damaged or
 * oversized data and matches the start of each error text.
 */
#include "platform/window/png_icon.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace veltrane::window {
namespace {

// PNG bytes of a width x height image whose pixel i holds bytes (i, 2i, 3i, 255).
std::vector<std::uint8_t> make_png(std::uint32_t width, std::uint32_t height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size() / 4; ++i) {
    pixels[4 * i] = static_cast<std::uint8_t>(i);
    pixels[4 * i + 1] = static_cast<std::uint8_t>(2 * i);
    pixels[4 * i + 2] = static_cast<std::uint8_t>(3 * i);
    pixels[4 * i + 3] = 255;
  }
  // The first call has no buffer and only obtains a size; the second writes and updates it to the
  // bytes used, hence the final resize.
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
  std::vector<std::uint8_t> bytes(size);
  EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr),
            0);
  bytes.resize(size);
  return bytes;
}

TEST(PngIcon, DecodesToRgbaRowsTopDown) {
  auto decoded = decode_png_icon(make_png(3, 2));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  ASSERT_EQ(decoded->pixels.size(), 24u);
  // Pixel 4 of a 3-wide image is row 1, column 1, so it holds 4, 8, 12. Bottom-up rows would put
  // pixel 1 here (1, 2, 3), and BGR order would swap 4 and 12.
  EXPECT_EQ(decoded->pixels[4 * 4 + 0], 4);
  EXPECT_EQ(decoded->pixels[4 * 4 + 1], 8);
  EXPECT_EQ(decoded->pixels[4 * 4 + 2], 12);
  EXPECT_EQ(decoded->pixels[4 * 4 + 3], 255);
}

TEST(PngIcon, RefusesBadInputWithATextError) {
  std::vector<std::uint8_t> good = make_png(16, 16);
  std::vector<std::uint8_t> truncated(good.begin(),
                                      good.begin() + static_cast<long>(good.size() / 2));
  std::vector<std::uint8_t> wrong_magic = good;
  // Byte 1 is the 'P' of the PNG signature.
  wrong_magic[1] = 'X';
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error_start;
  };
  const Case cases[] = {
      {"empty", {}, "icon: no PNG data"},
      {"wrong magic", wrong_magic, "icon: not a readable PNG"},
      {"truncated", truncated, "icon: PNG data is damaged"},
      {"too wide", make_png(kMaxIconSide + 1, 1), "icon: 1025 x 1 pixels is outside 1 to 1024"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_png_icon(c.bytes);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(decoded.error().rfind(c.error_start, 0), 0u) << c.name << ": " << decoded.error();
  }
}

}  // namespace
}  // namespace veltrane::window
