/*
 * Runs a stereo reverb with two variants, a plain room and an acoustic room, on one shared state.
 * Input passes a low cut and a predelay, feeds early taps and three all-pass diffusers per
 * channel, then a tank of eight delay lines mixed by a Hadamard transform; the wet pair is high
 * cut and mixed with the dry one. Block processing computes the modulation angles first, then asks
 * how many coming frames have settled positions and read only samples written before them. Those
 * frames run stage by stage over arrays, and the others go one at a time through the scalar frame,
 * which defines the arithmetic both routes follow. Value changes are only stored, and positions
 * and decay gains catch up during processing, the gains through a cache of their inputs.
 */
#include "core/fx/units/reverb/room_reverb.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/history_stretch.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/fx/units/reverb/room_stages_lanes.hpp"
#include "core/fx/units/reverb/room_tank_lanes.hpp"
#include "core/math/math.hpp"
#include "core/math/math_sincos.hpp"

namespace veltrane::fx {

namespace {

constexpr double kRoomTwoPi = 6.283185307179586;
constexpr double kRoomPi = 3.141592653589793;
// The natural logarithm of 1000, which is 60 dB as an amplitude ratio: exp(-kLn1000 * t / T) has
// fallen to 0.001 when t reaches T.
constexpr double kLn1000 = 6.907755278982137;
// 1/sqrt(8) as a binary32.
constexpr float kRoomNorm = 0.35355338f;
// Four plus and four minus signs, so eight equal reads cancel in the signed difference while they
// add up in the plain sum. The same signs spread the second diffused input over the lines.
constexpr std::array<float, 8> kRoomSigns = {1, -1, 1, -1, -1, 1, -1, 1};
// Indexed by 3 * channel + stage: the first three belong to the left channel, the last three to
// the right.
constexpr std::array<double, 6> kDiffuserMs = {2.31, 4.93, 8.17, 2.83, 5.59, 9.71};
// One gain per stage, shared by both channels and scaled by the diffusion value before use.
constexpr std::array<float, 3> kDiffuserGains = {0.71f, -0.67f, 0.64f};
// One row per channel, at size 1; the size value scales these times, while the diffuser times
// above stay fixed.
constexpr std::array<std::array<double, 4>, 2> kEarlyMs = {
    {{3.7, 8.6, 16.1, 27.3}, {4.9, 10.1, 19.8, 31.7}}};
constexpr std::array<float, 4> kEarlyGains = {0.57f, -0.29f, 0.22f, 0.15f};
// Across: the left reads the right early line, the right the left.
constexpr std::array<std::array<double, 2>, 2> kCrossMs = {{{7.9, 15.6}, {9.1, 20.6}}};
// Acoustic value i drives room slot kAcousticSlots[i]; -1 the acoustic extras.
constexpr std::array<int, kAcousticRoomValueCount> kAcousticSlots = {
    0, 2, 1, 3, -1, 5, 4, 10, 11, 12, -1, -1, 6, 7, 8, 9, -1, -1};

// The exact one-pole low-pass coefficient for a -3 dB point at `hz`.
double room_one_pole(double hz, double rate) noexcept {
  // b is 1 - cos(w) written as twice the squared sine of the half angle, which keeps its precision
  // at low frequencies where 1 - cos(w) would cancel. At 0 Hz the coefficient is 0; at half the
  // rate s = 1, b = 2 and it is sqrt(8) - 2, about 0.828.
  const double s = math::sin(kRoomPi * hz / rate);
  const double b = 2.0 * s * s;
  return std::sqrt((b + 2.0) * b) - b;
}

// The coefficient of a one-pole low-pass integrated by the trapezoidal rule, for the two-step
// state update in the tank. It is 0 at 0 Hz, 0.5 at a quarter of the rate where the tangent is 1,
// and nears 1 towards half the rate.
double room_trapezoid(double hz, double rate) noexcept {
  const double t = math::tan(kRoomPi * hz / rate);
  return t / (1.0 + t);
}

// std::round for a tank position, which is never negative: the whole part
// and the fraction are exact there.
double room_round(double x) noexcept {
  // The negated range test also catches NaN, and from 2^52 on a double has no fraction left to
  // round. Comparing the fraction with one half avoids the rounding of x + 0.5: the largest double
  // below 0.5 gives 0 here, not 1. 2.5 gives whole = 2, fraction 0.5 and so 3.
  if (!(x >= 0.0 && x < 4503599627370496.0)) return std::round(x);
  const auto whole = static_cast<double>(static_cast<std::uint64_t>(x));
  return x - whole >= 0.5 ? whole + 1.0 : whole;
}

// Scales the difference of the channels and keeps their sum: {1, 0} becomes {0.5, 0.5} at width 0
// and {1.5, -0.5} at width 2.
std::array<float, 2> room_width(std::array<float, 2> pair, float width) noexcept {
  // At width 1 the pair is returned untouched, since going through mid and side could change its
  // last bits. The stretch forms skip on the same condition, which they must to agree with this
  // one.
  if (width == 1.0f) return pair;
  const float mid = (pair[0] + pair[1]) * 0.5f;
  const float side = (pair[0] - pair[1]) * 0.5f * width;
  return {mid + side, mid - side};
}

// Derives the ducker's coefficients, each only when its value differs from the one last applied,
// so that repeated updates with equal values cost no power or exponential.
void room_set_ducker(RoomReverb& unit, double depth, double recovery) noexcept {
  AcousticRoomState& room = unit.room;
  if (depth != room.duck_depth_applied) {
    // The wet gain is 1 / (envelope * amount + 1), so a full envelope of 1 lowers it by `depth`
    // decibels: depth 20 gives amount 9 and a gain of 0.1.
    room.ducker.amount = static_cast<float>(math::pow(10.0, depth / 20.0) - 1.0);
  }
  if (recovery != room.duck_recovery_applied) {
    // `recovery` is a time constant in milliseconds: at 48000 Hz and 100 ms the exponent is -1000
    // / 4800000, a coefficient of about 0.00021 per frame.
    room.ducker.release = static_cast<float>(1.0 - math::exp(-1000.0 / (unit.rate * recovery)));
  }
  room.duck_depth_applied = depth;
  room.duck_recovery_applied = recovery;
}

// Puts the predelay and size at their targets at once, without a glide or crossfade. The acoustic
// room gets new fades from those positions, so this has to run again once `acoustic` is set.
void room_idle_positions(RoomReverb& unit) noexcept {
  unit.current_predelay = unit.values[1] * unit.rate / 1000.0;
  unit.current_size = unit.values[3];
  if (unit.acoustic) {
    const std::uint64_t frames = delay_crossfade_frames(unit.rate);
    unit.room.predelay_fade = delay_crossfade_new(unit.current_predelay, frames);
    unit.room.size_fade = delay_crossfade_new(unit.current_size, frames);
  }
}

void room_clear_cache(RoomReverb& unit) noexcept {
  // NaN compares unequal to everything, itself included, so the next `room_reverb_update_decay`
  // cannot take its early return.
  unit.decay_cache.fill(std::numeric_limits<double>::quiet_NaN());
}

// One position that may be crossfading: old, new and the new one's weight.
struct RoomPosition {
  double old_value = 0;
  double new_value = 0;
  // At weight 1 only `new_value` is read. The plain room's glide sets both values to the same
  // position and keeps this weight.
  float weight = 1;
};

template <class Read>
float room_blended(const RoomPosition& position, Read&& read) noexcept {
  // The exact comparison with 1 spares the second read outside a crossfade and gives the single
  // read's bits with no blend arithmetic on top.
  if (position.weight == 1.0f) return read(position.new_value);
  return crossfade_blend(read(position.old_value), read(position.new_value), position.weight);
}

}  // namespace

// Builds a plain room with its positions already at their targets and its gains designed, ready
// for the first frame. The acoustic constructor starts from this one.
RoomReverb room_reverb_new(const DelayLayout& layout, std::span<const double> values) {
  base::ensure(values.size() == kRoomReverbValueCount, "room descriptor shape");
  base::ensure(layout.lines.size() == kRoomLineCount, "room reverb layout");
  RoomReverb unit;
  unit.rate = layout.sample_rate;
  const auto line = [&](std::size_t i) { return history_line_new(layout.lines[i].frames); };
  for (std::size_t i = 0; i < 2; ++i) unit.predelay[i] = line(i);
  for (std::size_t i = 0; i < 2; ++i) unit.early[i] = line(2 + i);
  for (std::size_t i = 0; i < 6; ++i) unit.diffuser[i] = line(4 + i);
  for (std::size_t i = 0; i < 8; ++i) unit.tank[i] = line(10 + i);
  // Delays are kept as fractional frames: 2.31 ms at 48000 Hz is 110.88 frames, which the linear
  // read interpolates.
  for (std::size_t i = 0; i < 6; ++i) unit.diffuser_delay[i] = kDiffuserMs[i] * unit.rate / 1000.0;
  for (std::size_t i = 0; i < 8; ++i) unit.tank_base[i] = kRoomTankMs[i] * unit.rate / 1000.0;
  std::copy(values.begin(), values.end(), unit.values.begin());
  room_idle_positions(unit);
  unit.countdown = 0;
  // At 48000 Hz the decay is looked at every 24 frames. The lower bound of one frame holds for
  // rates under 2000 Hz, and it keeps the modulo by `interval` in `room_rest_stretch` from
  // dividing by zero.
  const double interval = std::floor(unit.rate / 2000.0);
  unit.interval = interval >= 1 ? static_cast<std::uint64_t>(interval) : 1;
  // The cache is emptied first, so that the design below is certain to run and fill the
  // coefficients.
  room_clear_cache(unit);
  room_reverb_update_decay(unit);
  return unit;
}

// Sorts the acoustic values into the room's slots, builds a room from them and then adds what only
// this variant has. The indices read directly below, 4, 10, 11, 16 and 17, are the ones whose slot
// is -1.
RoomReverb acoustic_room_new(const DelayLayout& layout, std::span<const double> values) {
  base::ensure(values.size() == kAcousticRoomValueCount, "acoustic room descriptor shape");
  std::array<double, kRoomReverbValueCount> mapped{};
  for (std::size_t i = 0; i < kAcousticRoomValueCount; ++i) {
    if (kAcousticSlots[i] >= 0) mapped[static_cast<std::size_t>(kAcousticSlots[i])] = values[i];
  }
  RoomReverb unit = room_reverb_new(layout, mapped);
  unit.acoustic = true;
  AcousticRoomState& room = unit.room;
  // The base constructor ran before `acoustic` was set here, so the fades are created now.
  room_idle_positions(unit);
  room.reflection_width = static_cast<float>(values[4]);
  room.bass_ratio = values[10];
  room.bass_crossover = values[11];
  // A fixed attack time constant of 6 ms: at 48000 Hz the coefficient is 1 - exp(-1 / 288), about
  // 0.0035.
  room.ducker.attack = static_cast<float>(1.0 - math::exp(-1000.0 / (6.0 * unit.rate)));
  room_set_ducker(unit, values[16], values[17]);
  // The base constructor has cached its design with bass ratio 1 and crossover 0. An acoustic room
  // with just those values would match that entry, and its three band gains would never be
  // computed.
  room_clear_cache(unit);
  room_reverb_update_decay(unit);
  return unit;
}

// Only stores the values. Processing moves the positions towards them and redesigns the decay at
// the next control interval. A span of the wrong size leaves the unit unchanged.
void room_reverb_set_values(RoomReverb& unit, std::span<const double> values) noexcept {
  if (values.size() != kRoomReverbValueCount) return;
  std::copy(values.begin(), values.end(), unit.values.begin());
}

// Updates a running acoustic room in place. The ducker and the reflection width take effect with
// the next frame, predelay and size start a crossfade there, and the bass values wait for the next
// decay design. A span of the wrong size changes nothing, but a plain room is rejected by the
// check before that.
void acoustic_room_update(RoomReverb& unit, std::span<const double> values) {
  base::ensure(unit.acoustic, "acoustic room");
  if (values.size() != kAcousticRoomValueCount) return;
  for (std::size_t i = 0; i < kAcousticRoomValueCount; ++i) {
    if (kAcousticSlots[i] >= 0)
      unit.values[static_cast<std::size_t>(kAcousticSlots[i])] = values[i];
  }
  unit.room.reflection_width = static_cast<float>(values[4]);
  unit.room.bass_ratio = values[10];
  unit.room.bass_crossover = values[11];
  room_set_ducker(unit, values[16], values[17]);
}

void room_reverb_update_decay(RoomReverb& unit) noexcept {
  // These inputs have to agree, entry by entry, with `room_decay_inputs`, which decides from them
  // whether the design is current. A value added to the design belongs in both places.
  const std::array<double, 8> inputs = {unit.values[2],
                                        unit.current_size,
                                        unit.values[6],
                                        unit.values[7],
                                        unit.values[8],
                                        unit.values[9],
                                        unit.acoustic ? unit.room.bass_ratio : 1.0,
                                        unit.acoustic ? unit.room.bass_crossover : 0.0};
  // Makes the call cheap at every control interval while nothing moves: only a changed input costs
  // the exponentials and trigonometry below.
  if (inputs == unit.decay_cache) return;
  unit.decay_cache = inputs;
  const double rate = unit.rate;
  const double decay = inputs[0];
  const double size = inputs[1];
  // This coefficient serves the plain room's damping filter; the acoustic room uses the same
  // frequency again for its treble split.
  unit.damping_coefficient = static_cast<float>(room_one_pole(inputs[3], rate));
  // An exact 0 means that the low cut is off. The processing tests for that value and then skips
  // the filter and clears its state.
  unit.low_cut_coefficient =
      inputs[4] == 0 ? 0.0f : static_cast<float>(1.0 - math::exp(-kRoomTwoPi * inputs[4] / rate));
  unit.high_cut_coefficient = static_cast<float>(room_one_pole(inputs[5], rate));
  if (!unit.acoustic) {
    for (std::size_t i = 0; i < 8; ++i) {
      // Each line loses what its own delay owes to a fall of 60 dB over `decay` seconds. A 50 ms
      // line with a 1 s decay has a = -0.345 and a gain of 0.708, about -3 dB a pass, and makes 20
      // passes in that second.
      const double a = -kLn1000 * kRoomTankMs[i] * size / 1000.0 / decay;
      const auto mid = static_cast<float>(math::exp(a));
      // Dividing the exponent by the ratio scales the decay time of the highs: at 0.5 the gain
      // above, 0.708, becomes about 0.501.
      const auto high = static_cast<float>(math::exp(a / inputs[2]));
      // The filter forms high * r + (mid - high) * lowpass. Where the low-pass follows the read,
      // the highs cancel and `mid` remains; where it is near zero, `high` remains.
      unit.gain_mid_less_high[i] = mid - high;
      unit.gain_high[i] = high;
    }
    return;
  }
  AcousticRoomState& room = unit.room;
  room.bass_coefficient = static_cast<float>(room_trapezoid(inputs[7], rate));
  room.treble_coefficient = static_cast<float>(room_trapezoid(inputs[3], rate));
  for (std::size_t i = 0; i < 8; ++i) {
    // The acoustic tank reads around whole frames, so the loss is computed from the rounded delay
    // and fits the time the sound really spends in the line.
    const double frames = std::round(rate * kRoomTankMs[i] * size / 1000.0);
    const double a = -kLn1000 * frames / rate / decay;
    // A bass ratio above 1 shrinks the exponent, so the lows last longer: a ratio of 2 halves the
    // decibels lost per pass.
    room.gain_low[i] = static_cast<float>(math::exp(a / inputs[6]));
    room.gain_mid[i] = static_cast<float>(math::exp(a));
    room.gain_high[i] = static_cast<float>(math::exp(a / inputs[2]));
  }
}

namespace {

// The modulation's two angles for this frame; the phases move on to the next.
std::array<double, 2> room_advance(RoomReverb& unit) noexcept {
  // Returns the angles before moving the phases, so the first frame after a reset sees angle 0.
  // Phases are kept in turns, not radians, and the second runs at 1.317 times the rate of the
  // first.
  const double rate = unit.rate;
  const std::array<double, 2> theta = {kRoomTwoPi * unit.phase_one, kRoomTwoPi * unit.phase_two};
  unit.phase_one += unit.values[11] / rate;
  // One subtraction brings the phase back into [0, 1) as long as the step is less than a whole
  // turn.
  if (unit.phase_one >= 1) unit.phase_one -= 1;
  unit.phase_two += 1.317 * unit.values[11] / rate;
  if (unit.phase_two >= 1) unit.phase_two -= 1;
  return theta;
}

// The modulation's sines and cosines of this frame's angles.
struct RoomLfo {
  double s1;
  double c1;
  double s2;
  double c2;
};

// This frame's predelay and size positions; the decay is redesigned at the
// control interval.
void room_positions(RoomReverb& unit, RoomPosition& predelay, RoomPosition& size) noexcept {
  // Called once for each frame that runs alone. It moves state, so a settled stretch that does
  // without it has to leave the same positions and the same countdown behind.
  const std::array<double, kRoomReverbValueCount>& v = unit.values;
  const double ms = unit.rate / 1000.0;
  const double predelay_target = v[1] * ms;
  if (unit.acoustic) {
    const CrossfadeStep p = delay_crossfade_step(unit.room.predelay_fade, predelay_target);
    const CrossfadeStep s = delay_crossfade_step(unit.room.size_fade, v[3]);
    predelay = {p.old_value, p.new_value, p.weight};
    size = {s.old_value, s.new_value, s.weight};
    // The decay design sees one size even during a crossfade: the blend by the current weight, so
    // that the gains move along with the reads.
    unit.current_size = s.old_value + (s.new_value - s.old_value) * static_cast<double>(s.weight);
  } else {
    // The plain room glides instead of crossfading. The predelay changes by at most 0.45 frames a
    // frame, so a jump of 480 frames takes about 1067 frames.
    unit.current_predelay += std::clamp(predelay_target - unit.current_predelay, -0.45, 0.45);
    // The longest tank read moves by at most a quarter frame per frame.
    const double step = 0.25 / (ms * 62.98);
    unit.current_size += std::clamp(v[3] - unit.current_size, -step, step);
    predelay = {unit.current_predelay, unit.current_predelay, 1.0f};
    size = {unit.current_size, unit.current_size, 1.0f};
  }
  // The redesign runs on the frame that finds zero, after the size has moved. The counter is then
  // reloaded and decremented, so it lies in 0 to interval - 1 when the frame is done.
  if (unit.countdown == 0) {
    room_reverb_update_decay(unit);
    unit.countdown = unit.interval;
  }
  --unit.countdown;
}

// The eight lines' modulation offsets of a frame.
[[gnu::always_inline]] inline std::array<double, 8> room_offsets(const RoomReverb& unit,
                                                                 const RoomLfo& lfo) noexcept {
  const double ms = unit.rate / 1000.0;
  const double depth = unit.values[12] * ms;
  const double s1 = lfo.s1, c1 = lfo.c1;
  const double s2 = lfo.s2, c2 = lfo.c2;
  return {depth * s1, -depth * c1, -depth * s1, depth * c1,
          depth * s2, -depth * c2, -depth * s2, depth * c2};
}

// The tank's frame given its eight reads: filters and gains, the mixing and
// the pushes; the late pair (sum and signed difference of the reads) out.
// Without `feeds` the lines take their feeds at once; with it they are left
// there, for the caller to push.
[[gnu::always_inline]] inline std::array<float, 2> room_tank_apply(
    RoomReverb& unit, const std::array<float, 8>& reads, const std::array<float, 2>& diffused,
    float* feeds = nullptr) noexcept {
  // All eight filtered values are complete before the transform, and the transform before the
  // first push, since every feed depends on every read.
  std::array<float, 8> y{};
  float sum = 0;
  float difference = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const float r = reads[i];
    if (!unit.acoustic) {
      float& lp = unit.damping_state[i];
      // Flushing the state keeps a decaying tail from lingering in subnormals, which can be slow
      // to compute with. The stretch forms have to flush at the same points to give the same bits.
      lp = flush_subnormal(lp + unit.damping_coefficient * (r - lp));
      y[i] = unit.gain_high[i] * r + unit.gain_mid_less_high[i] * lp;
    } else {
      AcousticRoomState& room = unit.room;
      float& sb = room.bass_state[i];
      float& st = room.treble_state[i];
      // The trapezoidal one-pole: half the step gives the output, the other half completes the
      // state. From a state of 0 with r = 1 and coefficient 0.5, v = 0.5, the low-pass is 0.5 and
      // the new state 1.
      const float vb = (r - sb) * room.bass_coefficient;
      const float lb = sb + vb;
      sb = flush_subnormal(lb + vb);
      const float vt = (r - st) * room.treble_coefficient;
      const float lt = st + vt;
      st = flush_subnormal(lt + vt);
      // Three bands from two low-passes. In the bass both follow r and the terms leave gain_low;
      // between the crossovers only `lt` does, which leaves gain_mid; above them gain_high
      // remains.
      y[i] = room.gain_high[i] * r + (room.gain_mid[i] - room.gain_high[i]) * lt +
             (room.gain_low[i] - room.gain_mid[i]) * lb;
    }
    // The late output is taken from the unfiltered reads, so a line's loss is first heard after
    // its next pass.
    sum += r;
    difference += kRoomSigns[i] * r;
  }

