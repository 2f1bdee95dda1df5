/*
 * Turns one control sample per output sample into one sample of a phase-driven sine. Each read
 * pushes sanitised controls into a 20-record window, interpolates phase, offset and level at 32
 * points between records 9 and 10, reads the sine there, scales it by level and decimates the 32
 * values to one. The newest control, record 19, is thus nine or more samples ahead of the interval
 * being rendered. A plan must be prepared first and then read in sample order, because the window,
 * its phase accumulator and the decimator state carry over between reads.
 */
#include "core/synth/phase/phase_source_plan.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/synth/phase/unit_phase_advance.hpp"

namespace veltrane::synth {
namespace {

constexpr double kOffsetTwoPi = 6.283185307179586;

double wrap_cycles(double x) noexcept {
  // fmod keeps the sign of x, so a negative remainder is lifted by one cycle: -0.25 becomes 0.75.
  // A remainder such as -1e-20 rounds to exactly 1.0.
  double wrapped = std::fmod(x, 1.0);
  if (wrapped < 0.0) wrapped += 1.0;
  return wrapped;
}

// Sanitises the record's controls and appends it; `frequency` is already
// clamped and `increment` computed.
double push_record(PhaseControlWindow& window, double frequency, double increment,
                   double phase_offset, double level, double position) noexcept {
  PhaseControlRecord record;
  record.frequency = frequency;
  record.increment = increment;
  record.phase = advance_wrapped_unit_phase(window.phase, increment);
  // The finite test comes first because clamp passes NaN through. An infinite value takes the
  // fallback too, not the nearest bound.
  record.phase_offset =
      std::isfinite(phase_offset) ? std::clamp(phase_offset, -64000000.0, 64000000.0) : 0.0;
  record.level = std::isfinite(level) ? std::clamp(level, 0.0, 4.0) : 1.0;
  record.position = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
  if (window.primed) {
    std::move(window.records.begin() + 1, window.records.end(), window.records.begin());
    window.records.back() = record;
  } else {
    // The window starts as if the frequency had always been constant.
    for (std::size_t k = 0; k < kControlWindowRecords; ++k) {
      window.records[k] = record;
      // Record 19 keeps the current phase and older ones step back from it: with phase 0 and
      // increment 0.01, record 0 gets -0.19, wrapped to 0.81.
      window.records[k].phase = wrap_cycles(record.phase - static_cast<double>(19 - k) * increment);
    }
    window.primed = true;
  }
  return increment;
}

double read_window(ReconstructedPhaseSourcePlan& plan, double increment) noexcept {
  const PhaseControlWindow& window = plan.window;
  // A single differing increment among the 20 records selects the unwrapped path below.
  const bool uniform =
      std::all_of(window.records.begin(), window.records.end(),
                  [&](const PhaseControlRecord& r) { return r.increment == increment; });
  std::array<double, 60> nodes;
  if (uniform) {
    // Wrapped phases suffice here, since the kernel builds the ramp from node 9 and the increment
    // alone.
    for (std::size_t k = 0; k < kControlWindowRecords; ++k) nodes[k * 3] = window.records[k].phase;
  } else {
    const auto unwrapped = unwrap_window_phases(window);
    for (std::size_t k = 0; k < kControlWindowRecords; ++k) nodes[k * 3] = unwrapped[k];
  }
  for (std::size_t k = 0; k < kControlWindowRecords; ++k) {
    nodes[k * 3 + 1] = window.records[k].phase_offset;
    nodes[k * 3 + 2] = window.records[k].level;
  }
  const PhaseReconstructionTables& tables = *plan.tables;
  std::array<double, 96> channels;
  cardinal_interpolate_block(tables.interpolation, nodes, uniform, increment, channels);
  std::array<double, 32> phases;
  // The offset is in radians and the table reads cycles, so an offset of pi adds half a cycle. The
  // sum needs no wrapping because the table is periodic.
  for (std::size_t k = 0; k < 32; ++k) phases[k] = channels[k] + channels[32 + k] / kOffsetTwoPi;
  std::array<double, 32> values;
  periodic_cubic_table_block(tables.sine, phases, values);
  // Level is applied at the 32-point rate, so its modulation passes through the decimator as well.
  for (std::size_t k = 0; k < 32; ++k) values[k] = values[k] * channels[64 + k];
  return decimate_block(*plan.decimator.state, plan.decimator.tables->decimator, values);
}

float clamp_plan_rate(float rate) noexcept {
  // The bounds keep the rate positive and finite, which the band clamp and the division in the
  // push functions depend on.
  if (!std::isfinite(rate)) return 48000.0f;
  return std::clamp(rate, 8000.0f, 1536000.0f);
}

}  // namespace

double wrap_start_phase(double start) noexcept {
  if (!std::isfinite(start)) return 0.0;
  // A tiny negative start rounds up to 1, which the accumulator never holds.
  const double wrapped = wrap_cycles(start);
  return wrapped < 1.0 ? wrapped : 0.0;
}

ReconstructionDecimatorState new_reconstruction_decimator_state(std::uint64_t representation,
                                                                PhaseTablesRef tables) {
  ReconstructionDecimatorState decimator;
  decimator.representation = representation;
  decimator.tables = std::move(tables);
  // Allocated here so that reads need not allocate; they dereference this pointer unchecked.
  decimator.state = std::make_unique<DecimatorState>();
  return decimator;
}

ReconstructedPhaseSourcePlan prepare_phase_reconstruction_plan(float sample_rate,
                                                               double start_phase,
                                                               std::uint64_t representation,
                                                               PhaseTablesRef tables) {
  ReconstructedPhaseSourcePlan plan;
  plan.sample_rate = clamp_plan_rate(sample_rate);
  // The clone must be taken before the tables are moved into the plan below.
  plan.decimator = new_reconstruction_decimator_state(representation, tables.clone());
  plan.representation = representation;
  plan.tables = std::move(tables);
  plan.window = PhaseControlWindow{};
  plan.window.phase = wrap_start_phase(start_phase);
  return plan;
}

double push_phase_control_sample(PhaseControlWindow& window, float sample_rate,
                                 const PhaseControlSample& sample) noexcept {
  // The rate must be positive, or the clamp bounds would be reversed. At 48000 Hz the band is
  // 21600 Hz, so an increment stays within about 0.45 cycles either way; negative frequencies run
  // the phase backwards.
  const float band = 0.45f * sample_rate;
  float frequency = std::isfinite(sample.frequency) ? sample.frequency : 440.0f;
  frequency = std::clamp(frequency, -band, band);
  const double hz = static_cast<double>(frequency);
  return push_record(window, hz, hz / static_cast<double>(sample_rate), sample.phase_offset,
                     static_cast<double>(sample.level), static_cast<double>(sample.position));
}

double push_phase_control_sample_wide(PhaseControlWindow& window, float sample_rate,
                                      const PhaseControlSampleWide& sample) noexcept {
  const double rate = static_cast<double>(sample_rate);
  // Computed in double, so the limit can differ by rounding from the float version above.
  const double band = 0.45 * rate;
  double frequency = std::isfinite(sample.frequency) ? sample.frequency : 440.0;
  frequency = std::clamp(frequency, -band, band);
  return push_record(window, frequency, frequency / rate, sample.phase_offset, sample.level,
                     sample.position);
}

std::array<double, kControlWindowRecords> unwrap_window_phases(
    const PhaseControlWindow& window) noexcept {
  std::array<double, kControlWindowRecords> p;
  // Stored phases wrap, and a jump from 0.9 to 0.1 would distort the interpolation. Starting from
  // record 9, the sums rebuild a continuous curve: phase 0.9 with increment 0.2 puts node 10 at
  // 1.1. A record's increment leads from its own phase to the next record's.
  p[9] = window.records[9].phase;
  for (std::size_t k = 9; k-- > 0;) p[k] = p[k + 1] - window.records[k].increment;
  for (std::size_t k = 10; k < kControlWindowRecords; ++k) {
    p[k] = p[k - 1] + window.records[k - 1].increment;
  }
  return p;
}

double read_reconstructed_phase_sample(ReconstructedPhaseSourcePlan& plan,
                                       const PhaseControlSample& sample) noexcept {
  const double increment = push_phase_control_sample(plan.window, plan.sample_rate, sample);
  return read_window(plan, increment);
}

double read_reconstructed_phase_sample_wide(ReconstructedPhaseSourcePlan& plan,
                                            const PhaseControlSampleWide& sample) noexcept {
  const double increment = push_phase_control_sample_wide(plan.window, plan.sample_rate, sample);
  return read_window(plan, increment);
}

void reset_phase_reconstruction_plan(ReconstructedPhaseSourcePlan& plan,
                                     double start_phase) noexcept {
  plan.window = PhaseControlWindow{};
  plan.window.phase = wrap_start_phase(start_phase);
  // Rate, tables and representation stay; only the signal history is cleared.
  if (plan.decimator.state) *plan.decimator.state = DecimatorState{};
}

void copy_phase_reconstruction_plan(ReconstructedPhaseSourcePlan& to,
                                    const ReconstructedPhaseSourcePlan& from) {
  // Tables and representation are neither compared nor copied, so the caller must pair plans that
  // were prepared alike.
  base::ensure(to.sample_rate == from.sample_rate && to.decimator.state && from.decimator.state,
               "internal error: entered unreachable code: checkpoint program binds "
               "reconstructed phase source");
  // The decimator state is copied by value, so the two plans can then run on independently.
  to.window = from.window;
  *to.decimator.state = *from.decimator.state;
}

}  // namespace veltrane::synth
