// Sound material generated for the built-in presets, which carry it inside
// the patch instead of reading it from files. Control side only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kPresetWavetableFrameLength = 2048;

// One period of a band-limited saw with harmonics 1 to `harmonics`, at half
// amplitude: sample i is 0.5 times the binary32 rounding of the sum of
// sin(k x) / k for x = i 2π / 2048, summed in binary64 in increasing k from
// -0.
std::vector<float> preset_wavetable_frame(std::uint32_t harmonics);

// The frames of the spectrum pad's wavetable: 1, 8 and 32 harmonics.
std::vector<std::vector<float>> spectrum_pad_wavetable_frames();

inline constexpr std::size_t kPresetSampleFrames = 24000;
inline constexpr std::uint32_t kPresetSampleRate = 48000;

// The sampled presets' test signal: 24000 interleaved stereo frames at 48 kHz
// of a 220 Hz tone with an inharmonic overtone per side under a 2 Hz swell,
// computed in binary64 and rounded per sample.
std::vector<float> preset_sample_pcm();

// The spectral-morph preset's five frames of 32 partials, each value computed
// in binary32: ratios stretch and levels rise frame by frame, every third
// partial inverted, phases spread around the middle frame.
std::vector<std::vector<SpectralPartial>> spectral_morph_preset_frames();

}  // namespace veltrane::synth
