// Precise pitch of one voice: the double-precision frequency of the note it
// plays from the key's tuned frequency, the note's detune, the pitch bend and
// the master tuning offset, with the monophonic glide between notes.
// `new_pitch_delivery` runs where voices are built; every other operation
// runs on the audio thread, once per note or once per sample, and allocates
// nothing.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/synth/patch/voicing.hpp"
#include "core/synth/performance/rise_fall_follower.hpp"
#include "core/synth/performance/signal_smoother.hpp"

namespace veltrane::synth {

// Glide state of a monophonic voice.
struct GlideTopology {
  MonoConfig config;
  // Moves `current_offset` towards `target_offset`, in semitones.
  RiseFallFollower follower;
  // Frequency at which the current glide started.
  double base_hz = 440.0;
  double current_offset = 0.0;
  double target_offset = 0.0;
  // The current note started while another key was held.
  bool overlapping = false;
  // Once set, later notes may glide; the first note never does.
  bool has_note = false;
  bool settled = true;
};

struct PitchDelivery {
  static constexpr double kNoPitch = std::bit_cast<double>(~std::uint64_t{0});

  // Tuned frequency of the current key.
  double reference_hz = 440.0;
  // The note's detune in semitones, within -96..=96.
  double transpose = 0.0;
  double note = 69.0;
  // Inputs of the last computation (all bits set: none yet) and its result.
  double cached_base = kNoPitch;
  double cached_offset = kNoPitch;
  double last_hz = 0.0;
  // Present exactly for a voice built for monophonic play.
  std::optional<GlideTopology> glide;
};

PitchDelivery new_pitch_delivery(float sample_rate, const PlayMode& play_mode) noexcept;

// Replaces the glide configuration; false without a glide or for an invalid
// glide.
bool pitch_delivery_set_mono(PitchDelivery& delivery, const MonoConfig& config) noexcept;

// Takes a new note: `reference_hz` is the key's tuned frequency (440 when
// outside 1e-6..=1e6 or not finite), `transpose` its detune in semitones
// (0 when not finite, else within -96..=96). Starts a glide when the
// configuration asks for one. Returns the key limited to 127.
std::uint8_t precise_pitch_for_note(PitchDelivery& delivery, std::uint8_t key, double reference_hz,
                                    double transpose, bool overlapping) noexcept;

// The frequency of this sample in Hz, within 1e-6..=1e6: steps the glide
// once and adds the bend and master offset (semitones; non-finite counts as
// 0). Returns the last frequency without recomputing while nothing moved.
double deliver_precise_pitch(PitchDelivery& delivery, double bend, double master_offset) noexcept;

// Sum of the three offset terms in the order first term, bend, master.
inline double precise_pitch_offset_sum(double first, double bend, double master) noexcept {
  if (first == 0.0 && bend == 0.0 && master == 0.0) return (first + bend) + master;
  return compensated_sum3(first, bend, master);
}

// `deliver_precise_pitch`, inline where a voice without glide finds its
// last frequency still current (every sample but those where the pitch
// moves).
inline double deliver_precise_pitch_inline(PitchDelivery& delivery, double bend,
                                           double master_offset) noexcept {
  if (!delivery.glide) {
    const double offset =
        precise_pitch_offset_sum(delivery.transpose, std::isfinite(bend) ? bend : 0.0,
                                 std::isfinite(master_offset) ? master_offset : 0.0);
    if (std::bit_cast<std::uint64_t>(delivery.reference_hz) ==
            std::bit_cast<std::uint64_t>(delivery.cached_base) &&
        std::bit_cast<std::uint64_t>(offset) ==
            std::bit_cast<std::uint64_t>(delivery.cached_offset)) {
      return delivery.last_hz;
    }
  }
  return deliver_precise_pitch(delivery, bend, master_offset);
}

// Copies the whole state between deliveries built for the same play mode;
// anything else is an internal error.
void pitch_delivery_copy_from(PitchDelivery& destination, const PitchDelivery& source);

// One step of the glide follower towards the target offset; it takes the
// target at once when the glide is off, or applies only to overlapping notes
// and this one did not overlap.
FollowerStep step_mono_glide(GlideTopology& glide) noexcept;

}  // namespace veltrane::synth
