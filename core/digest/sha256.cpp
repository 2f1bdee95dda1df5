#include "core/digest/sha256.hpp"

#include <openssl/evp.h>

#include "core/base/internal_error.hpp"

namespace veltrane::digest {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  // Initialised lazily: a finished hash starts over only when it is used
  // again, so a one-shot digest pays for one initialisation, not two.
  bool started = false;
  ~Context() { EVP_MD_CTX_free(md); }
};

namespace {

// The algorithm is looked up once per process: an implicit lookup on every
// initialisation costs more than hashing a short message.
const EVP_MD* sha256_algorithm() {
  static const EVP_MD* const algorithm = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) base::internal_error("sha-256 is not available");
    return fetched;
  }();
  return algorithm;
}

void start(EVP_MD_CTX* md, bool& started) {
  if (started) return;
  if (EVP_DigestInit_ex(md, sha256_algorithm(), nullptr) != 1) {
    base::internal_error("sha-256 initialisation failed");
  }
  started = true;
}

// One context per thread for the one-shot digests, reused call after call.
Sha256& thread_hash() {
  thread_local Sha256 hash;
  return hash;
}

}  // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr) base::internal_error("sha-256 context allocation failed");
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  start(context_->md, context_->started);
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
  start(context_->md, context_->started);
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size()) {
    base::internal_error("sha-256 finish failed");
  }
  context_->started = false;
  return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256& hash = thread_hash();
  hash.update(bytes);
  return hash.finish();
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256& hash = thread_hash();
  hash.update(bytes);
  return hash.finish();
}

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : digest) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

}  // namespace veltrane::digest