  // Unnormalised Walsh-Hadamard transform in natural order.
  for (std::size_t stride = 1; stride < 8; stride *= 2) {
    // Pairs at distance 1, then 2, then 4 are replaced by their sum and difference. A single 1 in
    // y[0] comes out as eight ones, and the factor 1/sqrt(8) brings their energy back to 1, so the
    // mixing itself neither adds nor removes energy beyond rounding.
    for (std::size_t i = 0; i < 8; i += 2 * stride) {
      for (std::size_t j = i; j < i + stride; ++j) {
        const float a = y[j];
        const float b = y[j + stride];
        y[j] = a + b;
        y[j + stride] = a - b;
      }
    }
  }
  for (std::size_t k = 0; k < 8; ++k) {
    // The diffused channels enter as a sum on the lines of positive sign and as a difference on
    // the others, scaled by the same norm and by 0.67.
    const float feed =
        y[k] * kRoomNorm + (diffused[0] + kRoomSigns[k] * diffused[1]) * kRoomNorm * 0.67f;
    // Feeds are flushed on both routes, so the lines hold the same samples whether they are pushed
    // here or by the caller.
    if (feeds != nullptr) {
      feeds[k] = flush_subnormal(feed);
    } else {
      history_line_push(unit.tank[k], flush_subnormal(feed));
    }
  }
  return {sum * kRoomNorm, difference * kRoomNorm};
}

// The tank's frame: its eight reads, then the rest.
[[gnu::always_inline]] inline std::array<float, 2> room_tank_frame(
    RoomReverb& unit, const std::array<float, 2>& diffused, const RoomLfo& lfo,
    const RoomPosition& size) noexcept {
  // All eight lines are read before `room_tank_apply` pushes into any of them.
  const std::array<double, 8> offsets = room_offsets(unit, lfo);
  std::array<float, 8> reads;
  for (std::size_t i = 0; i < 8; ++i) {
    const HistoryLine& line = unit.tank[i];
    if (!unit.acoustic) {
      // The plain room's old and new size are equal, so one linear read at the gliding position is
      // enough.
      reads[i] = history_read_linear(line, unit.tank_base[i] * size.new_value + offsets[i]);
    } else {
      reads[i] = room_blended(size, [&](double z) {
        // Rounding the unmodulated position lets a line with a zero offset return a stored sample
        // as it is. A cubic read is needed only when the modulation moves the position off it.
        const double whole = room_round(unit.tank_base[i] * z);
        if (offsets[i] == 0) return history_at(line, static_cast<std::uint64_t>(whole));
        return history_read_cubic(line, whole + offsets[i]).value;
      });
    }
  }
  return room_tank_apply(unit, reads, diffused);
}

// The wet signal from the early, cross and late parts, and the mix.
[[gnu::always_inline]] inline std::array<float, 2> room_output_frame(
    RoomReverb& unit, const std::array<float, 2>& dry, std::array<float, 2> early,
    const std::array<float, 2>& cross, std::array<float, 2> late) noexcept {
  // Fixes the order of the output stages: combine, high cut, duck or widen, mix. The stretch route
  // splits the same chain into `room_wet_stretch`, the recurrences in `room_tank_stretch`, and
  // `room_mix_stretch`.
  const std::array<double, kRoomReverbValueCount>& v = unit.values;
  if (unit.acoustic) {
    early = {0.89f * early[0] + cross[0], 0.89f * early[1] + cross[1]};
    early = room_width(early, unit.room.reflection_width);
    late = room_width(late, static_cast<float>(v[10]));
  }
  const auto late_mix = static_cast<float>(v[5]);
  std::array<float, 2> wet{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    // A linear balance of late and early sound: at 0 only the early part is heard, at 1 only the
    // late part.
    const float w = late[ch] * late_mix + early[ch] * (1.0f - late_mix);
    float& o = unit.high_cut_state[ch];
    o = flush_subnormal(o + unit.high_cut_coefficient * (w - o));
    wet[ch] = o;
  }
  if (unit.acoustic) {
    // The dry pair is the ducker's control signal: it lowers the wet pair while the input is loud.
    // The plain room applies its tail width here, after the high cut, where the acoustic room has
    // widened its late part before it.
    wet = level_ducker_process(unit.room.ducker, dry, wet);
  } else {
    wet = room_width(wet, static_cast<float>(v[10]));
  }
  // With no wet share the dry pair goes out bit for bit. The test comes last, so filters, envelope
  // and lines have moved on and the tail is there when the mix is raised.
  if (v[0] == 0) return dry;
  const auto mix = static_cast<float>(v[0]);
  return {dry[0] * (1.0f - mix) + wet[0] * mix, dry[1] * (1.0f - mix) + wet[1] * mix};
}

// The channel's input low cut.
[[gnu::always_inline]] inline float room_low_cut(RoomReverb& unit, std::size_t ch,
                                                 float x) noexcept {
  // The cut is the input minus its own low-pass. While it is off the state is held at zero, so
  // switching it on starts clean and a leftover value cannot keep `room_reverb_is_silent` from
  // reporting silence.
  if (unit.low_cut_coefficient != 0) {
    float& h = unit.low_cut_state[ch];
    h = flush_subnormal(h + unit.low_cut_coefficient * (x - h));
    x -= h;
  } else {
    unit.low_cut_state[ch] = 0;
  }
  return x;
}

// One frame given its modulation.
std::array<float, 2> room_frame(RoomReverb& unit, float left, float right,
                                const RoomLfo& lfo) noexcept {
  // The reference for one frame. In every line the read comes before the push, so a delay of one
  // frame means the sample pushed by the previous frame.
  const std::array<double, kRoomReverbValueCount>& v = unit.values;
  const double ms = unit.rate / 1000.0;
  RoomPosition predelay;
  RoomPosition size;
  room_positions(unit, predelay, size);

  // Both cross reads are taken before the channel loop, which pushes into the early lines. Read
  // inside the loop, the right channel would find the left line already one frame further on.
  std::array<float, 2> cross{};
  if (unit.acoustic) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const HistoryLine& other = unit.early[1 - ch];
      std::array<float, 2> taps{};
      for (std::size_t k = 0; k < 2; ++k) {
        taps[k] = room_blended(size, [&](double z) {
          return history_read_cubic(other, kCrossMs[ch][k] * z * ms).value;
        });
      }
      cross[ch] = 0.24f * taps[0] - 0.12f * taps[1];
    }
  }

  const std::array<float, 2> dry = {left, right};
  const auto diffusion = static_cast<float>(v[4]);
  std::array<float, 2> diffused{};
  std::array<float, 2> early{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const float x = room_low_cut(unit, ch, dry[ch]);
    HistoryLine& predelay_line = unit.predelay[ch];
    // A predelay of less than one frame lies between the newest stored sample and the incoming
    // one, so x is handed to the read before it is pushed.
    const float p = room_blended(
        predelay, [&](double d) { return history_read_linear_near(predelay_line, x, d); });
    history_line_push(predelay_line, flush_subnormal(x));

    HistoryLine& early_line = unit.early[ch];
    float e = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // A size crossfade blends each tap by itself before its gain is applied.
      e += kEarlyGains[k] * room_blended(size, [&](double z) {
             return history_read_cubic(early_line, kEarlyMs[ch][k] * z * ms).value;
           });
    }
    early[ch] = e;
    // The early line stores the predelayed signal, so its taps and the other channel's cross taps
    // all count from the predelay.
    history_line_push(early_line, flush_subnormal(p));

    float u = p;
    // Three all-pass stages in series. Each stores w = u + g * d and passes on d - g * w, which
    // spreads a click in time while its spectrum keeps its level.
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t stage = 3 * ch + j;
      const float g = kDiffuserGains[j] * diffusion;
      const float d = history_read_linear(unit.diffuser[stage], unit.diffuser_delay[stage]);
      const float w = flush_subnormal(u + g * d);
      history_line_push(unit.diffuser[stage], w);
      u = d - g * w;
    }
    // Diffusion acts twice: it scales the stage gains and blends the chain with its input. At 0
    // the tank receives p itself and not a copy delayed by the diffuser lines, although those
    // lines are still fed.
    diffused[ch] = p + diffusion * (u - p);
  }

  const std::array<float, 2> late = room_tank_frame(unit, diffused, lfo, size);
  return room_output_frame(unit, dry, early, cross, late);
}

}  // namespace

