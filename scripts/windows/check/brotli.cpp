/*
 * Packs 5000 equal letters in one call, unpacks them in another and requires the same text back.
 */
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstring>
#include <string>

#include "check.hpp"

int main() {
  const std::string text(5000, 'z');
  std::string packed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // Goes in as the capacity of the buffer and comes back as the compressed length, so the decoder
  // below gets just the bytes that were written.
  size_t packed_size = packed.size();
  CHECK(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                              reinterpret_cast<const uint8_t*>(text.data()), &packed_size,
                              reinterpret_cast<uint8_t*>(packed.data())));
  std::string back(text.size(), '\0');
  size_t back_size = back.size();
  CHECK(BrotliDecoderDecompress(packed_size, reinterpret_cast<const uint8_t*>(packed.data()),
                                &back_size, reinterpret_cast<uint8_t*>(back.data())) ==
        BROTLI_DECODER_RESULT_SUCCESS);
  CHECK(back_size == text.size() && back == text);
  std::printf("brotli %x: %zu bytes to %zu\n", BrotliDecoderVersion(), text.size(), packed_size);
}
