// The room's tank loop over a stretch with the eight lines in one AVX
// register: plain data in and out, so that nothing inline is shared between
// the AVX file and the baseline one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::fx {

struct RoomTankLanes {
  // The lines' filter states (in and out) and gains.
  float lp[8];
  float sb[8];
  float st[8];
  float gain_high[8];
  float gain_mid[8];
  float gain_low[8];
  float damping;
  float bass;
  float treble;
  bool acoustic;
  // The serial parts beside the tank: the wet high cut (pairs in place),
  // the input low cuts (`dry` pairs into `cut_out`), the ducker envelope.
  float high_cut[2];
  float high_cut_coefficient;
  float* wet;
  bool low_cut_on;
  float low_cut[2];
  float low_cut_coefficient;
  const float* dry;
  float* cut_out;
  bool duck;
  float envelope;
  float attack;
  float release;
  const float* soft;
  float* envelope_out;
  // Each frame's eight reads and two diffused inputs; each frame's eight feeds.
  const float* reads;
  const float* d0;
  const float* d1;
  float* fed;
  std::size_t count;
};

// Only called where the processor has AVX.
void room_tank_avx(RoomTankLanes& lanes) noexcept;

// The acoustic room's wet pairs before the high cut over `count` frames:
// early reflections 0.89 * early + cross, widened by `reflection_width`, the
// late pairs from the tank's eight rows of reads (row k at `rows[k]`: sum
// and signed difference in line order, normalised) widened by `tail_width`
// (a width of 1 leaves a pair as it is), blended by `late_mix` into `wet`
// (interleaved); and the ducker's soft level of each dry pair of `x` into
// `soft` (its own file: room_acoustic_avx.cpp). Only called where the
// processor has AVX.
void room_acoustic_wet_avx(const float* x, const float* early_left, const float* early_right,
                           const float* cross_left, const float* cross_right,
                           const float* const* rows, float reflection_width, float tail_width,
                           float late_mix, std::size_t count, float* wet, float* soft) noexcept;

// The acoustic room's mix over `count` frames in place: the dry pairs `x`
// weighted by 1 - mix, plus the high cut's pairs ducked by
// 1 / (envelope * amount + 1) and weighted by mix (its own file:
// room_acoustic_avx.cpp). Only called where the processor has AVX.
void room_acoustic_mix_avx(float* x, const float* high_cut, const float* envelope, float amount,
                           float mix, std::size_t count) noexcept;

// The acoustic room's tank loop, with `room_tank_avx`'s bits (its own file:
// room_acoustic_avx.cpp): true where it wrote the feeds as rows (line k at
// `rows[k]`), false where it wrote them as frames at `lanes.fed` (the rows
// then hold scratch). Only called where the processor has AVX.
bool room_acoustic_tank_avx(RoomTankLanes& lanes, float* const* rows) noexcept;

// The tank's read fractions over a stretch as the baseline form takes them
// two frames a step, four frames a step: the same prefix, whole parts and
// fractions. Only called where the processor has AVX.
std::size_t room_tank_fractions_avx(double base, double scale, const double* trig,
                                    std::size_t frames, double lowest, double highest,
                                    bool zero_stops, std::int32_t* whole, float* fraction) noexcept;

}  // namespace veltrane::fx
