/*
 * Writes a 2 by 2 grey image to memory as PNG and requires the same pixels when it is read back.
 */
#include <png.h>

#include <cstring>
#include <vector>

#include "check.hpp"

int main() {
  const unsigned char pixels[4] = {0, 80, 160, 240};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // With no buffer the call only reports the size needed, which the second call then fills.
  CHECK(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr));
  std::vector<unsigned char> file(size);
  CHECK(png_image_write_to_memory(&image, file.data(), &size, 0, pixels, 0, nullptr));
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  CHECK(png_image_begin_read_from_memory(&read, file.data(), size));
  // Set after the header is read, because that step fills in the file's own format.
  read.format = PNG_FORMAT_GRAY;
  unsigned char back[4];
  CHECK(png_image_finish_read(&read, nullptr, back, 0, nullptr));
  CHECK(std::memcmp(back, pixels, 4) == 0);
  std::printf("libpng %s\n", png_get_libpng_ver(nullptr));
}