std::array<float, 2> room_reverb_process(RoomReverb& unit, float left, float right) noexcept {
  // The angles come first because `room_advance` moves the phases on; the frame itself takes the
  // modulation as given. The block form relies on that and advances the phases itself.
  const std::array<double, 2> theta = room_advance(unit);
  return room_frame(
      unit, left, right,
      {math::sin(theta[0]), math::cos(theta[0]), math::sin(theta[1]), math::cos(theta[1])});
}

namespace {

// The scratch arrays below hold this many frames, so a longer run is cut into several.
constexpr std::size_t kRoomStretch = kHistoryStretch;

// The decay design's inputs as `room_reverb_update_decay` gathers them.
std::array<double, 8> room_decay_inputs(const RoomReverb& unit) noexcept {
  return {unit.values[2],
          unit.current_size,
          unit.values[6],
          unit.values[7],
          unit.values[8],
          unit.values[9],
          unit.acoustic ? unit.room.bass_ratio : 1.0,
          unit.acoustic ? unit.room.bass_crossover : 0.0};
}

// Whether the next frame's positions are the ones it rests at and its decay
// design is current: then every frame until a value changes reads at the
// same positions with the same gains. Sets the position it rests at.
bool room_at_rest(RoomReverb& unit, double& predelay, double& size) noexcept {
  // Looks ahead without changing the unit, so a refusal leaves the frame route to take exactly the
  // step it would have taken.
  const std::array<double, kRoomReverbValueCount>& v = unit.values;
  const double ms = unit.rate / 1000.0;
  const double predelay_target = v[1] * ms;
  if (unit.acoustic) {
    // A fade is idle when it has run its length and its end is still the wanted value. A new
    // target fails the second test before the fade has begun.
    const auto idle = [](const DelayCrossfade& fade, double wanted) {
      return fade.counter >= fade.length && wanted == fade.new_value;
    };
    if (!idle(unit.room.predelay_fade, predelay_target) || !idle(unit.room.size_fade, v[3])) {
      return false;
    }
    predelay = predelay_target;
    size = v[3];
    // The frame's blend of two equal positions.
    const double current = size + (size - size) * 1.0;
    // The negated comparison also refuses NaN. The sizes differ as long as `current_size` has not
    // been brought to the fade's end.
    if (!(current == unit.current_size)) return false;
  } else {
    // Tries the glide's next step for both positions and accepts rest only if neither changes a
    // single bit, so that a stretch ends where the frames would have.
    const double step = 0.25 / (ms * 62.98);
    const double next_predelay =
        unit.current_predelay + std::clamp(predelay_target - unit.current_predelay, -0.45, 0.45);
    const double next_size = unit.current_size + std::clamp(v[3] - unit.current_size, -step, step);
    if (std::bit_cast<std::uint64_t>(next_predelay) !=
            std::bit_cast<std::uint64_t>(unit.current_predelay) ||
        std::bit_cast<std::uint64_t>(next_size) !=
            std::bit_cast<std::uint64_t>(unit.current_size)) {
      return false;
    }
    predelay = unit.current_predelay;
    size = unit.current_size;
  }
  // A changed decay input refuses rest until the countdown reaches zero and a frame redesigns the
  // gains. The change therefore takes effect on the same frame as without stretches.
  return room_decay_inputs(unit) == unit.decay_cache;
}

// The fixed reads of a stretch at rest.
struct RoomRestTaps {
  // Each tap holds a delay split into whole frames and a fraction. `room_rest_frames` fills the
  // structure and `room_rest_stretch` uses it before another search can overwrite it.
  std::array<std::array<HistoryTap, 4>, 2> early;
  std::array<std::array<HistoryTap, 2>, 2> cross;
  std::array<HistoryTap, 6> diffuser;
  // Whether the predelay is read a frame or more back, where its taps
  // serve; below a frame it blends towards the incoming sample.
  bool predelay_far = false;
  std::array<HistoryTap, 2> predelay;
  // Each tank line's reads over the stretch, all from before it.
  std::array<std::array<float, kHistoryStretch>, 8> tank;
};

// fpclassify's subnormal test on four lanes: subnormals become +0.
[[gnu::always_inline]] inline __m128 room_flush4(__m128 x) noexcept {
  // Ordered comparisons leave NaN alone, and the test against zero keeps -0 as it is, so only true
  // subnormals are cleared.
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  const __m128 tiny =
      _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::min())),
                 _mm_cmpneq_ps(x, _mm_setzero_ps()));
  return _mm_andnot_ps(tiny, x);
}

// a - b as the sum with -b, which gives the difference's bits.
[[gnu::always_inline]] inline __m128 room_negate(__m128 x, __m128 signs) noexcept {
  return _mm_xor_ps(x, signs);
}

// Rows of a stretch (row k at `rows[k]`, a multiple of four of them) into
// frames of `width` samples, and back, four frames and rows a step.
void room_rows_to_frames(const float* const* rows, float* frames, std::size_t width,
                         std::size_t count) noexcept {
  // Frame i, row k ends up at frames[i * width + k]: with width 8, frame 5 of row 6 is element 46.
  // The scalar loop takes the last zero to three frames.
  for (std::size_t g = 0; g < width; g += 4) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      __m128 a = _mm_loadu_ps(rows[g] + i);
      __m128 b = _mm_loadu_ps(rows[g + 1] + i);
      __m128 c = _mm_loadu_ps(rows[g + 2] + i);
      __m128 d = _mm_loadu_ps(rows[g + 3] + i);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(frames + i * width + g, a);
      _mm_storeu_ps(frames + (i + 1) * width + g, b);
      _mm_storeu_ps(frames + (i + 2) * width + g, c);
      _mm_storeu_ps(frames + (i + 3) * width + g, d);
    }
    for (; i < count; ++i) {
      for (std::size_t k = g; k < g + 4; ++k) frames[i * width + k] = rows[k][i];
    }
  }
}

void room_frames_to_rows(const float* frames, float* const* rows, std::size_t width,
                         std::size_t count) noexcept {
  for (std::size_t g = 0; g < width; g += 4) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      __m128 a = _mm_loadu_ps(frames + i * width + g);
      __m128 b = _mm_loadu_ps(frames + (i + 1) * width + g);
      __m128 c = _mm_loadu_ps(frames + (i + 2) * width + g);
      __m128 d = _mm_loadu_ps(frames + (i + 3) * width + g);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(rows[g] + i, a);
      _mm_storeu_ps(rows[g + 1] + i, b);
      _mm_storeu_ps(rows[g + 2] + i, c);
      _mm_storeu_ps(rows[g + 3] + i, d);
    }
    for (; i < count; ++i) {
      for (std::size_t k = g; k < g + 4; ++k) rows[k][i] = frames[i * width + k];
    }
  }
}

