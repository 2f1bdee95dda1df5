// The per-voice kernel of the sample player node: a region of one prepared
// sample played forward or backward at any speed, once, looping with a
// cross-faded seam, or back and forth.
//
// Threads: `sample_player_state_new` runs on the control side; a step runs on
// the audio thread, allocates nothing and never fails.
#pragma once

#include <cstdint>
#include <memory>

#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {

enum class SamplePlayerMode : std::uint8_t { OneShot = 0, Forward = 1, PingPong = 2 };

// Already clamped to the node's parameter ranges; the step still guards
// against values that are not finite.
struct SamplePlayerSettings {
  float region_start = 0.0f;  // fractions of the whole sample
  float region_end = 1.0f;
  float start_offset = 0.0f;   // where in the region a launch places the cursor
  float loop_overlap = 0.0f;   // ms of the source, length of the forward seam
  float overlap_shape = 0.0f;  // 0 linear cross-fade .. 1 raised cosine
  std::uint8_t mode = 0;       // SamplePlayerMode
  bool restart_on_note = false;
  bool freeze = false;
};

struct SamplePlayerState {
  std::uint64_t region_first = 0;
  std::uint64_t region_end = 0;
  double rate_scale = 1.0;  // recording rate / output rate
  double cursor = 0.0;      // source frames
  // Offset of the cursor from the region start; in ping pong a triangle
  // phase in [0, 2 (region frames - 1)).
  double phase = 0.0;
  std::shared_ptr<const PreparedSample> sample;
  std::uint8_t mode = 0;
  bool started = false;
  bool finished = false;
  // Set by the owner when a new note restarts the voice.
  bool rearm = false;
  bool previous_gate = false;
  bool previous_trigger = false;
};

struct SamplePlayerOutput {
  double cursor = 0.0;
  float left = 0.0f;
  float right = 0.0f;
  bool finished = false;
};

// The output sample rate counts as 48000 when not finite and is held within
// 8000..1536000.
double sanitize_output_rate(double rate) noexcept;

SamplePlayerState sample_player_state_new(std::shared_ptr<const PreparedSample> sample,
                                          double output_rate);

// One output sample. `speed` in source-speed units, `displacement` in region
// lengths; `gate` and `trigger` already compared against 0.5.
SamplePlayerOutput sample_player_step(SamplePlayerState& state,
                                      const SamplePlayerSettings& settings, double speed,
                                      float displacement, bool gate, bool trigger);

}  // namespace veltrane::synth
