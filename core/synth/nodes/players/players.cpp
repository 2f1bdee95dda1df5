/*
 * Turns positional controls and inputs into settings for the wavetable, sample-player and
 * grain-cloud kernels, and scales what they return. A step tunes through the cache in its node
 * state, runs the kernel on the state it advances, and applies the level to the audio. Lists
 * shorter than expected are legal, because reads fall back to a default and writes past the end
 * are dropped. The granular settings are also used outside the step, to plan a window that voices
 * can share.
 */
#include "core/synth/nodes/players/players.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/synth/nodes/fm/fm_operator.hpp"
#include "core/synth/nodes/oscillator/unit_phase.hpp"

namespace veltrane::synth {
namespace {

// The fallback stands in for an absent entry, not for a bad one: a NaN in the list is passed on as
// it is.
float control_or(std::span<const float> values, std::size_t i, float fallback = 0.0f) noexcept {
  return i < values.size() ? values[i] : fallback;
}

void put_output(std::span<float> outputs, std::size_t i, float value) noexcept {
  if (i < outputs.size()) outputs[i] = value;
}

// A selector control clamped to 0..255 and truncated; NaN gives 0.
std::uint8_t selector_byte(float value) noexcept {
  // The negated test catches NaN as well as negatives. The upper clamp comes before the cast
  // because converting a float beyond the byte range is undefined; 2.9 gives 2 and 300 gives 255.
  if (!(value >= 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(value, 255.0f));
}

// Signed playback speed in source-speed units: the root note plays at the
// speed control.
double playback_speed(float speed, float frequency, float root) noexcept {
  // The clamp covers the speed factor alone, not the result: speed 4 at 880 Hz with a 440 Hz root
  // gives 8. `root` is a divisor and must not be zero.
  const float s = std::clamp(speed, -4.0f, 4.0f);
  return static_cast<double>(s) * static_cast<double>(frequency) / static_cast<double>(root);
}

}  // namespace

// --- Wavetable ---

WavetablePointState wavetable_source_new(std::shared_ptr<const WavetableBank> bank, float rate,
                                         double start_phase) {
  WavetablePointState state;
  state.bank = std::move(bank);
  state.rate = rate;
  // The same conversion as in `wavetable_set_phase`, so a new voice and a restarted one begin at
  // the same phase.
  state.phase = fm_start_phase(start_phase);
  return state;
}

float wavetable_point_sample(WavetablePointState& state, std::span<const float> inputs,
                             std::span<const float> controls) noexcept {
  float f = oscillator_tuning_f32(state.tuning, inputs, controls);
  const float limit = 0.45f * state.rate;
  // Limits both directions, so a negative frequency still runs the phase backwards; at 48000 Hz
  // the bound is 21600 Hz. With this argument order a NaN frequency becomes `-limit` and does not
  // reach the phase.
  f = std::min(limit, std::max(-limit, f));
  const double p = wrap_unit_phase(state.phase, f, state.rate);
  // Modulation arrives in radians and is divided by 2π to give cycles: index 1 with an input of π
  // shifts the read by half a cycle. It is added to a local copy, so it does not build up in the
  // stored phase, and the sum may lie outside [0, 1).
  const double read =
      p + static_cast<double>(control_or(controls, kWavetablePhaseModulationIndex)) *
              static_cast<double>(control_or(inputs, 3)) / 6.283185307179586;
  const float position = control_or(controls, kWavetablePosition) + control_or(inputs, 4);
  return wavetable_bank_read(*state.bank, read, position, f, state.rate) *
         control_or(controls, kWavetableLevel);
}

void wavetable_set_phase(WavetablePointState& state, double start_phase) noexcept {
  state.phase = fm_start_phase(start_phase);
}

bool wavetable_restarts_on_note(float control) noexcept { return control >= 0.5f; }

// --- Sample player ---

SamplePlayerNodeState sample_player_node_new(const PreparedSampleAsset& asset, double rate) {
  SamplePlayerNodeState state;
  state.player = sample_player_state_new(asset.sample, rate);
  // Copied from the asset because every step divides by it in `playback_speed`.
  state.root_frequency = asset.root_frequency;
  return state;
}

void sample_player_node_step(SamplePlayerNodeState& state, std::span<const float> inputs,
                             std::span<const float> controls, std::span<float> outputs) noexcept {
  SamplePlayerSettings settings;
  settings.region_start = control_or(controls, 5);
  settings.region_end = control_or(controls, 6, 1.0f);
  settings.start_offset = control_or(controls, 7);
  // Overlap, speed and displacement each add an input to a control, so the raw sum may leave the
  // control's own range.
  settings.loop_overlap = control_or(controls, 9) + control_or(inputs, 7);
  settings.overlap_shape = control_or(controls, 10, 1.0f);
  // Values above the last mode select mode 2 instead of being rejected.
  settings.mode = std::min<std::uint8_t>(selector_byte(control_or(controls, 8)), 2);
  settings.restart_on_note = control_or(controls, kSamplePlayerRestartOnNote, 1.0f) >= 0.5f;
  // Either the control or the input can freeze playback; a NaN on either one reads as off.
  settings.freeze = control_or(controls, 12) >= 0.5f || control_or(inputs, 9) >= 0.5f;
  const float f = oscillator_tuning_f32(state.tuning, inputs, controls);
  const double speed = playback_speed(control_or(controls, 4, 1.0f) + control_or(inputs, 3), f,
                                      state.root_frequency);
  const float displacement =
      control_or(inputs, 4) * control_or(controls, 14, 1.0f) + control_or(controls, 13);
  const SamplePlayerOutput out = sample_player_step(
      state.player, settings, speed, displacement,
      control_or(inputs, kSamplePlayerGateInput) >= 0.5f, control_or(inputs, 6) >= 0.5f);
  // An absent gain input counts as 1, so the level control alone sets the volume. The position and
  // finished outputs are not scaled.
  const float gain = control_or(controls, 3, 1.0f) * control_or(inputs, 8, 1.0f);
  put_output(outputs, 0, out.left * gain);
  put_output(outputs, 1, out.right * gain);
  const double frames = static_cast<double>(state.player.sample->source->left.size());
  // The last frame index is the divisor, so the final frame reads as 1: with 5 frames, cursor 2
  // gives 0.5. A one-frame sample keeps 1 to avoid dividing by zero.
  const double span = frames > 1.0 ? frames - 1.0 : frames;
  put_output(outputs, 2, static_cast<float>(std::clamp(out.cursor / span, 0.0, 1.0)));
  put_output(outputs, 3, out.finished ? 1.0f : 0.0f);
}

void sample_player_node_reset(SamplePlayerNodeState& state) noexcept {
  SamplePlayerState& p = state.player;
  p.region_first = 0;
  // Needs a sample in place. The tuning cache and root frequency are left alone, as they do not
  // depend on the playing position.
  p.region_end = p.sample->source->left.size();
  p.cursor = 0.0;
  p.phase = 0.0;
  p.mode = 0;
  p.started = p.finished = p.rearm = p.previous_gate = p.previous_trigger = false;
}

// --- Granular ---

std::uint32_t granular_seed(float control) noexcept {
  if (!(control > 0.0f)) return 0;
  // The float literal rounds to 2^32, so the cast below sees at most the next lower float,
  // 4294967040, which fits. Fractions are cut off, so 0.9 gives seed 0.
  if (control >= 4294967295.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(control);
}

GrainSettings granular_settings(std::span<const float> controls,
                                std::span<const float> inputs) noexcept {
  GrainSettings s;
  s.region_start = control_or(controls, 6);
  s.region_end = control_or(controls, 7, 1.0f);
  // Control 26 scales the scan input before it is added to the base position; when absent it
  // counts as 1. The sums here are raw, and `granular_window_plan` sanitises them itself.
  s.scan_position =
      control_or(controls, 5, 0.5f) + control_or(inputs, 4) * control_or(controls, 26, 1.0f);
  s.scan_rate = control_or(controls, 21);
  s.density = control_or(controls, 8, 40.0f) + control_or(inputs, 5);
  s.launch_spread = control_or(controls, 16);
  s.duration = control_or(controls, 9, 100.0f) + control_or(inputs, 6);
  s.duration_spread = control_or(controls, 15);
  s.position_spread = control_or(controls, 10);
  s.pitch_spread = control_or(controls, 11);
  s.reverse_probability = control_or(controls, 17);
  s.pan = control_or(controls, 12) + control_or(inputs, 9);
  s.pan_spread = control_or(controls, 13);
  s.gain_spread = control_or(controls, 14);
  s.window_width = control_or(controls, 19, 0.5f);
  s.window_peak = control_or(controls, 20, 0.5f);
  s.window_shape = std::min<std::uint8_t>(selector_byte(control_or(controls, 18)), 3);
  s.boundary = std::min<std::uint8_t>(selector_byte(control_or(controls, 24)), 2);
  s.seed = granular_seed(control_or(controls, 25));
  s.restart_on_note = control_or(controls, 22, 1.0f) >= 0.5f;
  s.freeze = control_or(controls, 23) >= 0.5f || control_or(inputs, 10) >= 0.5f;
  return s;
}

std::uint64_t granular_owned_bytes(std::uint64_t grains) noexcept {
  const auto layout = grain_storage_layout(grains);
  // A grain count without a valid layout reports zero here and in the allocation count, whereas
  // `granular_new` stops on it.
  if (!layout) return 0;
  return layout->grain_slots * sizeof(GrainSlot) +
         layout->descriptors * sizeof(GrainWindowDescriptor) +
         layout->value_slots * sizeof(GrainMemoSlot);
}

std::uint64_t granular_owned_allocations(std::uint64_t grains) noexcept {
  const auto layout = grain_storage_layout(grains);
  if (!layout) return 0;
  // The grain slots are one block; descriptors and memo values add one each when the layout has
  // any.
  return 1 + (layout->descriptors > 0 ? 1 : 0) + (layout->value_slots > 0 ? 1 : 0);
}

GranularNodeState granular_new(const PreparedSampleAsset& asset, double rate, std::uint64_t grains,
                               std::uint32_t seed,
                               std::shared_ptr<const PreparedGrainWindow> window) {
  const auto layout = grain_storage_layout(grains);
  base::ensure(layout.has_value(), "compiled grain capacity is valid");
  GranularNodeState state;
  state.cloud = grain_cloud_new(asset.sample, rate,
                                new_grain_cloud_storage(*layout, std::move(window)), grains, seed);
  state.root_frequency = asset.root_frequency;
  return state;
}

void granular_step(GranularNodeState& state, std::span<const float> inputs,
                   std::span<const float> controls, std::span<float> outputs) noexcept {
  const GrainSettings settings = granular_settings(controls, inputs);
  const float f = oscillator_tuning_f32(state.tuning, inputs, controls);
  const double speed = playback_speed(control_or(controls, 4, 1.0f) + control_or(inputs, 3), f,
                                      state.root_frequency);
  const GrainCloudOutput out =
      grain_cloud_step(state.cloud, settings, speed, control_or(inputs, kGranularGateInput) >= 0.5f,
                       control_or(inputs, 8) >= 0.5f);
  const float gain = control_or(controls, 3, 1.0f) * control_or(inputs, 11, 1.0f);
  put_output(outputs, 0, out.left * gain);
  put_output(outputs, 1, out.right * gain);
  put_output(outputs, 2, static_cast<float>(out.active));
  put_output(outputs, 3, out.overflow ? 1.0f : 0.0f);
  put_output(outputs, 4, static_cast<float>(out.scan_position));
}

void granular_reset(GranularNodeState& state) noexcept {
  GrainCloudState& c = state.cloud;
  // Clearing the flag retires a grain; the slot's other fields keep their old contents.
  for (GrainSlot& slot : c.slots) slot.active = false;
  c.counters = {};
  c.accumulator = 0.0;
  c.compensation = 0.0;
  c.threshold = 1.0;
  c.scan_phase = 0.0;
  c.scan_position = 0.0;
  c.scan_set = false;
  // Both seeds survive the reset, so repeated resets start the generator from the same value.
  // Equal seeds cancel to 0, which is replaced by 1.
  const std::uint32_t x = c.applied_seed ^ c.instance_seed;
  c.generator = x == 0 ? 1 : x;
  c.rearm = c.previous_gate = c.previous_trigger = false;
}

void granular_copy(GranularNodeState& to, const GranularNodeState& from) {
  copy_grain_cloud_state(to.cloud, from.cloud);
  to.root_frequency = from.root_frequency;
  to.tuning = from.tuning;
}

std::optional<GranularWindowDescription> granular_window_plan(std::span<const float> controls,
                                                              double rate, std::uint64_t grains) {
  // Empty inputs leave out modulation, so the plan rests on the controls alone.
  const GrainSettings raw = granular_settings(controls, {});
  if (grain_window_memo_is_exact(rate, grains, raw)) return std::nullopt;
  const GrainSettings s = sanitize_granular_settings(raw);
  // One shared table has a single length, so it cannot serve grains whose durations differ.
  if (s.window_shape == static_cast<std::uint8_t>(GrainWindowShape::Triangle) ||
      s.duration_spread != 0.0f) {
    return std::nullopt;
  }
  const double r = sanitize_output_rate(rate);
  // At 48000 Hz, 100 ms gives 4800 values. Part of a sample is rounded up, and the result is
  // raised to at least 2.
  const double length = std::ceil(r * static_cast<double>(s.duration) / 1000.0);
  return GranularWindowDescription{std::max<std::uint64_t>(static_cast<std::uint64_t>(length), 2),
                                   s.window_width, s.window_peak, s.window_shape};
}

}  // namespace veltrane::synth
