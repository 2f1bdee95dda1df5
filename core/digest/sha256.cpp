/*
 * Computes SHA-256 through OpenSSL's EVP interface, keeping the digest context behind a private
 * pointer. The constructor starts a hash, update() feeds it, and finish() extracts the digest and
 * starts the next hash on the same context. The one-call functions run that sequence on a
 * temporary object.
 */
#include "core/digest/sha256.hpp"

#include <openssl/evp.h>

#include "core/base/internal_error.hpp"

namespace veltrane::digest {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  // EVP_MD_CTX_free accepts null, so destruction is fine even if allocation failed.
  ~Context() { EVP_MD_CTX_free(md); }
};

namespace {

void start(EVP_MD_CTX* md) {
  if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
    base::internal_error("sha-256 initialisation failed");
  }
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr) base::internal_error("sha-256 context allocation failed");
  start(context_->md);
}

// Defaulted here rather than in the header because unique_ptr needs the complete Context to delete
// it. A moved-from object has no context, so assign to it before hashing again.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1) {
    base::internal_error("sha-256 update failed");
  }
}

void Sha256::update(std::string_view bytes) {
  update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size()) {
    base::internal_error("sha-256 finish failed");
  }
  // A finalised context takes no more data until it is initialised again.
  start(context_->md);
  return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : digest) {
    // High nibble first: 0xAF appends 'a', then 'f'.
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

}  // namespace veltrane::digest
