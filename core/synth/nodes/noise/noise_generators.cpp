/*
 * Expands one 64-bit seed into the generator's four state words and turns its outputs into float
 * noise. Equal node seeds and seed words therefore give equal sequences.
 */
#include "core/synth/nodes/noise/noise_generators.hpp"

#include <bit>

#include "core/base/numeric.hpp"

namespace veltrane::synth {

std::uint64_t splitmix64_next(std::uint64_t& state) noexcept {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Xoshiro256 xoshiro256_seeded(std::uint64_t seed) noexcept {
  Xoshiro256 generator;
  for (std::uint64_t& word : generator.s) word = splitmix64_next(seed);
  return generator;
}

std::uint64_t xoshiro256pp_next(Xoshiro256& generator) noexcept {
  auto& s = generator.s;
  const std::uint64_t result = std::rotl(s[0] + s[3], 23) + s[0];
  // Taken before the exclusive-ors below change s[1].
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = std::rotl(s[3], 45);
  return result;
}

float noise_uniform_draw(Xoshiro256& generator) noexcept {
  constexpr float kScale = 1.0f / 8388608.0f;  // 2^-23
  // The 24 bits run from 0 to 16777215: 0 gives -1, 8388608 gives 0 and the largest gives 1 -
  // 2^-23.
  return static_cast<float>(xoshiro256pp_next(generator) >> 40) * kScale - 1.0f;
}

std::uint32_t noise_seed_word(float control) noexcept {
  return base::saturating_cast<std::uint32_t>(control);
}

std::uint64_t noise_generator_seed(std::uint32_t node_seed, float seed_control) noexcept {
  // Node seed 1 and control 5 give 0x100000005.
  return (static_cast<std::uint64_t>(node_seed) << 32) | noise_seed_word(seed_control);
}

}  // namespace veltrane::synth
