// The per-voice kernel of the granular node: short windowed grains of one
// prepared sample, born at a rate set by the density with seeded random start,
// duration, pitch, direction, pan and gain, summed per output sample.
//
// Threads: creation runs on the control side; steps and copies run on the
// audio thread of the owning voice and allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/synth/sources/grain_window.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {

enum class GrainBoundary : std::uint8_t { Clamp = 0, Wrap = 1, Reflect = 2 };

// The settings as the node builds them from its parameters and inputs, and
// (after `sanitize_granular_settings`) as a cloud uses them.
struct GrainSettings {
  float region_start = 0.0f;
  float region_end = 1.0f;
  float scan_position = 0.5f;
  float scan_rate = 0.0f;  // region lengths per second
  float density = 40.0f;   // births per second
  float launch_spread = 0.0f;
  float duration = 100.0f;  // ms
  float duration_spread = 0.0f;
  float position_spread = 0.0f;
  float pitch_spread = 0.0f;  // cents
  float reverse_probability = 0.0f;
  float pan = 0.0f;
  float pan_spread = 0.0f;
  float gain_spread = 0.0f;  // dB
  float window_width = 0.5f;
  float window_peak = 0.5f;
  std::uint32_t seed = 0;
  std::uint8_t window_shape = 0;  // GrainWindowShape
  std::uint8_t boundary = 0;      // GrainBoundary
  bool restart_on_note = true;
  bool freeze = false;
  friend bool operator==(const GrainSettings&, const GrainSettings&) = default;
};

// Values that are not finite take their defaults, then every value is
// clamped to its range; never fails.
GrainSettings sanitize_granular_settings(const GrainSettings& raw) noexcept;

struct GrainSlot {
  std::uint8_t boundary = 0;
  double first = 0.0;  // region start t
  // u - 1 (clamp), u - t (wrap), u - t - 1 (reflect).
  double bound = 0.0;
  double period = 0.0;  // reflect only: 2 bound
  double position = 0.0;
  double phase = 0.0;
  GrainWindow window;
  std::uint64_t age = 0;
  double rate = 1.0;
  double gain = 1.0;
  double left_gain = 1.0;
  double right_gain = 1.0;
  bool active = false;
};

// A cloud's working storage: its slots and its window cache, sized by a
// layout.
struct GrainCloudStorage {
  std::vector<GrainSlot> slots;
  GrainWindowCache cache;
};

GrainCloudStorage new_grain_cloud_storage(const GrainStorageLayout& layout,
                                          std::shared_ptr<const PreparedGrainWindow> prepared);

struct GrainCloudCounters {
  std::uint64_t births = 0;
  std::uint64_t finished = 0;
  std::uint64_t cut_by_restarts = 0;
  std::uint64_t refused = 0;
  std::uint64_t active = 0;
};

struct GrainCloudState {
  GrainWindowCache cache;
  GrainSettings raw;  // the input last sanitized
  GrainSettings settings;
  std::shared_ptr<const PreparedSample> sample;
  std::vector<GrainSlot> slots;
  double sample_rate = 48000.0;
  double rate_scale = 1.0;
  double accumulator = 0.0;
  double compensation = 0.0;
  double threshold = 1.0;
  double scan_phase = 0.0;
  double scan_position = 0.0;
  bool scan_set = false;
  GrainCloudCounters counters;
  std::uint32_t instance_seed = 0;
  std::uint32_t applied_seed = 0;
  std::uint32_t generator = 1;
  // Set by the owner when a new note restarts the voice; counts as a gate rise.
  bool rearm = false;
  bool previous_gate = false;
  bool previous_trigger = false;
};

struct GrainCloudOutput {
  std::uint64_t active = 0;
  double scan_position = 0.0;
  float left = 0.0f;
  float right = 0.0f;
  bool overflow = false;
};

// `storage` must hold exactly the layout of `grain_slots` grains.
GrainCloudState grain_cloud_new(std::shared_ptr<const PreparedSample> sample, double output_rate,
                                GrainCloudStorage storage, std::uint64_t grain_slots,
                                std::uint32_t instance_seed);

GrainCloudOutput grain_cloud_step(GrainCloudState& state, const GrainSettings& raw, double speed,
                                  bool gate, bool trigger);

// Every field, into the destination's own storage; the clouds must have one
// shape.
void copy_grain_cloud_state(GrainCloudState& destination, const GrainCloudState& source);

// One xorshift step of the cloud's generator.
inline std::uint32_t grain_xorshift(std::uint32_t x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Whether the memo alone covers a cloud of `grain_slots` grains with these
// raw settings at this output rate.
bool grain_window_memo_is_exact(double output_rate, std::uint64_t grain_slots,
                                const GrainSettings& raw);

// Renders every active grain at the common speed and sums the channels, in
// blocks of eight and four lanes where the slots allow (`lanes` false reads
// slot by slot; the results are identical).
dsp::SincPair render_grains(GrainCloudState& state, double common_speed, bool lanes = true);

}  // namespace veltrane::synth