// The tank over a stretch given every frame's eight reads: each line's
// filters and gains in the lanes of two registers, the sums of the reads in
// their order, the transform by lane shuffles; the feeds are left for the
// caller to push.
void room_late_stretch(const std::array<std::array<float, kHistoryStretch>, 8>& rows,
                       std::size_t count, std::array<float, 2>* late) noexcept {
  // Works on the raw reads and touches no state of the unit. Each lane adds its eight reads from
  // zero in line order, because another order could round differently from the scalar frame.
  const __m128 norm = _mm_set1_ps(kRoomNorm);
  // The late pair: the sums of the reads in their order, four frames a step.
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 sum = _mm_setzero_ps();
    __m128 difference = _mm_setzero_ps();
    for (std::size_t k = 0; k < 8; ++k) {
      const __m128 r = _mm_loadu_ps(rows[k].data() + i);
      sum = _mm_add_ps(sum, r);
      difference = _mm_add_ps(difference, _mm_mul_ps(_mm_set1_ps(kRoomSigns[k]), r));
    }
    std::array<float, 4> sums;
    std::array<float, 4> differences;
    _mm_storeu_ps(sums.data(), _mm_mul_ps(sum, norm));
    _mm_storeu_ps(differences.data(), _mm_mul_ps(difference, norm));
    for (std::size_t f = 0; f < 4; ++f) late[i + f] = {sums[f], differences[f]};
  }
  for (; i < count; ++i) {
    float sum = 0;
    float difference = 0;
    for (std::size_t k = 0; k < 8; ++k) {
      sum += rows[k][i];
      difference += kRoomSigns[k] * rows[k][i];
    }
    late[i] = {sum * kRoomNorm, difference * kRoomNorm};
  }
}

// The serial one-pole recurrences of a stretch that need nothing of the
// tank's filters: the wet high cut over `wet` (pairs, in place), for the
// acoustic room the ducker's envelope over `soft`, and, where the predelay
// reads only from before the stretch, the input low cuts of the `dry` pairs
// into `cut` (pairs). They run in the tank's loop, so that their chains
// overlap its own.
struct RoomBeside {
  // Two samples per frame, replaced by the high-cut signal; the mix reads them from here
  // afterwards.
  float* wet = nullptr;
  // Read, and the envelope written, only in the form with `kDuck`.
  const float* soft = nullptr;
  float* envelope = nullptr;
  // Read, and `cut` written, only in the form with `kLowCut`.
  const float* dry = nullptr;
  float* cut = nullptr;
};

template <bool kDuck, bool kLowCut>
void room_tank_stretch(RoomReverb& unit,
                       const std::array<std::array<float, kHistoryStretch>, 8>& rows,
                       const std::array<std::array<float, kHistoryStretch>, 2>& diffused,
                       std::size_t count, const RoomBeside& beside,
                       std::array<std::array<float, kHistoryStretch>, 8>& feeds) noexcept {
  // Everything is loaded into registers at the start and written back at the end, so the loop does
  // not touch the unit. The lines are not pushed here; their feeds are returned as rows.
  const bool acoustic = unit.acoustic;
  AcousticRoomState& room = unit.room;
  const auto load = [](const std::array<float, 8>& a, std::size_t half) {
    return _mm_loadu_ps(a.data() + 4 * half);
  };
  __m128 lp[2] = {load(unit.damping_state, 0), load(unit.damping_state, 1)};
  __m128 sb[2] = {load(room.bass_state, 0), load(room.bass_state, 1)};
  __m128 st[2] = {load(room.treble_state, 0), load(room.treble_state, 1)};
  __m128 gain_high[2];
  __m128 gain_mid[2];
  __m128 gain_low[2];
  __m128 signs[2];
  for (std::size_t h = 0; h < 2; ++h) {
    // The gains are turned into the differences that the filter multiplies by: `gain_mid` holds
    // mid - high and `gain_low` holds low - mid, as in `room_tank_apply`. The AVX loops receive
    // them in this form too.
    gain_high[h] = acoustic ? load(room.gain_high, h) : load(unit.gain_high, h);
    gain_mid[h] = acoustic ? _mm_sub_ps(load(room.gain_mid, h), load(room.gain_high, h))
                           : load(unit.gain_mid_less_high, h);
    gain_low[h] = _mm_sub_ps(load(room.gain_low, h), load(room.gain_mid, h));
    signs[h] = _mm_loadu_ps(kRoomSigns.data() + 4 * h);
  }
  const __m128 damping = _mm_set1_ps(unit.damping_coefficient);
  const __m128 bass = _mm_set1_ps(room.bass_coefficient);
  const __m128 treble = _mm_set1_ps(room.treble_coefficient);
  const __m128 norm = _mm_set1_ps(kRoomNorm);
  const __m128 share = _mm_set1_ps(0.67f);
  // A -0.0 lane flips the sign of a float when combined by exclusive or, and a +0.0 lane leaves
  // it. One addition can then form sums in some lanes and differences in others.
  const __m128 odd = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
  const __m128 upper = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
  const __m128 all = _mm_set1_ps(-0.0f);
  __m128 high_cut = _mm_setr_ps(unit.high_cut_state[0], unit.high_cut_state[1], 0.0f, 0.0f);
  const __m128 high_cut_coefficient = _mm_set1_ps(unit.high_cut_coefficient);
  LevelDucker& ducker = room.ducker;
  float envelope = ducker.envelope;
  __m128 low_cut = _mm_setr_ps(unit.low_cut_state[0], unit.low_cut_state[1], 0.0f, 0.0f);
  const __m128 low_cut_coefficient = _mm_set1_ps(unit.low_cut_coefficient);
  std::array<std::array<float, 8>, kHistoryStretch> reads;
  std::array<std::array<float, 8>, kHistoryStretch> fed_frames;
  const bool wide = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
  float* const to[8] = {feeds[0].data(), feeds[1].data(), feeds[2].data(), feeds[3].data(),
                        feeds[4].data(), feeds[5].data(), feeds[6].data(), feeds[7].data()};
  // Says whether the feeds already stand in `feeds` row by row. Otherwise they are in `fed_frames`
  // and are transposed after the loops.
  bool fed_as_rows = false;
  {
    const float* const from[8] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                  rows[4].data(), rows[5].data(), rows[6].data(), rows[7].data()};
    if (wide) {
      room_rows_to_frames_avx(from, reads[0].data(), count);
    } else {
      room_rows_to_frames(from, reads[0].data(), 8, count);
    }
  }
  if (wide) {
    // The AVX loops take plain arrays and pointers. States are copied in here and back after the
    // call, while wet, cut and envelope samples go straight to the arrays in `beside`.
    RoomTankLanes lanes;
    for (std::size_t h = 0; h < 2; ++h) {
      _mm_storeu_ps(lanes.lp + 4 * h, lp[h]);
      _mm_storeu_ps(lanes.sb + 4 * h, sb[h]);
      _mm_storeu_ps(lanes.st + 4 * h, st[h]);
      _mm_storeu_ps(lanes.gain_high + 4 * h, gain_high[h]);
      _mm_storeu_ps(lanes.gain_mid + 4 * h, gain_mid[h]);
      _mm_storeu_ps(lanes.gain_low + 4 * h, gain_low[h]);
    }
    lanes.damping = unit.damping_coefficient;
    lanes.bass = room.bass_coefficient;
    lanes.treble = room.treble_coefficient;
    lanes.acoustic = acoustic;
    lanes.high_cut[0] = unit.high_cut_state[0];
    lanes.high_cut[1] = unit.high_cut_state[1];
    lanes.high_cut_coefficient = unit.high_cut_coefficient;
    lanes.wet = beside.wet;
    lanes.low_cut_on = kLowCut;
    lanes.low_cut[0] = unit.low_cut_state[0];
    lanes.low_cut[1] = unit.low_cut_state[1];
    lanes.low_cut_coefficient = unit.low_cut_coefficient;
    lanes.dry = beside.dry;
    lanes.cut_out = beside.cut;
    lanes.duck = kDuck;
    lanes.envelope = envelope;
    lanes.attack = ducker.attack;
    lanes.release = ducker.release;
    lanes.soft = beside.soft;
    lanes.envelope_out = beside.envelope;
    lanes.reads = reads[0].data();
    lanes.d0 = diffused[0].data();
    lanes.d1 = diffused[1].data();
    lanes.fed = fed_frames[0].data();
    lanes.count = count;
    if (acoustic) {
      // On false the exact loop has run instead and left its feeds as frames, so the result has to
      // be kept for the choice below.
      fed_as_rows = room_acoustic_tank_avx(lanes, to);
    } else {
      room_tank_avx(lanes);
    }
    for (std::size_t h = 0; h < 2; ++h) {
      lp[h] = _mm_loadu_ps(lanes.lp + 4 * h);
      sb[h] = _mm_loadu_ps(lanes.sb + 4 * h);
      st[h] = _mm_loadu_ps(lanes.st + 4 * h);
    }
    high_cut = _mm_setr_ps(lanes.high_cut[0], lanes.high_cut[1], 0.0f, 0.0f);
    low_cut = _mm_setr_ps(lanes.low_cut[0], lanes.low_cut[1], 0.0f, 0.0f);
    envelope = lanes.envelope;
  }
  // Does nothing when the AVX loops have done the work; the code after it then serves both routes.
  for (std::size_t i = 0; i < (wide ? 0 : count); ++i) {
    {
      float* w = beside.wet + 2 * i;
      // One 64-bit load brings left and right into lanes 0 and 1 and clears the other two, so both
      // channels share one recurrence.
      const __m128 in = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w)));
      high_cut = room_flush4(
          _mm_add_ps(high_cut, _mm_mul_ps(high_cut_coefficient, _mm_sub_ps(in, high_cut))));
      _mm_store_sd(reinterpret_cast<double*>(w), _mm_castps_pd(high_cut));
    }
    if constexpr (kLowCut) {
      const __m128 v =
          _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(beside.dry + 2 * i)));
      low_cut =
          room_flush4(_mm_add_ps(low_cut, _mm_mul_ps(low_cut_coefficient, _mm_sub_ps(v, low_cut))));
      // The cut signal is stored without a flush. `room_split_flushed` flushes it on the way to
      // the predelay lines.
      _mm_store_sd(reinterpret_cast<double*>(beside.cut + 2 * i),
                   _mm_castps_pd(_mm_sub_ps(v, low_cut)));
    }
    if constexpr (kDuck) {
      const float soft = beside.soft[i];
      // A rising level follows the attack, a falling or equal one the release. From an envelope of
      // 0, a level of 0.8 and an attack of 0.0035 give 0.0028 after one frame.
      const float c = soft > envelope ? ducker.attack : ducker.release;
      envelope = flush_subnormal(envelope + c * (soft - envelope));
      beside.envelope[i] = envelope;
    }
    const std::array<float, 8>& r8 = reads[i];
    __m128 y[2];
    for (std::size_t h = 0; h < 2; ++h) {
      const __m128 r = load(r8, h);
      if (!acoustic) {
        lp[h] = room_flush4(_mm_add_ps(lp[h], _mm_mul_ps(damping, _mm_sub_ps(r, lp[h]))));
        y[h] = _mm_add_ps(_mm_mul_ps(gain_high[h], r), _mm_mul_ps(gain_mid[h], lp[h]));
      } else {
        const __m128 vb = _mm_mul_ps(_mm_sub_ps(r, sb[h]), bass);
        const __m128 lb = _mm_add_ps(sb[h], vb);
        sb[h] = room_flush4(_mm_add_ps(lb, vb));
        const __m128 vt = _mm_mul_ps(_mm_sub_ps(r, st[h]), treble);
        const __m128 lt = _mm_add_ps(st[h], vt);
        st[h] = room_flush4(_mm_add_ps(lt, vt));
        y[h] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(gain_high[h], r), _mm_mul_ps(gain_mid[h], lt)),
                          _mm_mul_ps(gain_low[h], lb));
      }
    }
    // Strides 1 and 2 inside each register, then 4 across the two.
    for (std::size_t h = 0; h < 2; ++h) {
      const __m128 v = y[h];
      // For v = {1, 2, 3, 4}, stride 1 gives w = {3, -1, 7, -1} and stride 2 gives {10, -2, -4,
      // 0}.
      const __m128 first = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 second = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
      const __m128 w = _mm_add_ps(first, room_negate(second, odd));
      const __m128 low = _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 0, 1, 0));
      const __m128 high = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 2, 3, 2));
      y[h] = _mm_add_ps(low, room_negate(high, upper));
    }
    const __m128 top = _mm_add_ps(y[0], y[1]);
    const __m128 bottom = _mm_add_ps(y[0], room_negate(y[1], all));
    y[0] = top;
    y[1] = bottom;
    const __m128 d0 = _mm_set1_ps(diffused[0][i]);
    const __m128 d1 = _mm_set1_ps(diffused[1][i]);
    for (std::size_t h = 0; h < 2; ++h) {
      // The order of the products matches the scalar feed; folding norm and share into one
      // constant could change the last bit.
      const __m128 input =
          _mm_mul_ps(_mm_mul_ps(_mm_add_ps(d0, _mm_mul_ps(signs[h], d1)), norm), share);
      _mm_storeu_ps(fed_frames[i].data() + 4 * h,
                    room_flush4(_mm_add_ps(_mm_mul_ps(y[h], norm), input)));
    }
  }
  if (!fed_as_rows) {
    if (wide) {
      room_frames_to_rows_avx(fed_frames[0].data(), to, count);
    } else {
      room_frames_to_rows(fed_frames[0].data(), to, 8, count);
    }
  }
  // Lanes 0 and 1 hold left and right; the other two carried zeros.
  unit.high_cut_state = {
      _mm_cvtss_f32(high_cut),
      _mm_cvtss_f32(_mm_shuffle_ps(high_cut, high_cut, _MM_SHUFFLE(1, 1, 1, 1)))};
  if constexpr (kDuck) ducker.envelope = envelope;
  if constexpr (kLowCut) {
    unit.low_cut_state = {_mm_cvtss_f32(low_cut),
                          _mm_cvtss_f32(_mm_shuffle_ps(low_cut, low_cut, _MM_SHUFFLE(1, 1, 1, 1)))};
  }
  for (std::size_t h = 0; h < 2; ++h) {
    // Only the states of the active variant are written back; the other variant's were loaded but
    // not advanced.
    if (!acoustic) {
      _mm_storeu_ps(unit.damping_state.data() + 4 * h, lp[h]);
    } else {
      _mm_storeu_ps(room.bass_state.data() + 4 * h, sb[h]);
      _mm_storeu_ps(room.treble_state.data() + 4 * h, st[h]);
    }
  }
}

