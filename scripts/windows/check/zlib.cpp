/*
 * Compresses 1000 equal letters to under 100 bytes and restores them exactly.
 */
#include <zlib.h>

#include <cstring>
#include <string>

#include "check.hpp"

int main() {
  const std::string text(1000, 'a');
  unsigned char packed[1024];
  // Holds the capacity going in and the bytes written coming out; `back_size` works the same way
  // for unpacking.
  uLongf packed_size = sizeof packed;
  CHECK(compress(packed, &packed_size, reinterpret_cast<const Bytef*>(text.data()), text.size()) ==
        Z_OK);
  CHECK(packed_size < 100);
  char back[1000];
  uLongf back_size = sizeof back;
  CHECK(uncompress(reinterpret_cast<Bytef*>(back), &back_size, packed, packed_size) == Z_OK);
  CHECK(back_size == text.size() && std::memcmp(back, text.data(), back_size) == 0);
  std::printf("zlib %s\n", zlibVersion());
}
