/*
 * Encodes a 2 by 2 RGB image as PNG into a vector, decodes it and compares all twelve bytes.
 */
#include <stb_image.h>
#include <stb_image_write.h>

#include <vector>

#include "check.hpp"

int main() {
  const unsigned char pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  std::vector<unsigned char> png;
  // The context pointer comes back to the callback as given, and appending keeps the output whole
  // if it arrives in pieces. The stride of 6 is 2 pixels of 3 bytes.
  CHECK(stbi_write_png_to_func(
            [](void* context, void* data, int size) {
              auto* out = static_cast<std::vector<unsigned char>*>(context);
              out->insert(out->end(), static_cast<unsigned char*>(data),
                          static_cast<unsigned char*>(data) + size);
            },
            &png, 2, 2, 3, pixels, 6) != 0);
  int width = 0, height = 0, channels = 0;
  unsigned char* back = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                              &height, &channels, 3);
  CHECK(back != nullptr && width == 2 && height == 2);
  for (int i = 0; i < 12; ++i) CHECK(back[i] == pixels[i]);
  stbi_image_free(back);
  std::printf("stb: %zu bytes of PNG\n", png.size());
}
