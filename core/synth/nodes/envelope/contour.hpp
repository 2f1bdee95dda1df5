// The contour engine: a delay-attack-hold-decay-sustain-release envelope with
// curved attack, decay and release, stepped once per sample. It drives the
// contour envelope node here and the partial envelopes of the additive and
// spectral nodes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/synth/nodes/envelope/curve.hpp"

namespace veltrane::synth {

enum class ContourStage : std::uint8_t {
  Idle = 0,
  Delay = 1,
  Attack = 2,
  Hold = 3,
  Decay = 4,
  Sustain = 5,
  Release = 6,
};

// Times in milliseconds, curvatures in -8..=8.
struct ContourSettings {
  float delay_ms = 0.0f;
  float attack_ms = 5.0f;
  float hold_ms = 0.0f;
  float decay_ms = 150.0f;
  float sustain = 0.7f;
  float release_ms = 250.0f;
  float attack_curve = 0.0f;
  float decay_curve = 0.0f;
  float release_curve = 0.0f;
  friend bool operator==(const ContourSettings&, const ContourSettings&) = default;
};

struct ContourEngine {
  double rate = 48000.0;
  double level = 0.0;
  std::uint64_t counter = 0;
  std::uint64_t length = 0;
  double start = 0.0;
  double target = 0.0;
  // Progress of the current stage's curve and the running error of its sum.
  double x = 0.0;
  double compensation = 0.0;
  double a = 0.0;
  double b = 0.0;
  ContourSettings settings;
  ContourStage stage = ContourStage::Idle;
};

// Recent curve steps keyed by (step count, curvature), for engines that share
// stage times: a lookup gives exactly what `curve_step_fraction` gives.
struct CurveStepMemo {
  struct Entry {
    std::uint64_t steps = 0;
    float curvature = 0.0f;
    bool filled = false;
    CurveStep step;
  };
  std::array<Entry, 8> entries{};
  std::uint8_t last = 0;  // the entry used most recently
  std::uint8_t next = 0;  // the entry a miss replaces
};
CurveStep curve_step_memo_lookup(CurveStepMemo& memo, std::uint64_t steps,
                                 float curvature) noexcept;

// Non-finite values take their defaults; delay, attack, hold and decay are
// clamped to 0..=20000 ms, sustain to 0..=1, release to 0..=30000 ms, the
// curves to -8..=8.
ContourSettings sanitize_contour_settings(const ContourSettings& raw) noexcept;
// The nine settings in catalogue order from the first nine values.
ContourSettings contour_settings_from(std::span<const float> values);

// Samples of a stage of `ms` milliseconds at `rate`, rounded up; 0 ms gives 0.
std::uint64_t contour_stage_length(float ms, double rate) noexcept;

// Idle at level 0 with the sanitised settings; `rate` is used as given.
ContourEngine contour_engine_new(double rate, const ContourSettings& raw) noexcept;
// Stores changed settings; the current stage takes a change of its own time,
// curve or target from the level it has reached, keeping its counter. A
// sustain change while sustaining glides to the new level over a decay.
// Engines given a memo take their curve steps from it; results are the same.
void contour_engine_update_settings(ContourEngine& engine, const ContourSettings& raw,
                                    CurveStepMemo* memo = nullptr) noexcept;
// The same for settings that are already sanitised.
void contour_engine_store_settings(ContourEngine& engine, const ContourSettings& sanitized,
                                   CurveStepMemo* memo = nullptr) noexcept;
// A rising gate: from Delay (at level 0 first when `reset_level`).
void contour_engine_gate_rising(ContourEngine& engine, bool reset_level,
                                CurveStepMemo* memo = nullptr) noexcept;
// A falling gate: Release from any sounding stage; a silent one goes Idle.
void contour_engine_release(ContourEngine& engine, CurveStepMemo* memo = nullptr) noexcept;
// One sample; returns the level.
double contour_engine_step(ContourEngine& engine, CurveStepMemo* memo = nullptr) noexcept;
// Idle with the stage, counters, curve and level zeroed; settings kept.
void contour_engine_reset(ContourEngine& engine) noexcept;

// The contour envelope node: one engine and its gate latch.
struct ContourEnvelopeState {
  ContourEngine engine;
  bool gate_high = false;
};

// Controls in catalogue order: delay, attack, hold, decay, sustain, release,
// three curves, "reset level on gate", level. `rate` is the voice's internal
// rate (not finite: 48000; clamped to 8000..=1536000).
ContourEnvelopeState contour_envelope_new(double rate, std::span<const float> controls);
// One sample of the node (at least 11 controls): settings refreshed when
// `controls_refreshed`, gate edges (a NaN gate reads low), one engine step;
// returns the level times the level control.
float contour_envelope_step(ContourEnvelopeState& state, float gate,
                            std::span<const float> controls, bool controls_refreshed);
// A note start on a node whose gate has no cable (at least 10 controls).
void contour_envelope_rearm(ContourEnvelopeState& state, std::span<const float> controls);
void contour_envelope_reset(ContourEnvelopeState& state) noexcept;

}  // namespace veltrane::synth
