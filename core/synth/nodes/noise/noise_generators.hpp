// The random source of the coloured noise nodes: a xoshiro256++ generator
// seeded through SplitMix64 from the node's seed and its "Note-start seed"
// control.
//
// Plain state and functions; nothing allocates; audio-thread safe.
#pragma once

#include <array>
#include <cstdint>

namespace veltrane::synth {

// One SplitMix64 output; the state advances by the golden-ratio increment
// first.
std::uint64_t splitmix64_next(std::uint64_t& state) noexcept;

struct Xoshiro256 {
  std::array<std::uint64_t, 4> s{};
};

// The four words are the first four SplitMix64 outputs from `seed`.
Xoshiro256 xoshiro256_seeded(std::uint64_t seed) noexcept;
// One xoshiro256++ step.
std::uint64_t xoshiro256pp_next(Xoshiro256& generator) noexcept;
// One step as a uniform value in [-1, 1): the top 24 bits, which convert
// exactly.
float noise_uniform_draw(Xoshiro256& generator) noexcept;

// The "Note-start seed" control as a seed word: NaN and negative give 0,
// values beyond the word saturate, others are truncated.
std::uint32_t noise_seed_word(float control) noexcept;
// (node seed << 32) | the control's seed word.
std::uint64_t noise_generator_seed(std::uint32_t node_seed, float seed_control) noexcept;

}  // namespace veltrane::synth