// Both channels' input low cuts over a stretch, the channels in two lanes.
void room_low_cut_stretch(RoomReverb& unit, const float* x, std::size_t count,
                          std::array<std::array<float, kHistoryStretch>, 2>& out) noexcept {
  // Mirrors `room_low_cut` with the cut off: the input is copied as it is and the state cleared.
  if (unit.low_cut_coefficient == 0) {
    unit.low_cut_state = {};
    for (std::size_t i = 0; i < count; ++i) {
      out[0][i] = x[2 * i];
      out[1][i] = x[2 * i + 1];
    }
    return;
  }
  __m128 h = _mm_setr_ps(unit.low_cut_state[0], unit.low_cut_state[1], 0.0f, 0.0f);
  const __m128 coefficient = _mm_set1_ps(unit.low_cut_coefficient);
  for (std::size_t i = 0; i < count; ++i) {
    const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x + 2 * i)));
    h = room_flush4(_mm_add_ps(h, _mm_mul_ps(coefficient, _mm_sub_ps(v, h))));
    const __m128 y = _mm_sub_ps(v, h);
    out[0][i] = _mm_cvtss_f32(y);
    out[1][i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
  }
  unit.low_cut_state = {_mm_cvtss_f32(h),
                        _mm_cvtss_f32(_mm_shuffle_ps(h, h, _MM_SHUFFLE(1, 1, 1, 1)))};
}

// `room_width` over a stretch of both channels.
void room_width_stretch(std::array<std::array<float, kHistoryStretch>, 2>& pair, float width,
                        std::size_t count) noexcept {
  // Skipped under the same exact test as `room_width`, so that width 1 keeps the samples' bits.
  if (width == 1.0f) return;
  for (std::size_t i = 0; i < count; ++i) {
    const float mid = (pair[0][i] + pair[1][i]) * 0.5f;
    const float side = (pair[0][i] - pair[1][i]) * 0.5f * width;
    pair[0][i] = mid + side;
    pair[1][i] = mid - side;
  }
}

// The first part of `room_output_frame` over a stretch: the wet pairs before
// the high cut (`wet`, interleaved) and, for the acoustic room, the ducker's
// soft levels of the dry frames in `x`.
void room_wet_stretch(const RoomReverb& unit, const float* x,
                      std::array<std::array<float, kHistoryStretch>, 2>& early,
                      const std::array<std::array<float, kHistoryStretch>, 2>& cross,
                      const std::array<float, 2>* late_pairs, std::size_t count, float* wet,
                      float* soft) noexcept {
  // Nothing here depends on an earlier frame, so it can run as simple loops before the recurrences
  // of high cut and envelope.
  const std::array<double, kRoomReverbValueCount>& v = unit.values;
  std::array<std::array<float, kHistoryStretch>, 2> late;
  // The frame-wise pairs are split into one array per channel, the shape that the width and mix
  // loops work on.
  for (std::size_t i = 0; i < count; ++i) {
    late[0][i] = late_pairs[i][0];
    late[1][i] = late_pairs[i][1];
  }
  if (unit.acoustic) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      for (std::size_t i = 0; i < count; ++i) early[ch][i] = 0.89f * early[ch][i] + cross[ch][i];
    }
    room_width_stretch(early, unit.room.reflection_width, count);
    room_width_stretch(late, static_cast<float>(v[10]), count);
  }
  const auto late_mix = static_cast<float>(v[5]);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    for (std::size_t i = 0; i < count; ++i) {
      wet[2 * i + ch] = late[ch][i] * late_mix + early[ch][i] * (1.0f - late_mix);
    }
  }
  if (unit.acoustic) {
    for (std::size_t i = 0; i < count; ++i) {
      const float l = std::fabs(x[2 * i]);
      const float r = std::fabs(x[2 * i + 1]);
      // A NaN in one channel yields to the other, so a single bad channel does not reach the
      // envelope.
      const float m = std::isnan(l) ? r : std::isnan(r) ? l : std::max(l, r);
      // Maps a finite level into [0, 1): 0 stays 0, 0.125 gives 0.5 and 1 gives about 0.89.
      soft[i] = m / (0.125f + m);
    }
  }
}

// The rest of `room_output_frame` over a stretch in place, given the high
// cut's pairs and, for the acoustic room, the ducker's envelope.
void room_mix_stretch(const RoomReverb& unit, float* x, const float* high_cut,
                      const float* envelope, std::size_t count) noexcept {
  const std::array<double, kRoomReverbValueCount>& v = unit.values;
  if (unit.acoustic && cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    // With no wet share x already holds the result, since the dry signal is mixed in place.
    if (v[0] != 0) {
      room_acoustic_mix_avx(x, high_cut, envelope, unit.room.ducker.amount,
                            static_cast<float>(v[0]), count);
    }
    return;
  }
  std::array<std::array<float, kHistoryStretch>, 2> wet;
  for (std::size_t i = 0; i < count; ++i) {
    wet[0][i] = high_cut[2 * i];
    wet[1][i] = high_cut[2 * i + 1];
  }
  if (unit.acoustic) {
    const LevelDucker& ducker = unit.room.ducker;
    for (std::size_t i = 0; i < count; ++i) {
      // With amount 9, an envelope of 0.5 gives 1 / 5.5, about 0.18, and an envelope of 0 leaves
      // the wet signal at full level.
      const float gain = 1.0f / (envelope[i] * ducker.amount + 1.0f);
      wet[0][i] = wet[0][i] * gain;
      wet[1][i] = wet[1][i] * gain;
    }
  } else {
    room_width_stretch(wet, static_cast<float>(v[10]), count);
  }
  // Leaves the dry samples bit for bit, as the frame route does at mix 0.
  if (v[0] == 0) return;
  const auto mix = static_cast<float>(v[0]);
  for (std::size_t i = 0; i < count; ++i) {
    x[2 * i] = x[2 * i] * (1.0f - mix) + wet[0][i] * mix;
    x[2 * i + 1] = x[2 * i + 1] * (1.0f - mix) + wet[1][i] * mix;
  }
}

// `flush_subnormal` over `count` samples in place, four a step.
void room_flush_run(float* x, std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(x + i, room_flush4(_mm_loadu_ps(x + i)));
  for (; i < count; ++i) x[i] = flush_subnormal(x[i]);
}

