/*
 * Runs a noise node sample by sample: the controls and inputs become a spectrum request, the law
 * is retuned to it, and a white draw from the generator is filtered through the law into the
 * outputs. Construction and voice reset build the same request with the inputs at zero. Step, note
 * start and voice reset share one restart, which reseeds the generator and empties the filter
 * histories together.
 */
#include "core/synth/nodes/noise/colored_noise.hpp"

#include <array>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

template <class T>
void require_length(std::span<T> values, std::size_t needed) {
  base::require_length(values.size(), needed);
}

float shifted(float frequency, float semitones) noexcept {
  // Twelve semitones double the frequency. The clamp bounds the exponent to 192 / 12 = 16 octaves
  // either way.
  return frequency * math::exp2(base::clamp_propagating_nan(semitones, -192.0f, 192.0f) / 12.0f);
}

void retune(NoiseSpectrumLaw& law, const SpectrumRequest& request) {
  if (auto* tilt = std::get_if<TiltShelfLaw>(&law)) {
    tilt_shelf_retune(*tilt, request);
  } else {
    physical_spectrum_retune(std::get<PhysicalSpectrumLaw>(law), request);
  }
}

void clear(NoiseSpectrumLaw& law) noexcept {
  if (auto* tilt = std::get_if<TiltShelfLaw>(&law)) {
    tilt_shelf_clear(*tilt);
  } else if (auto* physical = std::get_if<PhysicalSpectrumLaw>(&law)) {
    physical_spectrum_clear(*physical);
  }
}

double process(NoiseSpectrumLaw& law, double white) noexcept {
  if (auto* tilt = std::get_if<TiltShelfLaw>(&law)) return tilt_shelf_process(*tilt, white);
  return physical_spectrum_process(*std::get_if<PhysicalSpectrumLaw>(&law), white);
}

// Reseeding from the same node seed and control replays the same white sequence. Since the latch
// is cleared too, a reset input still high after a note start counts as a new rising edge on the
// next step.
void restart(ColoredNoiseState& state, float seed_control) noexcept {
  state.generator = xoshiro256_seeded(noise_generator_seed(state.node_seed, seed_control));
  clear(state.law);
  state.reset_high = false;
}

}  // namespace

SpectrumRequest noise_spectrum_request(std::span<const float> controls,
                                       std::span<const float> inputs) {
  require_length(controls, kColoredNoiseControls);
  // Declared outside the branch because the span may point at it until the request is complete.
  std::array<float, kColoredNoiseInputs> zeros{};
  if (inputs.empty()) inputs = zeros;
  require_length(inputs, kColoredNoiseInputs);
  SpectrumRequest request;
  request.slope = controls[kNoiseSlope] + inputs[kNoiseSlopeOffsetInput];
  request.start = shifted(controls[kNoiseLowCutoff], inputs[kNoiseRangeStartShiftInput]);
  request.end = shifted(controls[kNoiseHighCutoff], inputs[kNoiseRangeEndShiftInput]);
  request.reference =
      shifted(controls[kNoiseReferenceFrequency], inputs[kNoiseReferenceShiftInput]);
  return request;
}

ColoredNoiseState colored_noise_construct(double rate, std::uint32_t sections,
                                          std::uint32_t node_seed, std::span<const float> controls,
                                          NoiseSpectrumKind kind) {
  // Comes first because it checks the number of controls before the seed control is read below.
  const SpectrumRequest request = noise_spectrum_request(controls, {});
  ColoredNoiseState state;
  state.generator = xoshiro256_seeded(noise_generator_seed(node_seed, controls[kNoiseRandomSeed]));
  if (kind == NoiseSpectrumKind::Physical) {
    state.law = physical_spectrum_law(rate, sections, request);
  } else {
    state.law = tilt_shelf_law(rate, sections, request);
  }
  state.node_seed = node_seed;
  state.reset_high = false;
  return state;
}

void colored_noise_reset(ColoredNoiseState& state, std::span<const float> controls) {
  retune(state.law, noise_spectrum_request(controls, {}));
  restart(state, controls[kNoiseRandomSeed]);
}

void colored_noise_note_on(ColoredNoiseState& state, float retrigger, float seed_control) noexcept {
  if (retrigger >= 0.5f) restart(state, seed_control);
}

void colored_noise_step(ColoredNoiseState& state, std::span<const float> inputs,
                        std::span<const float> controls, std::span<float> outputs) {
  require_length(inputs, kColoredNoiseInputs);
  require_length(outputs, kColoredNoiseOutputs);
  // Retuning changes coefficients and leaves the filter histories alone, so moving a control does
  // not restart the noise.
  retune(state.law, noise_spectrum_request(controls, inputs));
  const bool reset_high = inputs[kNoiseResetInput] >= 0.5f;
  if (reset_high && !state.reset_high) restart(state, controls[kNoiseRandomSeed]);
  // Stored after the restart, which clears the latch; in the other order a held reset would
  // restart the noise on each sample.
  state.reset_high = reset_high;
  // Drawn after any restart, so the sample with the rising edge already carries the first value of
  // the new sequence.
  const float white = noise_uniform_draw(state.generator);
  const float colored = static_cast<float>(process(state.law, white));
  // Level 0.5, coloured 0.8, amplitude 1 and offset 0.1 give 0.5; the raw output below stays at
  // 0.8.
  outputs[kNoiseAudioOutput] =
      controls[kNoiseLevel] * colored * inputs[kNoiseAmplitudeInput] + controls[kNoiseOffset];
  outputs[kNoiseRawOutput] = colored;
  outputs[kNoiseWhiteOutput] = white;
}

void colored_noise_copy_from(ColoredNoiseState& destination, const ColoredNoiseState& source) {
  // Assigning the variant would silently switch the destination to the other law, so a mismatch is
  // stopped before anything is written.
  if (destination.law.index() != source.law.index()) {
    base::internal_error("internal error: entered unreachable code: checkpoint construction law");
  }
  destination = source;
}

}  // namespace veltrane::synth
