#include "kit/ui/toolkit/id.hpp"

namespace veltrane::ui {
namespace {

// FNV-1a over the parent's eight bytes (least significant first) and then the
// salt, finished with a 64-bit avalanche so that near salts spread.
constexpr std::uint64_t kOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kPrime = 0x100000001b3ull;

std::uint64_t mix_byte(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * kPrime; }

std::uint64_t finish(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ull;
  hash ^= hash >> 33;
  return hash;
}

std::uint64_t hash_parent(std::uint64_t parent) {
  std::uint64_t hash = kOffset;
  for (int i = 0; i < 8; ++i) hash = mix_byte(hash, static_cast<std::uint8_t>(parent >> (8 * i)));
  return hash;
}

}  // namespace

Id Id::make(std::string_view salt) { return Id().with(salt); }

Id Id::with(std::string_view salt) const {
  std::uint64_t hash = hash_parent(value_);
  for (char c : salt) hash = mix_byte(hash, static_cast<std::uint8_t>(c));
  return from_value(finish(hash));
}

Id Id::with(std::uint64_t salt) const {
  std::uint64_t hash = hash_parent(value_);
  hash = mix_byte(hash, 0xff);  // keeps a number apart from any eight-byte text
  for (int i = 0; i < 8; ++i) hash = mix_byte(hash, static_cast<std::uint8_t>(salt >> (8 * i)));
  return from_value(finish(hash));
}

}  // namespace veltrane::ui
