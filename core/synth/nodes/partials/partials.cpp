/*
 * Sums banks of sine partials into one sample per call, either at ratios set by the controls or at
 * ratios, levels and phases read between two frames of a prepared spectrum. Both kinds keep their
 * partials in a `PartialBank`, whose records hold a phase, an envelope and the last gate state.
 * Each step advances a partial's phase, steps its envelope, fades it out near half the sample rate
 * and adds its sine. Additive phases restart at once, while spectral ones wait for the next step,
 * which knows the frames. Copying needs two banks of the same shape.
 */
#include "core/synth/nodes/partials/partials.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/oscillator/unit_phase.hpp"

namespace veltrane::synth {
namespace {

constexpr double kPartialTwoPi = 2.0 * std::numbers::pi;

// Family offsets within one partial's group of controls.
constexpr std::size_t kGroupRatio = 0;
constexpr std::size_t kGroupLevel = 1;
constexpr std::size_t kGroupPhaseOffset = 2;
constexpr std::size_t kGroupEnvelopeAmount = 3;
// Offsets 4 to 12, between the amount and this one, are the envelope settings that
// `partial_raw_settings` reads.
constexpr std::size_t kGroupEnvelopeRetrigger = 13;

constexpr std::string_view kPartialCheckpointShapeText = "checkpoint construction shape";
constexpr std::string_view kPartialCheckpointCacheText =
    "internal error: entered unreachable code: checkpoint construction shape";

// Keeps the rate finite and above zero, since every step divides by it: NaN and infinities become
// 48000, while 0 or a negative rate becomes 8000.
double sanitized_partials_rate(double rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0;
  return std::clamp(rate, 8000.0, 1536000.0);
}

float partial_input_or_zero(std::span<const float> values, std::size_t i) noexcept {
  return i < values.size() ? values[i] : 0.0f;
}

// A remainder by 1 moved into [0, 1).
double partial_unit_fraction(double value) noexcept {
  if (!std::isfinite(value)) return 0.0;
  // `fmod` keeps the sign of its input, so -1.25 gives -0.25 and the next line lifts it to 0.75.
  double r = std::fmod(value, 1.0);
  if (r < 0.0) r += 1.0;
  // A tiny negative remainder such as -1e-20 rounds to exactly 1.0 when 1 is added; it becomes 0
  // to keep the range half-open.
  return r < 1.0 ? r : 0.0;
}

// Does no bounds check of its own: `partial` must be below `playable_partials` for the same
// controls and `first`.
std::span<const float> partial_group_of(std::span<const float> controls, std::size_t first,
                                        std::size_t partial) noexcept {
  return controls.subspan(first + kPartialGroupSize * partial, kPartialGroupSize);
}

// Partials the controls reach, at most the bank's.
std::size_t playable_partials(std::span<const float> controls, std::size_t first,
                              const PartialBank& bank) noexcept {
  // The sizes are unsigned, so without this test the subtraction would wrap to a huge count.
  if (controls.size() < first) return 0;
  // The division drops an incomplete last group, so a partial is played only when its whole group
  // is present.
  return std::min((controls.size() - first) / kPartialGroupSize, bank.partials.size());
}

ContourSettings partial_raw_settings(std::span<const float> group) noexcept {
  return ContourSettings{group[4], group[5],  group[6],  group[7], group[8],
                         group[9], group[10], group[11], group[12]};
}

// Null for a bank without a cache block; the envelope calls are handed the pointer either way.
CurveStepMemo* partial_memo_of(PartialBank& bank) noexcept {
  return bank.cache ? &bank.cache->curve_steps : nullptr;
}

// Brings one envelope up to date with its controls. In a bank with a cache, the partials share a
// single remembered entry, so a run of partials with equal settings sanitizes them once; a partial
// with different settings replaces the entry.
void update_partial_settings(PartialBank& bank, PartialRecord& partial,
                             std::span<const float> group) noexcept {
  const ContourSettings raw = partial_raw_settings(group);
  if (raw == partial.envelope.settings) return;
  if (bank.cache) {
    PartialCacheBlock& cache = *bank.cache;
    // `filled` keeps the initial contents of the block from being taken for a real entry when they
    // happen to equal `raw`.
    if (!cache.filled || !(cache.raw == raw)) {
      cache.raw = raw;
      cache.sanitized = sanitize_contour_settings(raw);
      cache.filled = true;
    }
    contour_engine_store_settings(partial.envelope, cache.sanitized, &cache.curve_steps);
  } else {
    contour_engine_update_settings(partial.envelope, raw);
  }
}

// Settings update, gate edges and one contour step; returns the envelope
// factor.
float step_partial_envelope(PartialBank& bank, PartialRecord& partial, std::span<const float> group,
                            float gate, bool refreshed) noexcept {
  if (refreshed) update_partial_settings(bank, partial, group);
  const bool high = gate >= 0.5f;
  // Only a change of the gate acts: a gate held at 0.5 or above starts the envelope once, and
  // falling below 0.5 releases it once.
  if (high && !partial.gate_high) {
    contour_engine_gate_rising(partial.envelope, group[kGroupEnvelopeRetrigger] >= 0.5f,
                               partial_memo_of(bank));
  } else if (!high && partial.gate_high) {
    contour_engine_release(partial.envelope, partial_memo_of(bank));
  }
  partial.gate_high = high;
  // The step follows the edge handling, so a gate change already shapes this sample.
  contour_engine_step(partial.envelope, partial_memo_of(bank));
  const float amount = group[kGroupEnvelopeAmount];
  // Tested after the step, so the envelope keeps its time while the amount is 0 and is in the
  // right place when the amount is raised.
  if (amount == 0.0f) return 1.0f;
  // Blends between no envelope and the full one: an amount of 0.25 at level 0.5 gives 0.125 + 0.75
  // = 0.875.
  return amount * static_cast<float>(partial.envelope.level) + (1.0f - amount);
}

void zero_partial_envelopes(PartialBank& bank) noexcept {
  for (PartialRecord& partial : bank.partials) {
    contour_engine_reset(partial.envelope);
    // With the gate remembered as low, a gate still high at the next step counts as a rising edge
    // and starts the envelope again.
    partial.gate_high = false;
  }
}

void rearm_partial_envelopes(PartialBank& bank, std::span<const float> controls,
                             std::size_t first) {
  const std::size_t n = playable_partials(controls, first, bank);
  for (std::size_t i = 0; i < n; ++i) {
    const std::span<const float> group = partial_group_of(controls, first, i);
    PartialRecord& partial = bank.partials[i];
    // Settings go in before the gate rises, so the new note starts with the current controls.
    update_partial_settings(bank, partial, group);
    contour_engine_gate_rising(partial.envelope, group[kGroupEnvelopeRetrigger] >= 0.5f,
                               partial_memo_of(bank));
    // Marks the edge as handled. A high gate at the next step then does not start the envelope a
    // second time, and a low one releases it.
    partial.gate_high = true;
  }
}

// Additive phases start at frac(ratio × start phase).
void restart_additive_phases(PartialBank& bank, std::span<const float> controls,
                             float start_phase) noexcept {
  const std::size_t n = playable_partials(controls, kAdditiveGroupsStart, bank);
  for (std::size_t i = 0; i < n; ++i) {
    // Widened to double before the product, so the fraction keeps more digits. A ratio of 3 from a
    // start phase of 0.5 gives 1.5, hence phase 0.5.
    const double ratio = partial_group_of(controls, kAdditiveGroupsStart, i)[kGroupRatio];
    bank.partials[i].phase = partial_unit_fraction(ratio * static_cast<double>(start_phase));
  }
}

double interpolate_frames(double a, double b, double w) noexcept {
  // The ends return a frame's value exactly and leave the other frame out, so an infinite value
  // there cannot turn the result into NaN through a product with 0.
  if (w == 0.0) return a;
  if (w == 1.0) return b;
  return (1.0 - w) * a + w * b;
}

}  // namespace

// Gain against aliasing for an increment in cycles per sample, where 0.5 is half the sample rate.
// The sign is ignored, so partials running backward fade alike. Between 0.4 and 0.45 it falls
// smoothly: 0.425 gives d = 0.5 and a gain of 0.25 x 2 = 0.5.
double partial_fade(double increment) noexcept {
  const double magnitude = std::fabs(increment);
  if (magnitude <= 0.4) return 1.0;
  // Written as a negation so that a NaN increment also ends here and silences the partial.
  if (!(magnitude < 0.45)) return 0.0;
  const double d = (0.45 - magnitude) / 0.05;
  return d * d * (3.0 - 2.0 * d);
}

PartialBank partial_bank_new(std::size_t partials, double rate, std::span<const float> groups) {
  // Checked before the bank is filled, because each record reads its envelope settings from its
  // own group.
  if (groups.size() / kPartialGroupSize < partials) base::internal_error(kPartialControlsText);
  PartialBank bank;
  bank.partials =
      storage::fill_exact<PartialRecord>(partials, storage::no_source(), [&](std::size_t i) {
        const std::span<const float> group = groups.subspan(kPartialGroupSize * i);
        return PartialRecord{0.0, contour_engine_new(rate, partial_raw_settings(group)), false};
      });
  // Small banks go without the block and sanitize per partial. `partial_bank_owned_storage`
  // repeats this condition and must change with it.
  if (partials >= kPartialCacheMinimum) bank.cache = std::make_unique<PartialCacheBlock>();
  return bank;
}

// Predicts what `partial_bank_new` allocates: nothing for no partials, one array of records below
// the cache minimum, and the array plus one cache block from the minimum up.
storage::StorageSize partial_bank_owned_storage(std::size_t partials) noexcept {
  storage::StorageSize size;
  if (partials == 0) return size;
  size.bytes = partials * sizeof(PartialRecord);
  size.allocations = 1;
  if (partials >= kPartialCacheMinimum) {
    size.bytes += sizeof(PartialCacheBlock);
    size.allocations += 1;
  }
  return size;
}

void partial_bank_copy(PartialBank& to, const PartialBank& from) {
  // The copy below writes into the existing records without resizing, so a shorter destination
  // would be overrun.
  base::ensure(to.partials.size() == from.partials.size(), kPartialCheckpointShapeText);
  base::ensure(static_cast<bool>(to.cache) == static_cast<bool>(from.cache),
               kPartialCheckpointCacheText);
  std::copy(from.partials.begin(), from.partials.end(), to.partials.begin());
  to.marker = from.marker;
  // Copies the contents, not the pointer: each bank goes on owning its own block.
  if (from.cache) *to.cache = *from.cache;
}

// --- additive ---

AdditivePartialsState additive_partials_new(std::size_t partials, double rate,
                                            std::span<const float> controls) {
  AdditivePartialsState state;
  state.rate = sanitized_partials_rate(rate);
  // `subspan` past the end is undefined, so short controls become an empty span, which
  // `partial_bank_new` rejects when any partial is asked for.
  const std::span<const float> groups = controls.size() > kAdditiveGroupsStart
                                            ? controls.subspan(kAdditiveGroupsStart)
                                            : std::span<const float>{};
  state.bank = partial_bank_new(partials, state.rate, groups);
  restart_additive_phases(state.bank, controls,
                          partial_input_or_zero(controls, kPartialsStartPhase));
  return state;
}

float additive_partials_step(AdditivePartialsState& state, std::span<const float> inputs,
                             std::span<const float> controls, bool controls_refreshed) {
  const float f = oscillator_tuning_f32(state.tuning, inputs, controls);
  const double pm =
      static_cast<double>(controls[kPartialsPhaseModulationIndex]) *
      static_cast<double>(partial_input_or_zero(inputs, kPartialsPhaseModulationInput));
  const float gate = partial_input_or_zero(inputs, kPartialsGateInput);
  PartialBank& bank = state.bank;
  const std::size_t n = playable_partials(controls, kAdditiveGroupsStart, bank);
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::span<const float> group = partial_group_of(controls, kAdditiveGroupsStart, i);
    PartialRecord& partial = bank.partials[i];
    const double ratio = group[kGroupRatio];
    const double hz = static_cast<double>(f) * ratio;
    // Returns the phase before the advance, so the first sample after a restart sounds at the
    // start phase itself.
    const double p = wrap_unit_phase(partial.phase, hz, state.rate);
    const float envelope = step_partial_envelope(bank, partial, group, gate, controls_refreshed);
    const double fade = partial_fade(hz / state.rate);
    const float level = group[kGroupLevel];
    // Skips only the sine. Phase and envelope have already moved, so a partial that becomes
    // audible again is where it would have been.
    if (level == 0.0f || fade == 0.0) continue;
    // Phase and offset are in cycles and are scaled to radians together; the modulation is already
    // in radians and grows with the ratio. With p = 0.25, an offset of 0.25 and no modulation, the
    // angle is pi.
    const double angle =
        ratio * pm + (p + static_cast<double>(group[kGroupPhaseOffset])) * kPartialTwoPi;
    sum += static_cast<double>(envelope) * (math::sin(angle) * level * fade);
  }
  return static_cast<float>(static_cast<double>(controls[kPartialsLevel]) * sum);
}

