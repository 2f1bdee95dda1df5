// Node adapters that play stored material: the wavetable point source, the
// sample player and the granular cloud. They read their controls and inputs,
// tune, hand settings to the sound-source kernels and scale their outputs.
//
// Threads: construction on the control side; steps, resets and copies on the
// audio thread of the owning voice, allocation-free.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/sources/grain_cloud.hpp"
#include "core/synth/sources/sample_player.hpp"
#include "core/synth/sources/wavetable_bank.hpp"

namespace veltrane::synth {

// --- Wavetable (point law) ---

inline constexpr std::size_t kWavetableLevel = 3;
inline constexpr std::size_t kWavetablePosition = 4;
inline constexpr std::size_t kWavetableStartPhase = 5;
inline constexpr std::size_t kWavetableRestartOnNote = 6;
inline constexpr std::size_t kWavetablePhaseModulationIndex = 7;

struct WavetablePointState {
  std::shared_ptr<const WavetableBank> bank;
  double phase = 0.0;  // [0, 1)
  TuningCacheF32 tuning;
  float rate = 48000.0f;
};

WavetablePointState wavetable_source_new(std::shared_ptr<const WavetableBank> bank, float rate,
                                         double start_phase);
// Inputs: frequency, transpose, linear FM, phase modulation, position offset.
float wavetable_point_sample(WavetablePointState& state, std::span<const float> inputs,
                             std::span<const float> controls) noexcept;
void wavetable_set_phase(WavetablePointState& state, double start_phase) noexcept;
bool wavetable_restarts_on_note(float control) noexcept;

// --- Sample player ---

inline constexpr std::size_t kSamplePlayerRestartOnNote = 11;
inline constexpr std::size_t kSamplePlayerGateInput = 5;

struct SamplePlayerNodeState {
  SamplePlayerState player;
  float root_frequency = 440.0f;
  TuningCacheF32 tuning;
};

SamplePlayerNodeState sample_player_node_new(const PreparedSampleAsset& asset, double rate);
// Outputs: left, right, position (whole-asset cursor in 0..1), finished.
void sample_player_node_step(SamplePlayerNodeState& state, std::span<const float> inputs,
                             std::span<const float> controls, std::span<float> outputs) noexcept;
// Back to the state of a new voice: cursor 0, the whole sample, flags clear.
void sample_player_node_reset(SamplePlayerNodeState& state) noexcept;

// --- Granular ---

inline constexpr std::size_t kGranularControlCount = 27;
inline constexpr std::size_t kGranularGateInput = 7;

struct GranularNodeState {
  GrainCloudState cloud;
  float root_frequency = 440.0f;
  TuningCacheF32 tuning;
};

// A control value as a seed: saturating, negative and NaN give 0.
std::uint32_t granular_seed(float control) noexcept;

// The raw cloud settings from the controls and inputs (inputs may be empty:
// taken as 0).
GrainSettings granular_settings(std::span<const float> controls,
                                std::span<const float> inputs) noexcept;

// Storage of a cloud of `grains` grains beyond its state record.
std::uint64_t granular_owned_bytes(std::uint64_t grains) noexcept;
std::uint64_t granular_owned_allocations(std::uint64_t grains) noexcept;

GranularNodeState granular_new(const PreparedSampleAsset& asset, double rate, std::uint64_t grains,
                               std::uint32_t seed,
                               std::shared_ptr<const PreparedGrainWindow> window);
// Outputs: left, right, active grains, overflow, position.
void granular_step(GranularNodeState& state, std::span<const float> inputs,
                   std::span<const float> controls, std::span<float> outputs) noexcept;
void granular_reset(GranularNodeState& state) noexcept;
void granular_copy(GranularNodeState& to, const GranularNodeState& from);

// The window a granular node's voices would share, from its controls at the
// node rate: none when the memo alone covers the cloud, the shape is the
// triangle or the durations spread.
struct GranularWindowDescription {
  std::uint64_t length = 0;  // values requested
  float width = 0.0f;
  float peak = 0.0f;
  std::uint8_t shape = 0;
  friend bool operator==(const GranularWindowDescription&,
                         const GranularWindowDescription&) = default;
};
std::optional<GranularWindowDescription> granular_window_plan(std::span<const float> controls,
                                                              double rate, std::uint64_t grains);

}  // namespace veltrane::synth
