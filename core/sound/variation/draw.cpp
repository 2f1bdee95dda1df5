/*
 * Turns a seed, a candidate and a name or label into a repeatable number from 0 to 1. Both draws
 * begin with start_draw, which hashes the shared prefix under a domain string of their own, then
 * add their own fields and scale part of the digest. Any change to the order, width or byte order
 * of the hashed fields changes what a saved seed yields.
 */
#include "core/sound/variation/draw.hpp"

#include <array>

#include "core/digest/sha256.hpp"
#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::sound {
namespace {

constexpr std::uint32_t kDrawVersion = 1;

template <class T>
void append_little_endian(digest::Sha256& hash, T value) {
  std::array<std::uint8_t, sizeof(T)> bytes{};
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // Shifting fixes the byte order on any host: 0x01020304 is hashed as 04 03 02 01.
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  hash.update(bytes);
}

digest::Sha256 start_draw(std::string_view domain, std::uint64_t seed, std::uint8_t candidate) {
  digest::Sha256 hash;
  hash.update(domain);
  append_little_endian<std::uint8_t>(hash, 0);
  append_little_endian(hash, kDrawVersion);
  append_little_endian(hash, seed);
  append_little_endian(hash, candidate);
  return hash;
}

}  // namespace

double variation_draw_unit_for(std::uint64_t seed, std::uint8_t candidate, std::uint32_t node,
                               std::string_view name) {
  digest::Sha256 hash = start_draw(kVariationDigestDomain, seed, candidate);
  append_little_endian(hash, node);
  hash.update(name);
  const digest::Sha256Digest d = hash.finish();
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | d[static_cast<std::size_t>(i)];
  // A double holds 53 bits exactly, so nothing rounds and all ones gives exactly 1.0.
  return static_cast<double>(word >> 11) / 9007199254740991.0;
}

float generation_draw_unit(const DrawKey& key, std::string_view label) {
  digest::Sha256 hash = start_draw(kGenerationDigestDomain, key.seed, key.candidate);
  hash.update(label);
  const digest::Sha256Digest d = hash.finish();
  const std::uint32_t fraction =
      std::uint32_t{d[5]} | (std::uint32_t{d[6]} << 8) | (std::uint32_t{d[7]} << 16);
  return static_cast<float>(fraction) / 16777215.0f;
}

}  // namespace veltrane::sound