void additive_partials_reset(AdditivePartialsState& state, std::span<const float> controls,
                             float start_phase) noexcept {
  restart_additive_phases(state.bank, controls, start_phase);
  zero_partial_envelopes(state.bank);
}

// The two flags are independent: phases can restart under a running envelope, and envelopes can
// start again over continuing phases.
void additive_partials_start_note(AdditivePartialsState& state, std::span<const float> controls,
                                  float start_phase, bool restart_phases, bool rearm) {
  if (restart_phases) restart_additive_phases(state.bank, controls, start_phase);
  if (rearm) rearm_partial_envelopes(state.bank, controls, kAdditiveGroupsStart);
}

void additive_partials_copy(AdditivePartialsState& to, const AdditivePartialsState& from) {
  partial_bank_copy(to.bank, from.bank);
  to.rate = from.rate;
  to.tuning = from.tuning;
}

// --- spectral morph ---

SpectralMorphState spectral_morph_new(std::shared_ptr<const PreparedSpectrum> spectrum,
                                      std::size_t partials, double rate,
                                      std::span<const float> controls,
                                      SpectralInterpolation interpolation) {
  SpectralMorphState state;
  state.rate = sanitized_partials_rate(rate);
  const std::span<const float> groups = controls.size() > kSpectralGroupsStart
                                            ? controls.subspan(kSpectralGroupsStart)
                                            : std::span<const float>{};
  state.bank = partial_bank_new(partials, state.rate, groups);
  state.spectrum = std::move(spectrum);
  state.interpolation = interpolation;
  // The start phases depend on the frames' ratios at the morph position, so they are left to the
  // first step.
  state.restart_pending = 1;
  state.start_phase = partial_input_or_zero(controls, kPartialsStartPhase);
  return state;
}

