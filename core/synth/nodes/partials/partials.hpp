// Sine-partial nodes: the additive bank of authored partials and the spectral
// morph, whose partials come from a prepared spectrum scanned between frames.
// Both keep one record per partial (phase, contour envelope, gate latch) in a
// `PartialBank`.
//
// Threads: construction on the control side; steps, resets, note starts and
// copies on the audio thread of the owning voice, allocation-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/envelope/contour.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/sources/spectrum.hpp"

namespace veltrane::synth {

// Controls shared by both kinds (catalogue order).
inline constexpr std::size_t kPartialsLevel = 3;
inline constexpr std::size_t kPartialsPhaseModulationIndex = 4;
inline constexpr std::size_t kPartialsStartPhase = 5;
inline constexpr std::size_t kPartialsRestartOnNote = 6;
// Spectral morph scan controls.
inline constexpr std::size_t kMorphPosition = 7;
inline constexpr std::size_t kMorphCvAmount = 8;
inline constexpr std::size_t kMorphStart = 9;
inline constexpr std::size_t kMorphEnd = 10;
// Where the partial groups start, and the size of one group.
inline constexpr std::size_t kAdditiveGroupsStart = 7;
inline constexpr std::size_t kSpectralGroupsStart = 11;
inline constexpr std::size_t kPartialGroupSize = 14;
// Inputs.
inline constexpr std::size_t kPartialsPhaseModulationInput = 3;
inline constexpr std::size_t kPartialsGateInput = 4;
inline constexpr std::size_t kMorphPositionInput = 5;
// Banks of this many partials or more carry a cache block.
inline constexpr std::size_t kPartialCacheMinimum = 4;

inline constexpr std::string_view kPartialControlsText =
    "compiled partial controls match storage layout";
inline constexpr std::string_view kSpectralBankPartialsText =
    "compiled spectral bank matches partial controls";

struct PartialRecord {
  double phase = 0.0;  // cycles, [0, 1)
  ContourEngine envelope;
  bool gate_high = false;
};

// Spares repeated work across partials that share their settings: the last
// raw settings with their sanitised form, and recent curve steps.
struct PartialCacheBlock {
  ContourSettings raw;
  ContourSettings sanitized = sanitize_contour_settings(ContourSettings{});
  bool filled = false;
  CurveStepMemo curve_steps;
};

struct PartialBank {
  storage::ExactArray<PartialRecord> partials;
  std::int64_t marker = -1;
  std::unique_ptr<PartialCacheBlock> cache;
};

struct AdditivePartialsState {
  PartialBank bank;
  double rate = 48000.0;
  TuningCacheF32 tuning;
};

struct SpectralMorphState {
  std::uint32_t restart_pending = 1;
  float start_phase = 0.0f;
  PartialBank bank;
  std::shared_ptr<const PreparedSpectrum> spectrum;
  SpectralInterpolation interpolation = SpectralInterpolation::Polar;
  double rate = 48000.0;
  TuningCacheF32 tuning;
};

// A bank of `partials` records, idle, with settings from `groups` (14 values
// per partial, catalogue order from the first group): shorter groups stop
// with `kPartialControlsText`. `rate` is used as given.
PartialBank partial_bank_new(std::size_t partials, double rate, std::span<const float> groups);
// What a bank of `partials` allocates: the records, and the cache block from
// four partials on.
storage::StorageSize partial_bank_owned_storage(std::size_t partials) noexcept;
// Every field of a bank of the same shape; the destination keeps its storage.
void partial_bank_copy(PartialBank& to, const PartialBank& from);

// `controls` is the node's whole catalogue-order list; `rate` the voice's
// internal rate (not finite: 48000; clamped to 8000..=1536000).
AdditivePartialsState additive_partials_new(std::size_t partials, double rate,
                                            std::span<const float> controls);
// One sample: the inputs are frequency, transpose, linear FM, phase
// modulation and the envelope gate (a NaN gate reads low).
float additive_partials_step(AdditivePartialsState& state, std::span<const float> inputs,
                             std::span<const float> controls, bool controls_refreshed);
// Phases from the start phase, envelopes idle at 0, latches clear.
void additive_partials_reset(AdditivePartialsState& state, std::span<const float> controls,
                             float start_phase) noexcept;
// `restart_phases` when the restart control is on; `rearm` when no cable
// drives the envelope gate.
void additive_partials_start_note(AdditivePartialsState& state, std::span<const float> controls,
                                  float start_phase, bool restart_phases, bool rearm);
void additive_partials_copy(AdditivePartialsState& to, const AdditivePartialsState& from);

SpectralMorphState spectral_morph_new(std::shared_ptr<const PreparedSpectrum> spectrum,
                                      std::size_t partials, double rate,
                                      std::span<const float> controls,
                                      SpectralInterpolation interpolation);
// One sample; inputs as the additive node's, then the morph position.
float spectral_morph_step(SpectralMorphState& state, std::span<const float> inputs,
                          std::span<const float> controls, bool controls_refreshed);
void spectral_morph_reset(SpectralMorphState& state, float start_phase) noexcept;
void spectral_morph_start_note(SpectralMorphState& state, std::span<const float> controls,
                               float start_phase, bool restart_phases, bool rearm);
void spectral_morph_copy(SpectralMorphState& to, const SpectralMorphState& from);

// The anti-aliasing fade of a partial moving `increment` cycles per sample:
// 1 up to 0.4, 0 from 0.45, a smooth step between.
double partial_fade(double increment) noexcept;

}  // namespace veltrane::synth
