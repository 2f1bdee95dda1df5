// The hard-sync laws: the phase law that advances a leading and a following
// oscillator in double precision and applies the sync mode at the exact
// fraction of the sample where the event lies, and the two source filters
// that integrate a waveform exactly along the resulting motion against a
// linear (Classic) or cubic (Enhanced) B-spline kernel, so hard jumps come
// out band-limited without oversampling. The sync and multi-wave oscillator
// nodes run on these. Plain state and functions; nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/oscillator/phase_accumulator.hpp"

namespace veltrane::synth {

enum class SyncMode : std::uint8_t { Free = 0, Hard = 1, Reverse = 2, Soft = 3 };

// The node's `sync_filter` law: Classic is the linear B-spline kernel two
// samples wide, Enhanced the cubic one four samples wide (one sample late).
enum class SourceFilterLaw : std::uint8_t { Classic = 0, Enhanced = 1 };

// What clocks the sync this sample.
struct SyncClockEvent {
  enum class Kind : std::uint8_t {
    // The external input is connected and had no rising edge.
    NoEdge,
    // A rising edge on the external input at `fraction`.
    ExternalEdge,
    // The external input is not connected: every leading wrap is an event.
    InternalCycle,
  };
  Kind kind = Kind::InternalCycle;
  double fraction = 0.0;
};

// The following phase along [start_time, end_time] of the sample.
struct MotionSegment {
  double start_time = 0.0;
  double end_time = 1.0;
  double start_phase = 0.0;
  // Signed cycles per sample, polarity included.
  double increment = 0.0;
};

// One sample of the phase law.
struct SyncMotion {
  bool cycle = false;
  double cycle_fraction = 0.0;
  std::int8_t cycle_direction = 1;
  bool synced = false;
  double sync_fraction = 0.0;
  double phase_at_event = 0.0;
  double post_event_phase = 0.0;
  std::int8_t polarity_before = 1;
  std::int8_t polarity_after = 1;
  double leading_phase_before = 0.0;
  double leading_phase_after = 0.0;
  double following_phase_before = 0.0;
  double following_phase_after = 0.0;
  std::array<MotionSegment, 2> segments{};
  // 1 without an event, 2 with one: [0, event] and [event, 1].
  std::uint8_t segment_count = 1;
};

// The two oscillators of a sync pair; both periods equal the sample rate.
struct SyncPhases {
  PhaseAccumulator64 leading{0.0, 0.0, 48000.0};
  PhaseAccumulator64 following{0.0, 0.0, 48000.0};
  float sample_rate = 48000.0f;
  std::int8_t polarity = 1;
};

// The sample rate of a sync node: the graph's rate clamped to [8000,
// 1536000], 48000 when non-finite.
float sync_sample_rate(double rate) noexcept;

// A phase control read as a start phase: modulo 1, negative plus 1,
// non-finite 0, and a remainder that rounds up to 1 read as 0.
double sync_wrapped_phase(double phase) noexcept;

// The mode control: truncated after clamping to [0, 255], then limited to
// Soft; NaN is Free.
SyncMode sync_mode_from_control(float control) noexcept;

// Sets the leading phase to frac(leading) and the following to
// frac(following) exactly, and the polarity to +1.
void sync_phases_reset(SyncPhases& phases, double leading, double following) noexcept;

// One sample: advances both phases by their frequencies (hertz, signed;
// non-finite reads as 440, clamped to ±0.45 of the rate) and applies `mode`
// at the event.
SyncMotion sync_phase_law_step(SyncPhases& phases, double target, double strength, SyncMode mode,
                               SyncClockEvent event, double leading_hz, double following_hz);

// The times strictly inside the segment where the waveform jumps or kinks,
// unsorted; returns their count (at most five).
std::size_t sync_wave_breakpoints(const MotionSegment& segment, Waveform waveform, double width,
                                  double offset, std::array<double, 5>& times) noexcept;

// One lane of the four-lane waveform: its pulse width and phase (cycles),
// and the control record that picks its phase offset.
struct WaveLane {
  double pulse_width = 0.5;
  double phase = 0.0;
  std::uint8_t flags = 0;
  double value = 0.0;
  std::array<double, 2> phase_offsets{};
};

// The naive waveform at the lane's offset phase; shape is the waveform's
// number (sine, saw, pulse, triangle).
double wave_shape_at(const WaveLane& lane, std::uint8_t shape) noexcept;

// The naive waveform at frac(phase + offset).
double naive_wave(Waveform waveform, double phase, double offset, double width) noexcept;

// The source filter's settings for one sample: width non-finite 0.5, then
// clamped to [0.05, 0.95]; offset modulo 1 into [0, 1), non-finite 0.
double sync_filter_width(double width) noexcept;
double sync_filter_offset(double offset) noexcept;

// The three parameters of a phase sync law: each non-finite value reads as 1,
// then the first is clamped to [0, 4], the second to [-4, 4], the third to
// [0, 1].
struct SyncLawParameters {
  double first = 1.0;
  double second = 1.0;
  double third = 1.0;
  friend bool operator==(const SyncLawParameters&, const SyncLawParameters&) = default;
};
SyncLawParameters clamp_sync_law_parameters(double first, double second, double third) noexcept;

// The integrals over the motion of (1 - t) x wave(t), this sample's half of
// the linear kernel, and of t x wave(t), the next sample's.
struct ClassicIntegrals {
  double current = 0.0;
  double next = 0.0;
};
ClassicIntegrals sync_classic_integrals(const SyncMotion& motion, Waveform waveform, double width,
                                        double offset) noexcept;

// The integrals over the motion of the wave times the four cubic B-spline
// pieces.
std::array<double, 4> sync_enhanced_moments(const SyncMotion& motion, Waveform waveform,
                                            double width, double offset) noexcept;

// The Classic filter's memory: the previous sample's motion integrated
// against its half of the kernel (with that sample's width and offset);
// unprimed after construction or a reset.
struct ClassicSourceFilter {
  bool primed = false;
  double previous = 0.0;
};

// The Enhanced filter's three partial sums.
struct EnhancedSums {
  double s1 = 0.0;
  double s2 = 0.0;
  double s3 = 0.0;
};

// The filter of one waveform, as the sync oscillator keeps it.
struct SourceFilterState {
  SourceFilterLaw law = SourceFilterLaw::Classic;
  ClassicSourceFilter classic;
  EnhancedSums enhanced;
  bool enhanced_primed = false;
};

void source_filter_unprime(SourceFilterState& state) noexcept;

// The filtered value of one sample, clamped to [-1, 1]. `start_phase` is the
// following phase of the last reset, which an unprimed filter reads.
double sync_source_filter_value(SourceFilterState& state, Waveform waveform, double width,
                                double offset, double start_phase,
                                const SyncMotion& motion) noexcept;

// The phase the raw output reads: the post-event phase when the sample
// synced at fraction exactly 0, else the following phase before the advance.
double sync_read_phase(const SyncMotion& motion) noexcept;

}  // namespace veltrane::synth