float spectral_morph_step(SpectralMorphState& state, std::span<const float> inputs,
                          std::span<const float> controls, bool controls_refreshed) {
  // The modulated position is limited to 0..1 before it is mapped, so modulation cannot carry the
  // morph past its start or end control.
  const double t =
      std::clamp(static_cast<double>(controls[kMorphPosition]) +
                     static_cast<double>(controls[kMorphCvAmount]) *
                         static_cast<double>(partial_input_or_zero(inputs, kMorphPositionInput)),
                 0.0, 1.0);
  // With start 2, end 6 and t = 0.25 the position is 1.5 + 1.5 = 3. A start above the end simply
  // morphs downward.
  const double position = static_cast<double>(controls[kMorphEnd]) * t +
                          static_cast<double>(controls[kMorphStart]) * (1.0 - t);
  const SpectralFramePair pair = prepared_spectrum_frame_pair_at(state.spectrum->frames, position);
  const double w = pair.fraction;
  PartialBank& bank = state.bank;
  const std::size_t n = playable_partials(controls, kSpectralGroupsStart, bank);
  // Both loops below index the two frames up to n without further checks.
  if (pair.lower.size() < n || pair.upper.size() < n) {
    base::internal_error(kSpectralBankPartialsText);
  }
  // Runs before the sounding loop, so this very sample uses the restarted phases. Later changes of
  // the morph alter the ratios but leave the phases running.
  if (state.restart_pending != 0) {
    state.restart_pending = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double multiplier = partial_group_of(controls, kSpectralGroupsStart, i)[kGroupRatio];
      const double ratio = interpolate_frames(pair.lower[i].ratio, pair.upper[i].ratio, w);
      bank.partials[i].phase =
          partial_unit_fraction(multiplier * ratio * static_cast<double>(state.start_phase));
    }
  }
  const float f = oscillator_tuning_f32(state.tuning, inputs, controls);
  const double pm =
      static_cast<double>(controls[kPartialsPhaseModulationIndex]) *
      static_cast<double>(partial_input_or_zero(inputs, kPartialsPhaseModulationInput));
  const float gate = partial_input_or_zero(inputs, kPartialsGateInput);
  const bool cartesian = state.interpolation == SpectralInterpolation::Cartesian;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::span<const float> group = partial_group_of(controls, kSpectralGroupsStart, i);
    const PreparedSpectralPartial& a = pair.lower[i];
    const PreparedSpectralPartial& b = pair.upper[i];
    PartialRecord& partial = bank.partials[i];
    // The multiple moves with the morph, and it scales both the frequency and the phase
    // modulation.
    const double multiple =
        static_cast<double>(group[kGroupRatio]) * interpolate_frames(a.ratio, b.ratio, w);
    const double hz = static_cast<double>(f) * multiple;
    const double p = wrap_unit_phase(partial.phase, hz, state.rate);
    const float envelope = step_partial_envelope(bank, partial, group, gate, controls_refreshed);
    const double fade = partial_fade(hz / state.rate);
    const double level_multiplier = group[kGroupLevel];
    const double offset = group[kGroupPhaseOffset];
    if (cartesian) {
      // Interpolates the sine and cosine weights instead of level and phase, so frames of opposite
      // phase cancel: weights of 1 and -1 at w = 0.5 give 0, and the partial is skipped.
      const double c = interpolate_frames(a.level_cos, b.level_cos, w) * level_multiplier;
      const double s = interpolate_frames(a.level_sin, b.level_sin, w) * level_multiplier;
      if ((c == 0.0 && s == 0.0) || fade == 0.0) continue;
      const double angle = multiple * pm + (p + offset) * kPartialTwoPi;
      sum += static_cast<double>(envelope) * ((s * math::cos(angle) + c * math::sin(angle)) * fade);
    } else {
      const double level = interpolate_frames(a.level, b.level, w) * level_multiplier;
      if (level == 0.0 || fade == 0.0) continue;
      // At either end the frame's stored phase is used as it is. In between, the path comes from
      // the lower frame's record alone: its fraction plus w times its step.
      const double phase = w == 0.0   ? static_cast<double>(a.phase)
                           : w == 1.0 ? static_cast<double>(b.phase)
                                      : a.phase_fraction + w * a.phase_step;
      const double angle = multiple * pm + (p + (phase + offset)) * kPartialTwoPi;
      sum += static_cast<double>(envelope) * (math::sin(angle) * level * fade);
    }
  }
  return static_cast<float>(static_cast<double>(controls[kPartialsLevel]) * sum);
}

