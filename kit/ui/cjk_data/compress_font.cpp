// Build step: Brotli-compresses a font file for the program's built-in copy.
//   compress_font QUALITY INPUT OUTPUT
#include <brotli/encode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads the whole font into memory, compresses it in one call with Brotli's font mode and puts the
// result in place by a rename. A wrong argument count exits with 2, a failed read, compression or
// write with 1. A quality that is not a number counts as 0, as atoi returns.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: compress_font QUALITY INPUT OUTPUT\n");
    return 2;
  }
  const int quality = std::atoi(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (!in.is_open() || input.empty()) {
    std::fprintf(stderr, "compress_font: cannot read %s\n", argv[2]);
    return 1;
  }
  // This upper bound sizes the buffer; the encoder then overwrites size with the real length,
  // which is what gets written.
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::vector<std::uint8_t> output(size);
  if (size == 0 ||
      BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_FONT, input.size(),
                            input.data(), &size, output.data()) != BROTLI_TRUE) {
    std::fprintf(stderr, "compress_font: compression failed\n");
    return 1;
  }
  // Written beside, then renamed, so an interrupted build leaves no half file.
  const std::string partial = std::string(argv[3]) + ".partial";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(size));
  // Closed before the test, so a failed final flush also shows in the stream state.
  out.close();
  if (!out || std::rename(partial.c_str(), argv[3]) != 0) {
    std::fprintf(stderr, "compress_font: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
