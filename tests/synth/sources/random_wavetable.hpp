// A wavetable of uniformly random samples in [-1, 1), the same for the same
// seed, for the reconstruction and mixture tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::test {

inline synth::WavetableSpec random_wavetable_spec(synth::WavetableId id, std::size_t frames,
                                                  std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  synth::WavetableSpec spec;
  spec.id = id;
  for (std::size_t f = 0; f < frames; ++f) {
    std::vector<float> frame(length);
    for (float& s : frame) s = sample(random);
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

}  // namespace veltrane::test