// `count` interleaved pairs into their left and right samples, each as
// `flush_subnormal` gives it, four pairs a step.
void room_split_flushed(const float* pairs, std::size_t count, float* left, float* right) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 a = _mm_loadu_ps(pairs + 2 * i);
    const __m128 b = _mm_loadu_ps(pairs + 2 * i + 4);
    // Each register holds L R L R; the even lanes of both make four left samples, the odd lanes
    // four right ones.
    _mm_storeu_ps(left + i, room_flush4(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
    _mm_storeu_ps(right + i, room_flush4(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
  }
  for (; i < count; ++i) {
    left[i] = flush_subnormal(pairs[2 * i]);
    right[i] = flush_subnormal(pairs[2 * i + 1]);
  }
}

// `history_line_push_stretch`, where the processor has AVX with each run
// copied and counted eight samples a step.
void room_push_stretch(HistoryLine& line, const float* samples, std::size_t count,
                       bool wide) noexcept {
  if (!wide) {
    history_line_push_stretch(line, samples, count);
    return;
  }
  const std::uint64_t length = line.length;
  std::uint64_t write = line.write_index;
  std::uint64_t held = line.non_zero;
  for (std::size_t i = 0; i < count;) {
    // A run stops at the end of the circular buffer. With length 1000, write index 990 and 32
    // samples, the runs are 10 and 22 and the index ends at 22.
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(count - i, length - write));
    // The change in non-zero samples may be negative. Converted to unsigned it wraps, and the
    // addition wraps back, so the count comes out right. `room_reverb_is_silent` depends on this
    // count being exact.
    held +=
        static_cast<std::uint64_t>(room_push_run_avx(line.items.data() + write, samples + i, run));
    write = write + run == length ? 0 : write + run;
    i += run;
  }
  line.write_index = write;
  line.non_zero = held;
}

// Frames at rest with every fixed read far enough back: the channel stages
// over the stretch one after another, then the tank and the output frame by
// frame.
void room_rest_stretch(RoomReverb& unit, float* x, std::size_t count, double predelay_position,
                       double size_position, const RoomRestTaps& taps) noexcept {
  // Needs `count` and `taps` from `room_rest_frames` for this very moment. The lines may not be
  // pushed in between, because the tank reads are already taken and the other taps count from the
  // current write positions.
  if (unit.acoustic) unit.current_size = size_position + (size_position - size_position) * 1.0;
  // The control interval's redesigns find the design current at rest (it
  // was checked before the stretch, and nothing it reads moves): only the
  // countdown moves on, as frame by frame.
  if (unit.countdown >= count) {
    // Each frame would have taken one off, and zero is a valid end: the next frame then reloads.
    unit.countdown -= count;
  } else {
    // Frames left after the countdown runs out, of which only the part into the last interval
    // matters. With interval 24, countdown 5 and 64 frames, past = 59, into = 11 and the new
    // countdown is 13.
    const std::uint64_t past = count - unit.countdown;
    const std::uint64_t into = past % unit.interval;
    unit.countdown = into == 0 ? 0 : unit.interval - into;
  }
  const auto diffusion = static_cast<float>(unit.values[4]);
  const bool wide = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
  std::array<std::array<float, kHistoryStretch>, 2> cut;
  // With the predelay read from before the stretch, the low cuts only feed
  // its lines: they run in the tank's loop, and the lines take them after.
  const bool late_cut = taps.predelay_far && unit.low_cut_coefficient != 0;
  // Otherwise the cut is needed now, either because the predelay reads the incoming samples or
  // because the cut is off and this only copies them.
  if (!late_cut) room_low_cut_stretch(unit, x, count, cut);
  std::array<std::array<float, kHistoryStretch>, 2> p;
  std::array<std::array<float, kHistoryStretch>, 2> early;
  std::array<std::array<float, kHistoryStretch>, 2> cross;
  std::array<std::array<float, kHistoryStretch>, 2> diffused;
  std::array<float, kHistoryStretch> tap;
  std::array<float, kHistoryStretch> in;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    HistoryLine& predelay_line = unit.predelay[ch];
    if (late_cut) {
      // Only the read happens here. The push waits until the tank's loop has produced the cut
      // samples.
      history_stretch_linear(predelay_line, taps.predelay[ch], count, p[ch].data());
    } else if (taps.predelay_far) {
      std::copy_n(cut[ch].begin(), count, in.begin());
      // The whole stretch is read before anything is pushed, which gives the frame route's samples
      // because no read reaches into the stretch.
      history_stretch_linear(predelay_line, taps.predelay[ch], count, p[ch].data());
      room_flush_run(in.data(), count);
      room_push_stretch(predelay_line, in.data(), count, wide);
    } else {
      std::copy_n(cut[ch].begin(), count, in.begin());
      // A short predelay reads samples written within this stretch, so read and push have to
      // alternate frame by frame.
      for (std::size_t i = 0; i < count; ++i) {
        p[ch][i] = history_read_linear_near(predelay_line, in[i], predelay_position);
        history_line_push(predelay_line, flush_subnormal(in[i]));
      }
    }
    // Every early read comes from before the stretch.
    if (wide) {
      std::array<std::array<float, kHistoryStretch + 3>, 4> scratch;
      std::array<const float*, 4> window;
      std::array<float, 4> fraction;
      for (std::size_t k = 0; k < 4; ++k) {
        const HistoryTap& t = taps.early[ch][k];
        // Frame 0 needs the samples from whole + 2 down to whole - 1 frames back, and each later
        // frame starts one sample further on, so count + 3 samples serve the stretch.
        window[k] = history_window(unit.early[ch], t.whole + 2, count + 3, scratch[k].data());
        fraction[k] = t.fraction;
      }
      room_early_sum_avx(window.data(), fraction.data(), kEarlyGains.data(), 4, count,
                         early[ch].data());
      continue;
    }
    std::fill_n(early[ch].begin(), count, 0.0f);
    for (std::size_t k = 0; k < 4; ++k) {
      history_stretch_cubic(unit.early[ch], taps.early[ch][k], count, tap.data());
      // Taps are added one after another in the scalar order, so that the sum rounds the same way.
      for (std::size_t i = 0; i < count; ++i) early[ch][i] += kEarlyGains[k] * tap[i];
    }
  }
  if (!unit.acoustic) {
    // The plain room has no cross reflections; zeros give the array defined contents.
    for (auto& side : cross) std::fill_n(side.begin(), count, 0.0f);
  } else {
    std::array<float, kHistoryStretch> second;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      // The early lines must still be as they were before the stretch. Their pushes come in the
      // diffuser loops below, after both channels have read here.
      const HistoryLine& other = unit.early[1 - ch];
      const HistoryTap& near = taps.cross[ch][0];
      const HistoryTap& far = taps.cross[ch][1];
      if (wide) {
        std::array<float, kHistoryStretch + 3> first_scratch;
        std::array<float, kHistoryStretch + 3> second_scratch;
        room_cubic_cross_avx(history_window(other, near.whole + 2, count + 3, first_scratch.data()),
                             near.fraction,
                             history_window(other, far.whole + 2, count + 3, second_scratch.data()),
                             far.fraction, count, cross[ch].data());
        continue;
      }
      history_stretch_cubic(other, near, count, tap.data());
      history_stretch_cubic(other, far, count, second.data());
      for (std::size_t i = 0; i < count; ++i) cross[ch][i] = 0.24f * tap[i] - 0.12f * second[i];
    }
  }
  for (std::size_t ch = 0; wide && ch < 2; ++ch) {
    // Each diffuser reads from before the stretch; the lines take their
    // writes after.
    std::array<std::array<float, kHistoryStretch + 1>, 3> scratch;
    std::array<std::array<float, kHistoryStretch>, 3> written;
    RoomDiffuserLanes lanes{};
    lanes.p = p[ch].data();
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t stage = 3 * ch + j;
      const HistoryTap& t = taps.diffuser[stage];
      // A linear read needs one sample more than there are frames, beginning with the older one of
      // frame 0 at whole + 1 back.
      lanes.window[j] =
          history_window(unit.diffuser[stage], t.whole + 1, count + 1, scratch[j].data());
      lanes.fraction[j] = t.fraction;
      lanes.gain[j] = kDiffuserGains[j] * diffusion;
      lanes.written[j] = written[j].data();
    }
    lanes.diffusion = diffusion;
    lanes.pushed = tap.data();
    lanes.diffused = diffused[ch].data();
    lanes.count = count;
    room_diffusers_avx(lanes);
    // `tap` comes back with the samples for the early line, the role that the flushed p has in the
    // other loop.
    room_push_stretch(unit.early[ch], tap.data(), count, wide);
    for (std::size_t j = 0; j < 3; ++j) {
      room_push_stretch(unit.diffuser[3 * ch + j], written[j].data(), count, wide);
    }
  }
  for (std::size_t ch = 0; !wide && ch < 2; ++ch) {
    for (std::size_t i = 0; i < count; ++i) tap[i] = flush_subnormal(p[ch][i]);
    history_line_push_stretch(unit.early[ch], tap.data(), count);
    // Each diffuser reads from before the stretch, then takes its writes.
    std::array<float, kHistoryStretch>& u = in;
    // u is a working copy: the blend after the stages still needs p unchanged.
    std::copy_n(p[ch].begin(), count, u.begin());
    std::array<float, kHistoryStretch> written;
    for (std::size_t j = 0; j < 3; ++j) {
      const std::size_t stage = 3 * ch + j;
      const float g = kDiffuserGains[j] * diffusion;
      // The stretch is no longer than the diffuser's whole delay, so no frame needs a w computed
      // in it, and the line can be read in full before it is pushed.
      history_stretch_linear(unit.diffuser[stage], taps.diffuser[stage], count, tap.data());
      for (std::size_t i = 0; i < count; ++i) {
        const float d = tap[i];
        const float w = flush_subnormal(u[i] + g * d);
        written[i] = w;
        u[i] = d - g * w;
      }
      history_line_push_stretch(unit.diffuser[stage], written.data(), count);
    }
    for (std::size_t i = 0; i < count; ++i) {
      diffused[ch][i] = p[ch][i] + diffusion * (u[i] - p[ch][i]);
    }
  }
  // The tank's reads were all taken before the stretch: its lines take their
  // feeds after it.
  std::array<std::array<float, kHistoryStretch>, 8> feeds;
  std::array<std::array<float, 2>, kHistoryStretch> late;
  // The room's late pair straight into its wet pairs where the processor has
  // AVX.
  const bool wide_wet = wide && !unit.acoustic;
  // The two AVX wet stages form the late pair themselves, straight from the rows.
  if (!wide) room_late_stretch(taps.tank, count, late.data());
  // The output stage's serial parts run in the tank's loop; the parts that
  // only look at their own frame before and after it.
  std::array<float, 2 * kHistoryStretch> wet;
  std::array<float, kHistoryStretch> soft;
  std::array<float, kHistoryStretch> envelope;
  const float* const rows[8] = {taps.tank[0].data(), taps.tank[1].data(), taps.tank[2].data(),
                                taps.tank[3].data(), taps.tank[4].data(), taps.tank[5].data(),
                                taps.tank[6].data(), taps.tank[7].data()};
  if (wide_wet) {
    room_late_wet_avx(rows, early[0].data(), early[1].data(), static_cast<float>(unit.values[5]),
                      count, wet.data());
  } else if (wide) {
    room_acoustic_wet_avx(x, early[0].data(), early[1].data(), cross[0].data(), cross[1].data(),
                          rows, unit.room.reflection_width, static_cast<float>(unit.values[10]),
                          static_cast<float>(unit.values[5]), count, wet.data(), soft.data());
  } else {
    // These wet stages have to finish before `room_tank_stretch`, which filters `wet` in place and
    // follows `soft`.
    room_wet_stretch(unit, x, early, cross, late.data(), count, wet.data(), soft.data());
  }
  std::array<float, 2 * kHistoryStretch> cut_pairs;
  const RoomBeside beside{wet.data(), soft.data(), envelope.data(), x, cut_pairs.data()};
  if (unit.acoustic) {
    // The template arguments fix the variant outside the loop: ducking goes with the acoustic
    // room, the low cut only where its work was put off.
    if (late_cut) {
      room_tank_stretch<true, true>(unit, taps.tank, diffused, count, beside, feeds);
    } else {
      room_tank_stretch<true, false>(unit, taps.tank, diffused, count, beside, feeds);
    }
  } else if (late_cut) {
    room_tank_stretch<false, true>(unit, taps.tank, diffused, count, beside, feeds);
  } else {
    room_tank_stretch<false, false>(unit, taps.tank, diffused, count, beside, feeds);
  }
  if (late_cut) {
    // `in` and `tap` are free again by now and serve as the left and right samples.
    room_split_flushed(cut_pairs.data(), count, in.data(), tap.data());
    room_push_stretch(unit.predelay[0], in.data(), count, wide);
    room_push_stretch(unit.predelay[1], tap.data(), count, wide);
  }
  if (wide_wet && static_cast<float>(unit.values[10]) == 1.0f) {
    // At unit width the mix is the same sum on every sample of the pairs.
    if (unit.values[0] != 0) {
      // Left and right then get the same arithmetic, so the pairs can be treated as 2 * count
      // independent samples.
      room_mix_avx(x, wet.data(), static_cast<float>(unit.values[0]), 2 * count);
    }
  } else {
    room_mix_stretch(unit, x, wet.data(), envelope.data(), count);
  }
  // Every line takes exactly `count` samples, which keeps the write positions in step with the
  // frames processed.
  for (std::size_t k = 0; k < 8; ++k) {
    room_push_stretch(unit.tank[k], feeds[k].data(), count, wide);
  }
}

