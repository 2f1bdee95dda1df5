/*
 * Compares window captures pixel by pixel, averages their brightness and writes them as PNG files.
 * Both comparisons rest on changed_share, which counts the pixels whose largest channel difference
 * is above kPixelTolerance.
 */
#include "tests/support/real_window/image.hpp"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace veltrane::test::real_window {
namespace {

// Takes the largest difference of the three channels, not their sum: 0x102030 and 0x10203D differ
// by 13 in blue alone, which is just above the tolerance of 12.
int channel_distance(std::uint32_t a, std::uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFFu);
    const int cb = static_cast<int>((b >> shift) & 0xFFu);
    largest = std::max(largest, std::abs(ca - cb));
  }
  return largest;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Rectangles that do not meet give one whose end lies at or before its start; empty() tells, and
// width or height may then be negative.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

double changed_share(const Image& a, const Image& b, const PixelRect& rect) {
  if (a.width != b.width || a.height != b.height) return 0.0;
  // Both images have the same size here, so clipping to the bounds of a keeps the reads inside b
  // as well.
  const PixelRect area = intersect(rect, a.bounds());
  if (area.empty()) return 0.0;
  std::size_t changed = 0;
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      if (channel_distance(a.at(x, y), b.at(x, y)) > kPixelTolerance) ++changed;
    }
  }
  return static_cast<double>(changed) /
         (static_cast<double>(area.width()) * static_cast<double>(area.height()));
}

bool same_image(const Image& a, const Image& b) {
  // The sizes are compared first because changed_share gives 0 for images of different sizes,
  // which would read as alike.
  return a.width == b.width && a.height == b.height && changed_share(a, b, a.bounds()) == 0.0;
}

double mean_brightness(const Image& image) {
  if (image.empty()) return 0.0;
  double sum = 0.0;
  for (std::uint32_t pixel : image.pixels) {
    // Each channel has the same weight: pure red, 0xFF0000, counts as 85.
    sum += static_cast<double>(((pixel >> 16) & 0xFFu) + ((pixel >> 8) & 0xFFu) + (pixel & 0xFFu)) /
           3.0;
  }
  return sum / static_cast<double>(image.pixels.size());
}

tl::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return tl::unexpected<std::string>("cannot create " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null info stands for either creation failing; the destroy call accepts a null png.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return tl::unexpected<std::string>("libpng could not start");
  }
  // Three bytes a pixel. The row is made before the jump point below, so its destructor runs on
  // the error path too.
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  // libpng reports errors by a long jump back here; nothing with a
  // destructor is made between this point and the end of the writing.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return tl::unexpected<std::string>("cannot write " + path.string());
  }
  // libpng writes through the file but does not close it; the unique_ptr does that on every way
  // out.
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t pixel = image.at(x, y);
      row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>((pixel >> 16) & 0xFFu);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>((pixel >> 8) & 0xFFu);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(pixel & 0xFFu);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

}  // namespace veltrane::test::real_window
