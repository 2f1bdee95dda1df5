/*
 * Each sample, the phase law advances both oscillators and describes the following one's path as
 * one or two straight segments in a SyncMotion. The source filter cuts those segments where the
 * waveform jumps or kinks, integrates each piece in closed form against the kernel, and adds what
 * earlier samples left over. SyncPhases carries phase and polarity between samples, and
 * SourceFilterState carries the unfinished sums, so the filter needs the motions one per sample
 * and in order. Unpriming it makes the next value start from the waveform at the given start
 * phase.
 */
#include "core/synth/nodes/sync/sync_laws.hpp"

#include <algorithm>
#include <cmath>

#include "core/math/math.hpp"
#include "core/synth/phase/segment_integrals.hpp"

namespace veltrane::synth {
namespace {

constexpr double kSyncTwoPi = 6.283185307179586;
constexpr double kLowestSyncRate = 8000.0;
constexpr double kHighestSyncRate = 1536000.0;
constexpr double kSyncFallbackHz = 440.0;

// The cubic B-spline pieces over one sample, in powers of t.
constexpr Cubics kBSplinePieces{{
    {1.0 / 6.0, -0.5, 0.5, -1.0 / 6.0},
    {2.0 / 3.0, 0.0, -1.0, 0.5},
    {1.0 / 6.0, 0.5, 0.5, -0.5},
    {0.0, 0.0, 0.0, 1.0 / 6.0},
}};

// x modulo 1 into [0, 1); a remainder that rounds up to 1 reads as 0. The
// phases here are mostly within a cycle of [0, 1), where subtracting 1 is
// exact and equals fmod.
double unit_remainder(double x) noexcept {
  if (x >= 0.0 && x < 1.0) return x;
  if (x >= 1.0 && x < 2.0) return x - 1.0;
  double r = std::fmod(x, 1.0);
  // A tiny negative remainder such as -1e-20 becomes exactly 1.0 here, which the last line folds
  // to 0 to keep the range half open.
  if (r < 0.0) r += 1.0;
  return r < 1.0 ? r : 0.0;
}

// Negative frequencies are kept and run the phase backwards. The replacement comes before the
// clamp, so an infinite input reads as 440 and not as the limit.
double sanitize_hz(double hz, double limit) noexcept {
  if (!std::isfinite(hz)) hz = kSyncFallbackHz;
  return std::min(limit, std::max(-limit, hz));
}

// Accepts 0 to 1 with both ends included; NaN, infinite and negative fractions make the caller
// treat the edge as no event.
bool external_fraction_valid(double fraction) noexcept {
  return fraction == 0.0 || (std::isfinite(fraction) && fraction > 0.0 && fraction <= 1.0);
}

// One piece of a segment on which the wave is linear (or, for the sine, one
// sinusoid): its interval and the phase at its midpoint.
struct WavePiece {
  double a = 0.0;
  double b = 0.0;
  double mid = 0.0;
  double phase = 0.0;
};

// The pieces of a segment in time order; returns their count.
std::size_t segment_pieces(const MotionSegment& segment, Waveform waveform, double width,
                           double offset, std::array<WavePiece, 6>& pieces) noexcept {
  // Five breaks cut a segment into at most six pieces, which is the size of the output array.
  std::array<double, 5> breaks{};
  const std::size_t count = sync_wave_breakpoints(segment, waveform, width, offset, breaks);
  // At most five: an insertion sort.
  for (std::size_t i = 1; i < count; ++i) {
    const double time = breaks[i];
    std::size_t j = i;
    for (; j > 0 && breaks[j - 1] > time; --j) breaks[j] = breaks[j - 1];
    breaks[j] = time;
  }
  const double u0 = unit_remainder(segment.start_phase + offset);
  std::size_t n = 0;
  double a = segment.start_time;
  for (std::size_t i = 0; i <= count; ++i) {
    const double b = i < count ? breaks[i] : segment.end_time;
    // Drops empty pieces, which come from equal break times or from a zero-length segment when the
    // event lies at 0 or 1.
    if (a < b) {
      // The phase is taken at the midpoint because a piece's ends may lie right on an edge, where
      // rounding could pick the wrong side of a jump.
      const double mid = (a + b) * 0.5;
      pieces[n++] = {a, b, mid,
                     unit_remainder(u0 + segment.increment * (mid - segment.start_time))};
    }
    a = b;
  }
  return n;
}

// The wave's value and slope per sample at a piece's midpoint.
struct LinearWave {
  double value = 0.0;
  double slope = 0.0;
};

// The slope carries the sign of the increment, so a saw running backwards falls. Sine returns
// zeros because its callers integrate it through separate functions.
LinearWave linear_wave(Waveform waveform, double u, double increment, double width) noexcept {
  switch (waveform) {
    case Waveform::Saw:
      return {2.0 * u - 1.0, 2.0 * increment};
    case Waveform::Pulse:
      return {u < width ? 1.0 : -1.0, 0.0};
    case Waveform::Triangle:
      return {1.0 - 4.0 * std::fabs(u - 0.5), u < 0.5 ? 4.0 * increment : -4.0 * increment};
    case Waveform::Sine:
    default:
      return {};
  }
}

}  // namespace

float sync_sample_rate(double rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0f;
  return static_cast<float>(std::clamp(rate, kLowestSyncRate, kHighestSyncRate));
}

double sync_wrapped_phase(double phase) noexcept {
  if (!std::isfinite(phase)) return 0.0;
  return unit_remainder(phase);
}

SyncMode sync_mode_from_control(float control) noexcept {
  if (std::isnan(control)) return SyncMode::Free;
  // Clamping comes first because converting a negative or too large float to unsigned is
  // undefined. A control of 2.9 gives Reverse, 7 gives Soft.
  const float clamped = std::clamp(control, 0.0f, 255.0f);
  const auto number = static_cast<unsigned>(clamped);
  return static_cast<SyncMode>(std::min(number, 3u));
}

void sync_phases_reset(SyncPhases& phases, double leading, double following) noexcept {
  phase_accumulator_set(phases.leading, sync_wrapped_phase(leading));
  phase_accumulator_set(phases.following, sync_wrapped_phase(following));
  phases.polarity = 1;
}

SyncMotion sync_phase_law_step(SyncPhases& phases, double target, double strength, SyncMode mode,
                               SyncClockEvent event, double leading_hz, double following_hz) {
  target = std::isfinite(target) ? unit_remainder(target) : 0.0;
  if (!std::isfinite(strength)) strength = 1.0;
  const double rate = static_cast<double>(phases.sample_rate);
  const double limit = 0.45 * rate;
  leading_hz = sanitize_hz(leading_hz, limit);
  following_hz = sanitize_hz(following_hz, limit);

  SyncMotion motion;
  // The leading phase moves a whole sample whatever the mode, so its cycle is reported even when
  // nothing syncs.
  const PhaseAdvance leading = phase_accumulator_advance(phases.leading, leading_hz, 1.0);
  motion.cycle = leading.wrapped;
  motion.cycle_fraction = leading.wrapped ? leading.wrap_time : 0.0;
  motion.cycle_direction = leading.direction;
  motion.leading_phase_before = leading.phase_before;
  motion.leading_phase_after = leading.phase_after;

  bool has_event = false;
  double event_time = 0.0;
  switch (event.kind) {
    case SyncClockEvent::Kind::InternalCycle:
      has_event = leading.wrapped;
      event_time = leading.wrap_time;
      break;
    case SyncClockEvent::Kind::ExternalEdge:
      has_event = external_fraction_valid(event.fraction);
      // -0 reads as 0.
      event_time = has_event ? event.fraction + 0.0 : 0.0;
      break;
    case SyncClockEvent::Kind::NoEdge:
      break;
  }
  const double pull = std::clamp(strength, 0.0, 1.0);
  const std::int8_t polarity = phases.polarity;
  // Taken before the mode can change the polarity, since it describes the motion up to the event.
  const double old_increment = following_hz / rate * polarity;
  motion.polarity_before = polarity;

  // Without an effective event the sample is one segment and synced stays false. The polarity is
  // kept, so switching to Free after an odd number of reversals leaves the following phase running
  // backwards.
  if (!has_event || mode == SyncMode::Free || (mode == SyncMode::Soft && pull == 0.0)) {
    const PhaseAdvance following =
        phase_accumulator_advance(phases.following, following_hz * polarity, 1.0);
    motion.following_phase_before = following.phase_before;
    motion.following_phase_after = following.phase_after;
    motion.post_event_phase = following.phase_before;
    motion.polarity_after = polarity;
    motion.segments[0] = {0.0, 1.0, following.phase_before, old_increment};
    motion.segment_count = 1;
    return motion;
  }

  // Advances in two parts around the event. At phase 0.9 and 0.1 cycles per sample, a Hard event
  // at 0.25 with target 0 arrives at 0.925, jumps to 0, and ends the sample at 0.075.
  const PhaseAdvance before =
      phase_accumulator_advance(phases.following, following_hz * polarity, event_time);
  const double h = unit_remainder(before.phase_after);
  double post = h;
  switch (mode) {
    case SyncMode::Hard:
      // Hard also undoes earlier reversals; Soft leaves the polarity alone.
      phases.polarity = 1;
      phase_accumulator_set(phases.following, target);
      post = target;
      break;
    case SyncMode::Reverse:
      // Only the direction flips: the phase is continuous, so post stays equal to h.
      phases.polarity = static_cast<std::int8_t>(-polarity);
      break;
    case SyncMode::Soft:
    default:
      // Full strength stores the target itself, free of the rounding in h plus distance.
      if (pull == 1.0) {
        phase_accumulator_set(phases.following, target);
        post = target;
      } else {
        // The shortest signed circular distance to the target.
        double distance = unit_remainder(target - h);
        if (distance > 0.5) distance -= 1.0;
        double pulled = h + pull * distance;
        if (!std::isfinite(pulled)) pulled = 0.0;
        post = unit_remainder(pulled);
        phase_accumulator_set(phases.following, post);
      }
      break;
  }
  const std::int8_t new_polarity = phases.polarity;
  // Uses the polarity set above and the time left, so both advances together cover one sample.
  const PhaseAdvance after =
      phase_accumulator_advance(phases.following, following_hz * new_polarity, 1.0 - event_time);
  motion.synced = true;
  motion.sync_fraction = event_time;
  motion.phase_at_event = h;
  motion.post_event_phase = post;
  motion.polarity_after = new_polarity;
  motion.following_phase_before = before.phase_before;
  motion.following_phase_after = after.phase_after;
  // The two segments meet at the event time, and the phase jump lies between them. An event at 0
  // or 1 leaves one of them empty, which adds nothing to the integrals.
  motion.segments[0] = {0.0, event_time, before.phase_before, old_increment};
  motion.segments[1] = {event_time, 1.0, post, following_hz / rate * new_polarity};
  motion.segment_count = 2;
  return motion;
}

std::size_t sync_wave_breakpoints(const MotionSegment& segment, Waveform waveform, double width,
                                  double offset, std::array<double, 5>& times) noexcept {
  const double increment = segment.increment;
  // A still phase crosses no edge and would divide by zero below; a sine has no edges.
  if (increment == 0.0 || waveform == Waveform::Sine) return 0;
  const double w = waveform == Waveform::Triangle ? 0.5 : width;
  // The first two values are the cycle boundaries, all a saw needs. The others are the width edge
  // in the previous, current and next cycle; a triangle has its peak at 0.5 instead.
  std::array<double, 5> values{0.0, 1.0, w - 1.0, w, 1.0 + w};
  const std::size_t value_count = waveform == Waveform::Saw ? 2 : 5;
  // The unwrapped line of the phase; with at most 0.45 cycles per sample it
  // stays within (-0.45, 1.45), where these values are every edge.
  const double u0 = unit_remainder(segment.start_phase + offset);
  std::size_t count = 0;
  for (std::size_t i = 0; i < value_count; ++i) {
    // Solves the phase line for the edge: from 0.95 at 0.1 cycles per sample, the value 1 is
    // reached at time 0.5.
    const double t = segment.start_time + (values[i] - u0) / increment;
    if (t > segment.start_time && t < segment.end_time) times[count++] = t;
  }
  return count;
}

double wave_shape_at(const WaveLane& lane, std::uint8_t shape) noexcept {
  // The first offset needs both bit 0 of the flags and a value of 0; otherwise the second applies.
  const bool first = (lane.flags & 1u) != 0 && lane.value == 0.0;
  double x = lane.phase + (first ? lane.phase_offsets[0] : lane.phase_offsets[1]);
  if (!std::isfinite(x)) x = 0.0;
  x = std::fmod(x, 1.0);
  if (x < 0.0) x = x + 1.0;
  if (!(x < 1.0)) x = 0.0;
  switch (shape) {
    case 0:
      return math::sin(x * kSyncTwoPi);
    case 1:
      return 2.0 * x - 1.0;
    case 2:
      // A phase equal to the width is already low, matching the strict comparison in linear_wave.
      return lane.pulse_width > x ? 1.0 : -1.0;
    default:
      // Runs from -1 at phase 0 to 1 at 0.5, and is back at 0 by 0.75.
      return std::fabs(x - 0.5) * -4.0 + 1.0;
  }
}

double naive_wave(Waveform waveform, double phase, double offset, double width) noexcept {
  // Both offsets are the same, so the lane's choice between them has no effect. The cast relies on
  // the Waveform numbers matching the shape numbers.
  const WaveLane lane{width, phase, 0, 0.0, {offset, offset}};
  return wave_shape_at(lane, static_cast<std::uint8_t>(waveform));
}

double sync_filter_width(double width) noexcept {
  if (!std::isfinite(width)) return 0.5;
  return std::clamp(width, 0.05, 0.95);
}

SyncLawParameters clamp_sync_law_parameters(double first, double second, double third) noexcept {
  const auto clamped = [](double value, double low, double high) {
    // Replacing before clamping makes infinity read as 1 rather than as the upper bound.
    return std::clamp(std::isfinite(value) ? value : 1.0, low, high);
  };
  return {clamped(first, 0.0, 4.0), clamped(second, -4.0, 4.0), clamped(third, 0.0, 1.0)};
}

double sync_filter_offset(double offset) noexcept {
  if (!std::isfinite(offset)) return 0.0;
  return unit_remainder(offset);
}

// The two weights add up to 1 at every time, so current plus next is the plain integral of the
// wave over the sample. A constant wave of 1 gives 0.5 and 0.5.
ClassicIntegrals sync_classic_integrals(const SyncMotion& motion, Waveform waveform, double width,
                                        double offset) noexcept {
  ClassicIntegrals sums;
  std::array<WavePiece, 6> pieces{};
  for (std::size_t s = 0; s < motion.segment_count; ++s) {
    const MotionSegment& segment = motion.segments[s];
    const std::size_t count = segment_pieces(segment, waveform, width, offset, pieces);
    for (std::size_t i = 0; i < count; ++i) {
      const WavePiece& p = pieces[i];
      if (waveform == Waveform::Sine) {
        sums.current +=
            linear_sine_segment_integral(p.a, p.b, p.phase, segment.increment, 1.0, -1.0);
        sums.next += linear_sine_segment_integral(p.a, p.b, p.phase, segment.increment, 0.0, 1.0);
        continue;
      }
      // For a weight b + c t over a piece of length L: (c g L^2 / 12 + (b +
      // c B) f) L, with f and g the wave's value and slope at the midpoint B.
      const LinearWave wave = linear_wave(waveform, p.phase, segment.increment, width);
      const double length = p.b - p.a;
      // For a saw from phase 0.2 at 0.1 cycles per sample, the midpoint value is -0.5 and the
      // slope 0.2. This term is then about 0.0167, giving current -0.2667 and next -0.2333.
      const double curvature = wave.slope * length * length / 12.0;
      sums.current += (-1.0 * curvature + (1.0 + -1.0 * p.mid) * wave.value) * length;
      sums.next += (curvature + (0.0 + p.mid) * wave.value) * length;
    }
  }
  return sums;
}

std::array<double, 4> sync_enhanced_moments(const SyncMotion& motion, Waveform waveform,
                                            double width, double offset) noexcept {
  std::array<double, 4> moments{};
  std::array<WavePiece, 6> pieces{};
  for (std::size_t s = 0; s < motion.segment_count; ++s) {
    const MotionSegment& segment = motion.segments[s];
    const std::size_t count = segment_pieces(segment, waveform, width, offset, pieces);
    for (std::size_t i = 0; i < count; ++i) {
      const WavePiece& p = pieces[i];
      std::array<double, 4> piece{};
      if (waveform == Waveform::Sine) {
        piece = cubic_sine_segment_integrals(p.a, p.b, p.phase, segment.increment, kBSplinePieces);
      } else {
        // The wave is linear on the piece: its value at the midpoint and its
        // slope make the weight exact.
        const LinearWave wave = linear_wave(waveform, p.phase, segment.increment, width);
        piece = cubic_linear_segment_integrals(p.a, p.b, wave.value, wave.slope, kBSplinePieces);
      }
      // Segments and pieces simply add up, because together they cover the sample once.
      for (std::size_t j = 0; j < 4; ++j) moments[j] += piece[j];
    }
  }
  return moments;
}

void source_filter_unprime(SourceFilterState& state) noexcept {
  // The old previous value may stay, as it is not read until the filter is primed again. The
  // chosen law is kept too.
  state.classic.primed = false;
  state.enhanced = {};
  state.enhanced_primed = false;
}

double sync_source_filter_value(SourceFilterState& state, Waveform waveform, double width,
                                double offset, double start_phase,
                                const SyncMotion& motion) noexcept {
  if (state.law == SourceFilterLaw::Classic) {
    ClassicSourceFilter& classic = state.classic;
    // An unprimed filter acts as if the wave had been constant before, and a constant k leaves k /
    // 2 for the next sample.
    const double previous =
        classic.primed ? classic.previous : 0.5 * naive_wave(waveform, start_phase, offset, width);
    const ClassicIntegrals integrals = sync_classic_integrals(motion, waveform, width, offset);
    classic.previous = integrals.next;
    classic.primed = true;
    return std::clamp(previous + integrals.current, -1.0, 1.0);
  }
  EnhancedSums& sums = state.enhanced;
  if (!state.enhanced_primed) {
    // The state a constant input leaves.
    const double k = naive_wave(waveform, start_phase, offset, width);
    // The four kernel pieces integrate to 1/24, 11/24, 11/24 and 1/24. Under a constant k the sums
    // therefore settle at 23/24, 12/24 and 1/24 of k, and adding the first moment gives exactly k
    // in theory.
    sums = {0.9583333333333334 * k, 0.5 * k, k / 24.0};
  }
  const std::array<double, 4> m = sync_enhanced_moments(motion, waveform, width, offset);
  // Only the output is clamped; the sums keep their full values so later samples are not
  // distorted.
  const double out = std::clamp(sums.s1 + m[0], -1.0, 1.0);
  // Shifts the sums by one sample, with the right side computed from the old values before the
  // assignment. A sample's last moment thus reaches the output three samples later.
  sums = {sums.s2 + m[1], sums.s3 + m[2], m[3]};
  state.enhanced_primed = true;
  return out;
}

double sync_read_phase(const SyncMotion& motion) noexcept {
  // An event at fraction 0 comes before the read, so a Hard sync to 0.25 there is heard in this
  // sample; a later event shows in the next one.
  const bool at_start = motion.synced && motion.sync_fraction == 0.0;
  return at_start ? motion.post_event_phase : motion.following_phase_before;
}

}  // namespace veltrane::synth