// The longest prefix of one tank line's modulated reads over a stretch, two
// frames a step, whose delays `base + scale * trig[j]` lie in
// [j + lowest, highest) (and, with `zero_stops`, whose offsets are not
// zero): their whole parts and fractions as the frame takes them. The
// frames from the first pair that misses are left to the frame's own
// checks.
[[gnu::always_inline]] inline std::size_t room_tank_fractions(
    double base, double scale, const double* trig, std::size_t frames, double lowest,
    double highest, bool zero_stops, std::int32_t* whole, float* fraction) noexcept {
  // Delays count back from each frame's own position, so a sample m back is older than the stretch
  // only if m > j. That is why the lower bound rises by one a frame.
  if (cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    return room_tank_fractions_avx(base, scale, trig, frames, lowest, highest, zero_stops, whole,
                                   fraction);
  }
  const __m128d base2 = _mm_set1_pd(base);
  const __m128d scale2 = _mm_set1_pd(scale);
  // Whole parts fit the 32-bit conversion.
  const __m128d highest2 = _mm_set1_pd(std::min(highest, 2147483647.0));
  // Holds the bound for frames j and j + 1 and is raised by two each step.
  __m128d lower = _mm_setr_pd(lowest, lowest + 1.0);
  const __m128d two = _mm_set1_pd(2.0);
  std::size_t j = 0;
  for (; j + 2 <= frames; j += 2) {
    const __m128d offset = _mm_mul_pd(scale2, _mm_loadu_pd(trig + j));
    const __m128d delay = _mm_add_pd(base2, offset);
    __m128d ok = _mm_and_pd(_mm_cmple_pd(lower, delay), _mm_cmplt_pd(delay, highest2));
    // At a zero offset the acoustic frame returns the stored sample instead of a cubic read, so
    // such a frame is left to the caller's own branch.
    if (zero_stops) ok = _mm_and_pd(ok, _mm_cmpneq_pd(offset, _mm_setzero_pd()));
    // Both frames must pass. A pair with one miss is left entirely to the caller, and a NaN delay
    // fails the comparisons as well.
    if (_mm_movemask_pd(ok) != 3) break;
    // Inside the line the delay is positive and short: truncation is the
    // floor, and the fraction is exact.
    const __m128i m = _mm_cvttpd_epi32(delay);
    const __m128 t = _mm_cvtpd_ps(_mm_sub_pd(delay, _mm_cvtepi32_pd(m)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(whole + j), m);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(fraction + j), _mm_castps_si128(t));
    lower = _mm_add_pd(lower, two);
  }
  return j;
}

// Whether the first `count` whole parts are one.
bool room_one_whole(const std::int32_t* whole, std::size_t count) noexcept {
  // Collects every differing bit without a branch. An empty prefix gives false, so the caller does
  // not use whole[0] when nothing was written there.
  std::int32_t differs = 0;
  for (std::size_t j = 1; j < count; ++j) differs |= whole[j] ^ whole[0];
  return count != 0 && differs == 0;
}

// `count` linear reads `m` frames back (frame j from its own position) with
// each frame's fraction, all from before the stretch, as the frame reads
// them.
void room_linear_run(const HistoryLine& line, std::uint64_t m, const float* fraction,
                     std::size_t count, float* out) noexcept {
  std::array<float, kHistoryStretch + 1> scratch;
  // Frame i reads window[i] and window[i + 1], because a constant whole delay moves forward
  // through the line by one sample per frame.
  const float* window = history_window(line, m + 1, count + 1, scratch.data());
  if (cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    room_linear_run_avx(window, fraction, count, out);
    return;
  }
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 y1 = _mm_loadu_ps(window + i);
    const __m128 y0 = _mm_loadu_ps(window + i + 1);
    const __m128 t = _mm_loadu_ps(fraction + i);
    _mm_storeu_ps(out + i, _mm_add_ps(y0, _mm_mul_ps(_mm_sub_ps(y1, y0), t)));
  }
  for (; i < count; ++i) {
    const float y1 = window[i];
    const float y0 = window[i + 1];
    out[i] = y0 + (y1 - y0) * fraction[i];
  }
}

// The same for the cubic read `a` frames back.
void room_cubic_run(const HistoryLine& line, std::uint64_t a, const float* fraction,
                    std::size_t count, float* out) noexcept {
  std::array<float, kHistoryStretch + 3> scratch;
  // Starts at the oldest sample of frame 0, a + 2 back, and ends at the newest of the last frame,
  // hence count + 3 samples.
  const float* window = history_window(line, a + 2, count + 3, scratch.data());
  if (cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    room_cubic_each_avx(window, fraction, count, out);
    return;
  }
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 three = _mm_set1_ps(3.0f);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 p2 = _mm_loadu_ps(window + i);
    const __m128 p1 = _mm_loadu_ps(window + i + 1);
    const __m128 p0 = _mm_loadu_ps(window + i + 2);
    const __m128 pm = _mm_loadu_ps(window + i + 3);
    const __m128 t = _mm_loadu_ps(fraction + i);
    // The same sequence of operations as the scalar tail below, including the divisions by two, so
    // each lane gives the tail's result.
    const __m128 m0 = _mm_div_ps(_mm_sub_ps(p1, pm), two);
    const __m128 m1 = _mm_div_ps(_mm_sub_ps(p2, p0), two);
    const __m128 d = _mm_sub_ps(p1, p0);
    const __m128 c3 = _mm_sub_ps(_mm_add_ps(m1, m0), _mm_mul_ps(two, d));
    const __m128 c2 = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(three, d), _mm_mul_ps(two, m0)), m1);
    _mm_storeu_ps(
        out + i,
        _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, t), c2), t), m0), t),
                   p0));
  }
  for (; i < count; ++i) {
    const float p2 = window[i], p1 = window[i + 1], p0 = window[i + 2], pm = window[i + 3];
    const float m0 = (p1 - pm) / 2.0f;
    const float m1 = (p2 - p0) / 2.0f;
    const float c3 = m1 + m0 - 2.0f * (p1 - p0);
    const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
    const float t = fraction[i];
    out[i] = ((c3 * t + c2) * t + m0) * t + p0;
  }
}

// `write` moved on by `count` frames.
std::uint64_t room_moved(std::uint64_t write, std::size_t count, std::uint64_t length) noexcept {
  // A single subtraction is enough because a run is not longer than the line: 990 + 32 in a line
  // of 1000 gives 22.
  const std::uint64_t next = write + count;
  return next >= length ? next - length : next;
}

// How many of the next `wanted` frames may run at rest; 0 when the next must
// run alone.
std::size_t room_rest_frames(RoomReverb& unit, std::size_t wanted,
                             const std::array<const double*, 4>& trig, double& predelay,
                             double& size, RoomRestTaps& taps) noexcept {
  // Each check below can only shorten the stretch, and the unit's lines stay untouched throughout.
  // Rows filled beyond the final length are simply not used.
  if (!room_at_rest(unit, predelay, size)) return 0;
  const double ms = unit.rate / 1000.0;
  std::uint64_t nearest = std::min<std::uint64_t>(wanted, kHistoryStretch);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (!history_cubic_tap(unit.early[ch], kEarlyMs[ch][k] * size * ms, taps.early[ch][k])) {
        return 0;
      }
      // The newest sample of a cubic read lies whole - 1 frames back, and frame j must not read
      // what frame 0 or a later one writes. A whole part of 40 therefore allows 39 frames.
      nearest = std::min(nearest, taps.early[ch][k].whole - 1);
    }
    if (!unit.acoustic) continue;
    for (std::size_t k = 0; k < 2; ++k) {
      if (!history_cubic_tap(unit.early[1 - ch], kCrossMs[ch][k] * size * ms, taps.cross[ch][k])) {
        return 0;
      }
      nearest = std::min(nearest, taps.cross[ch][k].whole - 1);
    }
  }
  for (std::size_t stage = 0; stage < 6; ++stage) {
    if (!history_linear_tap(unit.diffuser[stage], unit.diffuser_delay[stage],
                            taps.diffuser[stage])) {
      return 0;
    }
    // A linear read's newest sample is `whole` frames back, so here the whole part itself is the
    // limit.
    nearest = std::min(nearest, taps.diffuser[stage].whole);
  }
  // The tank's reads, up to the first frame that would read what the
  // stretch writes. The room's linear reads line by line.
  if (!unit.acoustic) {
    const double depth = unit.values[12] * ms;
    const bool wide = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
    for (std::size_t k = 0; k < 8; ++k) {
      const HistoryLine& line = unit.tank[k];
      const float* items = line.items.data();
      const std::uint64_t length = line.length;
      std::uint64_t write = line.write_index;
      // The signs of `room_offsets`: of each four lines the second and the third are negated.
      const bool negated = k % 4 == 1 || k % 4 == 2;
      if (wide) {
        // Mostly every read of the stretch keeps the first one's whole part:
        // then one window serves them all.
        const double base = unit.tank_base[k] * size;
        const double scale = negated ? -depth : depth;
        const double* line_trig = trig[k < 4 ? k & 1 : 2 + (k & 1)];
        const double whole = std::floor(base + scale * line_trig[0]);
        // The shared window is valid only if its newest sample precedes the stretch and its
        // oldest, whole + 1 back, is still within the line.
        if (whole >= static_cast<double>(nearest) && whole + 2.0 <= static_cast<double>(length)) {
          std::array<float, kHistoryStretch + 1> scratch;
          const auto n = static_cast<std::size_t>(nearest);
          const float* window =
              history_window(line, static_cast<std::uint64_t>(whole) + 1, n + 1, scratch.data());
          // Anything less than n means that some frame's whole part differs. The row is then
          // filled again from the start by the general way below.
          if (room_tank_linear_avx(base, scale, line_trig, n, whole, window, taps.tank[k].data()) ==
              n) {
            continue;
          }
        }
      }
      std::array<std::int32_t, kHistoryStretch> whole;
      std::array<float, kHistoryStretch> fraction;
      // The bounds keep the newer sample out of the stretch and the older one, one frame further
      // back, inside the line.
      const std::size_t ready = room_tank_fractions(
          unit.tank_base[k] * size, negated ? -depth : depth, trig[k < 4 ? k & 1 : 2 + (k & 1)],
          static_cast<std::size_t>(nearest), 1.0, static_cast<double>(length) - 1.0, false,
          whole.data(), fraction.data());
      std::size_t j = 0;
      // With one whole part the frames share a window. Otherwise each frame looks up its own two
      // samples in the loop below.
      if (room_one_whole(whole.data(), ready)) {
        room_linear_run(line, static_cast<std::uint64_t>(whole[0]), fraction.data(), ready,
                        taps.tank[k].data());
        write = room_moved(write, ready, length);
        j = ready;
      }
      for (; j < ready; ++j) {
        const auto m = static_cast<std::uint64_t>(whole[j]);
        const std::uint64_t at = write >= m ? write - m : write + length - m;
        const float y0 = items[at];
        // The older neighbour of element 0 is the last element of the circular buffer.
        const float y1 = items[at == 0 ? length - 1 : at - 1];
        taps.tank[k][j] = y0 + (y1 - y0) * fraction[j];
        write = write + 1 == length ? 0 : write + 1;
      }
      for (std::uint64_t j = ready; j < nearest; ++j) {
        // The frame's offsets: depth times one of its sines or cosines,
        // negated for four of the lines.
        const double value = trig[k < 4 ? k & 1 : 2 + (k & 1)][j];
        const double magnitude = depth * value;
        const double offset = (k % 4 == 1 || k % 4 == 2) ? -depth * value : magnitude;
        const double delay = unit.tank_base[k] * size + offset;
        const double whole = std::floor(delay);
        const std::uint64_t m = whole > 0 ? static_cast<std::uint64_t>(whole) : 0;
        // The stretch ends before the first frame that would read a sample still to be written or
        // would leave the line. If that is frame 0 the result is 0, and the frame runs alone.
        if (m <= j || m + 1 >= length) {
          nearest = j;
          break;
        }
        const auto t = static_cast<float>(delay - static_cast<double>(m));
        const std::uint64_t at = write >= m ? write - m : write + length - m;
        const float y0 = items[at];
        const float y1 = items[at == 0 ? length - 1 : at - 1];
        taps.tank[k][j] = y0 + (y1 - y0) * t;
        write = write + 1 == length ? 0 : write + 1;
      }
    }
  }
  if (unit.acoustic) {
    const double depth = unit.values[12] * ms;
    const bool wide = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
    for (std::size_t k = 0; k < 8; ++k) {
      const HistoryLine& line = unit.tank[k];
      const float* items = line.items.data();
      const std::uint64_t length = line.length;
      const auto at = [&](std::uint64_t write, std::uint64_t back) {
        return items[write >= back ? write - back : write + length - back];
      };
      // Rounded as in `room_tank_frame`; the modulation is added to this whole position.
      const double whole = room_round(unit.tank_base[k] * size);
      std::uint64_t write = line.write_index;
      const bool negated = k % 4 == 1 || k % 4 == 2;
      if (wide) {
        // Mostly every read of the stretch keeps the first one's floor: then
        // one window serves them all.
        const double scale = negated ? -depth : depth;
        const double* line_trig = trig[k < 4 ? k & 1 : 2 + (k & 1)];
        const double floor = std::floor(whole + scale * line_trig[0]);
        // The newest sample, floor - 1 back, must be older than all n frames, and the oldest,
        // floor + 2 back, must lie inside the line.
        if (floor >= static_cast<double>(nearest) + 1.0 &&
            floor + 3.0 <= static_cast<double>(length)) {
          std::array<float, kHistoryStretch + 4> scratch;
          const auto n = static_cast<std::size_t>(nearest);
          const float* window =
              history_window(line, static_cast<std::uint64_t>(floor) + 2, n + 3, scratch.data());
          const std::size_t done =
              room_tank_cubic_avx(whole, scale, line_trig, n, floor, window, taps.tank[k].data());
          if (done == n) continue;
          // Where the floor moves on by one within the stretch, the rest
          // reads from one window that serves both floors.
          double other = std::floor(whole + scale * line_trig[n - 1]);
          // If the last frame is back at the first floor, the frames from the first miss on are
          // searched for the floor that interrupted it.
          for (std::size_t j = done; other == floor && j < n; ++j) {
            other = std::floor(whole + scale * line_trig[j]);
          }
          const double low = std::min(floor, other);
          // Floors 100 and 101 together need samples up to 103 back, which is low + 3, so one
          // window of n + 4 samples covers both. Floors further apart take the general way.
          if (std::fabs(other - floor) == 1.0 && low >= static_cast<double>(nearest) + 1.0 &&
              low + 4.0 <= static_cast<double>(length)) {
            const float* both =
                history_window(line, static_cast<std::uint64_t>(low) + 3, n + 4, scratch.data());
            // Continues at the first frame not yet done; the frames before it keep their results.
            if (room_tank_cubic_pair_avx(whole, scale, line_trig + done, n - done, low, both + done,
                                         taps.tank[k].data() + done) == n - done) {
              continue;
            }
          }
        }
      }
      std::array<std::int32_t, kHistoryStretch> floors;
      std::array<float, kHistoryStretch> fraction;
      // Against the linear case the bounds are one frame tighter on each side, because a cubic
      // read takes one more sample at either end.
      const std::size_t ready = room_tank_fractions(
          whole, negated ? -depth : depth, trig[k < 4 ? k & 1 : 2 + (k & 1)],
          static_cast<std::size_t>(nearest), 2.0, static_cast<double>(length) - 2.0, true,
          floors.data(), fraction.data());
      std::size_t j = 0;
      if (room_one_whole(floors.data(), ready)) {
        room_cubic_run(line, static_cast<std::uint64_t>(floors[0]), fraction.data(), ready,
                       taps.tank[k].data());
        write = room_moved(write, ready, length);
        j = ready;
      }
      for (; j < ready; ++j) {
        const auto a = static_cast<std::uint64_t>(floors[j]);
        const float p_minus = at(write, a - 1);
        const float p0 = at(write, a);
        const float p1 = at(write, a + 1);
        const float p2 = at(write, a + 2);
        const float m0 = (p1 - p_minus) / 2.0f;
        const float m1 = (p2 - p0) / 2.0f;
        const float c3 = m1 + m0 - 2.0f * (p1 - p0);
        const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
        const float tf = fraction[j];
        taps.tank[k][j] = ((c3 * tf + c2) * tf + m0) * tf + p0;
        write = write + 1 == length ? 0 : write + 1;
      }
      for (std::uint64_t j = ready; j < nearest; ++j) {
        const double value = trig[k < 4 ? k & 1 : 2 + (k & 1)][j];
        const double magnitude = depth * value;
        const double offset = (k % 4 == 1 || k % 4 == 2) ? -depth * value : magnitude;
        if (offset == 0) {
          // An unmodulated read takes one stored sample, so it only has to be older than the
          // stretch and inside the line. The negated comparisons stop on NaN too.
          if (!(whole > static_cast<double>(j)) || !(whole < static_cast<double>(length))) {
            nearest = j;
            break;
          }
          taps.tank[k][j] = at(write, static_cast<std::uint64_t>(whole));
        } else {
          const double delay = whole + offset;
          const double floor = std::floor(delay);
          const std::uint64_t a = floor > 0 ? static_cast<std::uint64_t>(floor) : 0;
          // Refuses a frame whose four samples, a - 1 to a + 2 back, do not all lie before the
          // stretch and within the line.
          if (a < 2 || a - 1 <= j || a + 2 >= length) {
            nearest = j;
            break;
          }
          const double t = delay - static_cast<double>(a);
          const float p_minus = at(write, a - 1);
          const float p0 = at(write, a);
          const float p1 = at(write, a + 1);
          const float p2 = at(write, a + 2);
          const float m0 = (p1 - p_minus) / 2.0f;
          const float m1 = (p2 - p0) / 2.0f;
          const float c3 = m1 + m0 - 2.0f * (p1 - p0);
          const float c2 = 3.0f * (p1 - p0) - 2.0f * m0 - m1;
          const auto tf = static_cast<float>(t);
          taps.tank[k][j] = ((c3 * tf + c2) * tf + m0) * tf + p0;
        }
        write = write + 1 == length ? 0 : write + 1;
      }
    }
  }
  // The predelay's stretch reads serve only where they leave enough frames.
  taps.predelay_far = predelay >= 1.0;
  for (std::size_t ch = 0; ch < 2 && taps.predelay_far; ++ch) {
    // Checked last because it needs the final length. A short predelay does not shorten the
    // stretch; it only makes `room_rest_stretch` read that line frame by frame.
    taps.predelay_far = history_linear_tap(unit.predelay[ch], predelay, taps.predelay[ch]) &&
                        taps.predelay[ch].whole >= nearest;
  }
  return static_cast<std::size_t>(nearest);
}

}  // namespace

