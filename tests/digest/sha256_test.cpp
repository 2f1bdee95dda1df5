/*
 * Checks SHA-256 against known digests, once by hashing a whole message in a single call and once
 * by feeding it in growing pieces. Both tests draw on the same list of messages, and the streaming
 * test also reuses the hash object after finishing.
 */
#include "core/digest/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::digest {
namespace {

// The published SHA-256 test vectors.
struct Vector {
  std::string message;
  const char* hex;
};

std::vector<Vector> vectors() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(Sha256, StandardVectorsOneShot) {
  for (const Vector& v : vectors()) {
    // The message is cut to 20 characters so a failure does not print a million letters.
    EXPECT_EQ(to_hex(sha256(v.message)), v.hex) << v.message.substr(0, 20);
  }
}

TEST(Sha256, StreamingInUnevenPiecesMatches) {
  for (const Vector& v : vectors()) {
    Sha256 hash;
    std::size_t offset = 0, piece = 1;
    // For the empty message the loop does not run, so `finish` is tested without a preceding
    // `update`.
    while (offset < v.message.size()) {
      // The last piece is cut to what remains.
      std::size_t n = std::min(piece, v.message.size() - offset);
      hash.update(std::string_view(v.message).substr(offset, n));
      offset += n;
      piece = piece * 3 + 1;  // 1, 4, 13, 40, ... crosses block boundaries unevenly
    }
    EXPECT_EQ(to_hex(hash.finish()), v.hex);
    // After finish the object hashes afresh.
    hash.update("abc");
    EXPECT_EQ(to_hex(hash.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
}

}  // namespace
}  // namespace veltrane::digest
