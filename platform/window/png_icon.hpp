// Decoding of the window icon from PNG bytes into 8-bit RGBA.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::window {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top down
};

// Icons are small; anything larger is refused before pixels are allocated.
inline constexpr std::uint32_t kMaxIconSide = 1024;

// A PNG of any colour type as RGBA; errors are texts ("icon: ...").
tl::expected<RgbaImage, std::string> decode_png_icon(std::span<const std::uint8_t> bytes);

}  // namespace veltrane::window
