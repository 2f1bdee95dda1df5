// Window captures and what a test reads from them: the share of pixels that
// differ between two captures within a rectangle, the mean brightness, and
// a PNG file kept for a person to look at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::test::real_window {

// Whole pixels of a capture, min inclusive and max exclusive.
struct PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

struct Image {
  int width = 0;
  int height = 0;
  // 0xRRGGBB, row by row from the top.
  std::vector<std::uint32_t> pixels;

  bool empty() const { return pixels.empty(); }
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  PixelRect bounds() const { return {0, 0, width, height}; }
};

PixelRect intersect(const PixelRect& a, const PixelRect& b);

// Two pixels differ when a channel differs by more than this: gradients and
// text smoothing stay the same from frame to frame, so any real change of
// colour is far larger.
inline constexpr int kPixelTolerance = 12;

// The share (0 to 1) of the pixels of `rect` (clipped to both images) in
// which `a` and `b` differ; 0 for an empty rectangle or images of other sizes.
double changed_share(const Image& a, const Image& b, const PixelRect& rect);
// Whether the two images are alike everywhere.
bool same_image(const Image& a, const Image& b);

// The mean of (r + g + b) / 3 over the whole image, 0 to 255.
double mean_brightness(const Image& image);

// Writes `image` as an 8-bit RGB PNG. Errors: the file could not be written.
tl::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& path);

}  // namespace veltrane::test::real_window
