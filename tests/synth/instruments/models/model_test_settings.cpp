/*
 * Supplies settings under which a note reaches full level almost at once and stays there, so that
 * a rendered block is steady and can be compared with exact numbers. Tests take one of these
 * configurations and change only the fields they examine. The file also builds stereo samples from
 * a function of the frame number and turns a block into line amplitudes.
 */
#include "tests/synth/instruments/models/model_test_settings.hpp"

#include <cmath>

#include "core/fft/prepared_fft.hpp"

namespace veltrane::synth::test {

FmConfig held_fm() {
  FmConfig config;
  config.algorithm = FmAlgorithm::Stack4;
  // All operators start alike, at full level and with no velocity sensitivity. A test that wants
  // fewer of them must set the others' level to 0.
  for (FmOpConfig& op : config.ops) op = FmOpConfig{1.0f, 0.0f, 1.0f, 0.0f, kHeldEnvelope};
  config.feedback = 0.0f;
  config.gain = 1.0f;
  return config;
}

AdditiveConfig held_additive() {
  // Zero inharmonicity and zero brightness decay keep the partials at exact multiples of the pitch
  // and at constant strength.
  return AdditiveConfig{8, -6.0f, 0.0f, 0.0f, 0.0f, kHeldEnvelope, 1.0f};
}

SubtractiveConfig held_subtractive() {
  SubtractiveConfig config;
  config.osc1 = OscConfig{Waveform::Saw, 0, 0.0f, 1.0f, 0.5f};
  config.osc2 = OscConfig{Waveform::Pulse, 0, 7.0f, 0.5f, 0.5f};
  config.noise_level = 0.1f;
  config.filter = FilterConfig{1200.0f, 0.2f, 2.5f, 0.5f, 0.4f};
  config.filter_env = kHeldEnvelope;
  config.amp_env = kHeldEnvelope;
  config.vibrato = VibratoConfig{5.0f, 0.0f};
  config.gain = 1.0f;
  return config;
}

SamplerConfig held_sampler() {
  // The empty loop 0 to 0 is too short to keep, so the model loops over the whole sample and a
  // held note does not run out.
  return SamplerConfig{60, 0.0f, LoopMode::Forward, 0, 0, kHeldEnvelope, 1.0f};
}

std::shared_ptr<const StereoSamplePcm> stereo_sample(std::size_t frames, std::uint32_t rate,
                                                     float (*left)(std::size_t)) {
  auto sample = std::make_shared<StereoSamplePcm>();
  sample->sample_rate = rate;
  // With zero frames the loop does not run and both channels stay empty, which gives the sampler
  // tests their empty sample.
  for (std::size_t i = 0; i < frames; ++i) {
    sample->left.push_back(left(i));
    sample->right.push_back(-left(i));
  }
  return sample;
}

std::vector<double> line_amplitudes(const std::vector<float>& block) {
  const auto plan = fft::prepared_fft_plan<double>(block.size());
  std::vector<double> real(block.begin(), block.end());
  std::vector<double> imaginary(block.size(), 0.0);
  fft::prepared_fft_forward(plan, real, imaginary);
  // Only the lower half is kept, since the spectrum of a real signal repeats mirrored in the upper
  // half.
  std::vector<double> amplitudes(block.size() / 2);
  for (std::size_t k = 0; k < amplitudes.size(); ++k) {
    // A sine of amplitude A on a bin gives a magnitude of A x N / 2, so 2 / N restores A: with N =
    // 8192, 0.25 gives 1024 and comes back as 0.25. Bin 0 has no mirror image, so a constant
    // offset would read twice its size.
    amplitudes[k] = 2.0 * std::hypot(real[k], imaginary[k]) / static_cast<double>(block.size());
  }
  return amplitudes;
}

}  // namespace veltrane::synth::test
