/*
 * Hashes "abc" with SHA-256 in one call and compares the length, the first four bytes and the last
 * with the known digest.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "check.hpp"

int main() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  CHECK(EVP_Digest("abc", 3, digest, &size, EVP_sha256(), nullptr) == 1);
  const unsigned char abc[4] = {0xba, 0x78, 0x16, 0xbf};
  CHECK(size == 32 && std::memcmp(digest, abc, 4) == 0 && digest[31] == 0xad);
  std::printf("%s\n", OpenSSL_version(OPENSSL_VERSION));
}
