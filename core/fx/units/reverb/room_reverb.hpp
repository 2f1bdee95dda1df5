// The room reverb and the acoustic room: per channel an input low cut, a
// predelay, four early reflections and three diffusers feed an eight-line
// feedback delay network with Walsh-Hadamard mixing, banded decay set from
// the RT60 and slow modulation of the line lengths, then a wet high cut.
// The acoustic room crossfades predelay and size jumps, decays in three
// bands, adds cross-channel reflections, widens early and late parts apart
// and ducks the wet signal under the dry level. Audio in binary32; delays,
// phases and coefficient design in binary64.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/fx/plans/unit_plans.hpp"
#include "core/fx/units/common/delay_lines.hpp"
#include "core/fx/units/common/wet_stages.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kRoomReverbValueCount = 13;
inline constexpr std::size_t kAcousticRoomValueCount = 18;
inline constexpr std::size_t kRoomLineCount = 18;
// Tank times in ms; the lines hold 2t + 2 ms (`room_tank_line_times`).
inline constexpr std::array<double, 8> kRoomTankMs = {21.48, 25.77, 31.23, 36.1,
                                                      41.65, 48.73, 55.9,  62.98};

struct AcousticRoomState {
  DelayCrossfade predelay_fade;
  DelayCrossfade size_fade;
  std::array<float, 8> bass_state{};
  std::array<float, 8> treble_state{};
  std::array<float, 8> gain_low{};
  std::array<float, 8> gain_mid{};
  std::array<float, 8> gain_high{};
  double duck_depth_applied = -1;
  double duck_recovery_applied = -1;
  double bass_ratio = 1;
  double bass_crossover = 0;
  float bass_coefficient = 0;
  float treble_coefficient = 0;
  float reflection_width = 1;
  LevelDucker ducker;
};

struct RoomReverb {
  bool acoustic = false;
  AcousticRoomState room;
  // Plan order: predelay L/R, early L/R, six diffusers, eight tank lines.
  std::array<HistoryLine, 2> predelay;
  std::array<HistoryLine, 2> early;
  std::array<HistoryLine, 6> diffuser;
  std::array<HistoryLine, 8> tank;
  double rate = 48000;
  std::array<double, 6> diffuser_delay{};
  std::array<double, 8> tank_base{};
  double phase_one = 0;
  double phase_two = 0;
  std::array<float, 2> low_cut_state{};
  std::array<float, 2> high_cut_state{};
  std::array<float, 8> damping_state{};
  double current_predelay = 0;
  double current_size = 1;
  // Per tank line: g_mid - g_high, and g_high.
  std::array<float, 8> gain_mid_less_high{};
  std::array<float, 8> gain_high{};
  // Decay time, size, high ratio, crossover, low cut, high cut, bass ratio,
  // bass crossover as last designed from.
  std::array<double, 8> decay_cache{};
  std::uint64_t countdown = 0;
  std::uint64_t interval = 1;
  // Mix, predelay ms, decay s, size, diffusion, late mix, high ratio,
  // crossover Hz, low cut Hz, high cut Hz, width, modulation Hz and ms.
  std::array<double, kRoomReverbValueCount> values{};
  float low_cut_coefficient = 0;
  float high_cut_coefficient = 0;
  float damping_coefficient = 0;
};

// Exactly 13 values, else the program stops ("room descriptor shape").
RoomReverb room_reverb_new(const DelayLayout& layout, std::span<const double> values);
// Exactly 18 values, else the program stops ("acoustic room descriptor shape").
RoomReverb acoustic_room_new(const DelayLayout& layout, std::span<const double> values);
// The room takes its 13 smoothed values; the frame picks them up.
void room_reverb_set_values(RoomReverb& unit, std::span<const double> values) noexcept;
void acoustic_room_update(RoomReverb& unit, std::span<const double> values);
// Redesigns the decay gains and filters when one of their inputs changed.
void room_reverb_update_decay(RoomReverb& unit) noexcept;
std::array<float, 2> room_reverb_process(RoomReverb& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as `room_reverb_process`
// gives it, the modulation's sines and cosines taken over the block.
void room_reverb_process_block(RoomReverb& unit, float* interleaved, std::size_t frames) noexcept;
void room_reverb_reset(RoomReverb& unit) noexcept;
bool room_reverb_is_silent(const RoomReverb& unit) noexcept;
// Whether the unit's 18 lines and rate are the layout's.
bool room_reverb_matches_layout(const RoomReverb& unit, const DelayLayout& layout) noexcept;

}  // namespace veltrane::fx