void room_reverb_process_block(RoomReverb& unit, float* interleaved, std::size_t frames) noexcept {
  // The angles of a stretch of frames first, then their sines and cosines in
  // the processor's vector form.
  std::array<double, 2 * kRoomStretch> theta;
  std::array<double, 2 * kRoomStretch> sine;
  std::array<double, 2 * kRoomStretch> cosine;
  RoomRestTaps taps;
  const math::MathIsa isa = unit_math_isa();
  for (std::size_t at = 0; at < frames; at += kRoomStretch) {
    const std::size_t count = std::min(kRoomStretch, frames - at);
    bool within_turn = false;
    {
      // The phases' steps, as `room_advance` takes them, once a stretch.
      const double one = unit.values[11] / unit.rate;
      // Evaluated in the same order as in `room_advance`, so that the phases accumulate the same
      // roundings on both routes.
      const double two = 1.317 * unit.values[11] / unit.rate;
      double phase_one = unit.phase_one;
      double phase_two = unit.phase_two;
      // Phases and steps in [0, 1) keep every phase there (the wrap is
      // exact), so every angle within a turn.
      const auto unit_interval = [](double x) { return x >= 0 && x < 1; };
      // A negative or very fast rate fails this test and takes the general sine and cosine.
      within_turn = unit_interval(phase_one) && unit_interval(phase_two) && unit_interval(one) &&
                    unit_interval(two);
      for (std::size_t i = 0; i < count; ++i) {
        theta[i] = kRoomTwoPi * phase_one;
        theta[count + i] = kRoomTwoPi * phase_two;
        phase_one += one;
        if (phase_one >= 1) phase_one -= 1;
        phase_two += two;
        if (phase_two >= 1) phase_two -= 1;
      }
      // The phases are moved over the whole piece here, before any audio, so nothing in the loop
      // below may advance them again.
      unit.phase_one = phase_one;
      unit.phase_two = phase_two;
    }
    const std::span<const double> angles(theta.data(), 2 * count);
    const std::span<double> sines(sine.data(), 2 * count);
    const std::span<double> cosines(cosine.data(), 2 * count);
    // Angles within a turn take the shorter form, with the same bits.
    if (within_turn) {
      math::sincos_in_turn_block(isa, angles, sines, cosines);
    } else {
      math::sincos_block(isa, angles, sines, cosines);
    }
    std::size_t i = 0;
    // Alternates between settled runs and single frames. Each turn consumes at least one frame,
    // and a unit in motion is asked again after every frame, so it returns to long runs as soon as
    // it settles.
    while (i < count) {
      float* x = interleaved + 2 * (at + i);
      double predelay = 0;
      double size = 0;
      const std::size_t rest = room_rest_frames(
          unit, count - i,
          {sine.data() + i, cosine.data() + i, sine.data() + count + i, cosine.data() + count + i},
          predelay, size, taps);
      if (rest == 0) {
        const std::array<float, 2> y =
            room_frame(unit, x[0], x[1], {sine[i], cosine[i], sine[count + i], cosine[count + i]});
        x[0] = y[0];
        x[1] = y[1];
        ++i;
        continue;
      }
      room_rest_stretch(unit, x, rest, predelay, size, taps);
      i += rest;
    }
  }
}

// Empties all sound and restarts the modulation, but keeps the values and the designed gains.
// Positions jump to their targets, as there is nothing left to glide over.
void room_reverb_reset(RoomReverb& unit) noexcept {
  for (auto* group : {unit.predelay.data(), unit.early.data()}) {
    history_line_clear(group[0]);
    history_line_clear(group[1]);
  }
  for (HistoryLine& line : unit.diffuser) history_line_clear(line);
  for (HistoryLine& line : unit.tank) history_line_clear(line);
  unit.phase_one = 0;
  unit.phase_two = 0;
  unit.low_cut_state = {};
  unit.high_cut_state = {};
  unit.damping_state = {};
  room_idle_positions(unit);
  if (unit.acoustic) {
    unit.room.ducker.envelope = 0;
    unit.room.bass_state = {};
    unit.room.treble_state = {};
  }
  // With the countdown at zero the first frame after the reset looks at the decay design, which
  // costs little if its inputs are unchanged.
  unit.countdown = 0;
}

bool room_reverb_is_silent(const RoomReverb& unit) noexcept {
  const auto quiet = [](const auto& lines) {
    // Every push keeps the count of non-zero samples, so no line has to be searched.
    return std::all_of(lines.begin(), lines.end(),
                       [](const HistoryLine& line) { return line.non_zero == 0; });
  };
  const auto zero = [](const auto& states) {
    // Either sign of zero counts as silent, while a NaN state does not.
    return std::all_of(states.begin(), states.end(), [](float s) { return s == 0; });
  };
  if (!quiet(unit.predelay) || !quiet(unit.early) || !quiet(unit.diffuser) || !quiet(unit.tank)) {
    return false;
  }
  if (!zero(unit.low_cut_state) || !zero(unit.high_cut_state) || !zero(unit.damping_state)) {
    return false;
  }
  // The ducker's envelope is not asked, since it only scales the wet signal and produces none of
  // its own.
  return !unit.acoustic || (zero(unit.room.bass_state) && zero(unit.room.treble_state));
}

bool room_reverb_matches_layout(const RoomReverb& unit, const DelayLayout& layout) noexcept {
  // The sizes are compared first, so the loop below does not index past the layout's lines.
  if (layout.lines.size() != kRoomLineCount || layout.sample_rate != unit.rate) return false;
  // The order in which `room_reverb_new` hands out the layout's lines. Only lengths and rate are
  // compared; the values play no part.
  const HistoryLine* lines[kRoomLineCount] = {
      &unit.predelay[0], &unit.predelay[1], &unit.early[0],    &unit.early[1],    &unit.diffuser[0],
      &unit.diffuser[1], &unit.diffuser[2], &unit.diffuser[3], &unit.diffuser[4], &unit.diffuser[5],
      &unit.tank[0],     &unit.tank[1],     &unit.tank[2],     &unit.tank[3],     &unit.tank[4],
      &unit.tank[5],     &unit.tank[6],     &unit.tank[7]};
  for (std::size_t i = 0; i < kRoomLineCount; ++i) {
    if (lines[i]->length != layout.lines[i].frames) return false;
  }
  return true;
}

}  // namespace veltrane::fx
