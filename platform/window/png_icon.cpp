/*
 * Decodes the icon with libpng's simplified API in two passes: the header is read first so that
 * the size can be judged, and the pixels are then converted to RGBA into a buffer made for them.
 */
#include "platform/window/png_icon.hpp"

#include <png.h>

#include <cstring>

namespace veltrane::window {

tl::expected<RgbaImage, std::string> decode_png_icon(std::span<const std::uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (bytes.empty()) return tl::unexpected(std::string("icon: no PNG data"));
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return tl::unexpected("icon: not a readable PNG (" + std::string(image.message) + ")");
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide ||
      image.height > kMaxIconSide) {
    std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    // A successful begin leaves libpng's read state allocated; leaving before the finishing read
    // has to free it.
    png_image_free(&image);
    return tl::unexpected("icon: " + size + " pixels is outside 1 to " +
                          std::to_string(kMaxIconSide) + " per side");
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  // At the largest size this is 1024 * 1024 * 4 = 4194304 bytes.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return tl::unexpected("icon: PNG data is damaged (" + message + ")");
  }
  return out;
}

}  // namespace veltrane::window
