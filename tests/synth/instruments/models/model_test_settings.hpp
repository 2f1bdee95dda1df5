// Settings and helpers the model tests share: held notes at full sustain, a
// stereo sample, and the spectrum of a rendered block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth::test {

inline constexpr AdsrConfig kHeldEnvelope{0.5f, 1.0f, 1.0f, 20.0f};

FmConfig held_fm();
AdditiveConfig held_additive();
SubtractiveConfig held_subtractive();
SamplerConfig held_sampler();
// A stereo sample of `frames` frames whose left channel is `left(i)` and
// right channel its negation.
std::shared_ptr<const StereoSamplePcm> stereo_sample(std::size_t frames, std::uint32_t rate,
                                                     float (*left)(std::size_t));

// Amplitudes of the bins of a block of a power-of-two length.
std::vector<double> line_amplitudes(const std::vector<float>& block);

}  // namespace veltrane::synth::test