void spectral_morph_reset(SpectralMorphState& state, float start_phase) noexcept {
  state.restart_pending = 1;
  state.start_phase = start_phase;
  // The pending restart overwrites these for the partials that the controls reach at the next
  // step; the others stay at 0.
  for (PartialRecord& partial : state.bank.partials) partial.phase = 0.0;
  zero_partial_envelopes(state.bank);
}

void spectral_morph_start_note(SpectralMorphState& state, std::span<const float> controls,
                               float start_phase, bool restart_phases, bool rearm) {
  // The phases themselves are untouched until the next step. Without a restart, the stored start
  // phase also stays as it was.
  if (restart_phases) {
    state.restart_pending = 1;
    state.start_phase = start_phase;
  }
  if (rearm) rearm_partial_envelopes(state.bank, controls, kSpectralGroupsStart);
}

// The destination keeps the spectrum it already holds, so the two states continue alike only if
// both hold the same spectrum.
void spectral_morph_copy(SpectralMorphState& to, const SpectralMorphState& from) {
  partial_bank_copy(to.bank, from.bank);
  to.restart_pending = from.restart_pending;
  to.start_phase = from.start_phase;
  to.interpolation = from.interpolation;
  to.rate = from.rate;
  to.tuning = from.tuning;
}

}  // namespace veltrane::synth
