/*
 * Holds the engine's small helpers: gain smoothing, bringing settings into range, the text of work
 * errors, and copying graph work into and out of telemetry. A smoother gets its coefficient once
 * and then moves one step per frame. Advancing it over a block repeats that same step, so silent
 * and sounding tracks follow the same curve. Telemetry values travel with a flag that says whether
 * they mean anything.
 */
#include "core/synth/engine/engine/engine.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/base/overloaded.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {

std::string work_error_text(const WorkError& error) {
  return std::visit(
      base::Overloaded{[](const UnmodelledTrack& unmodelled) {
                         return fmt::format("track {} has no immutable graph work model",
                                            unmodelled.track);
                       },
                       [](const GraphWorkViolation& violation) {
                         return "current graph work already exceeds the proposed budget: " +
                                graph_work_violation_text(violation);
                       }},
      error.kind);
}

GainSmoother gain_smoother_new(double value, double time_ms, double sample_rate) noexcept {
  GainSmoother smoother;
  smoother.current = std::isfinite(value) ? value : 0.0;
  smoother.target = smoother.current;
  // The time constant in frames: 15 ms at 48000 gives 720, and so a coefficient of about 0.00139.
  const double t = std::max(sample_rate, 1.0) * std::max(time_ms, 0.0) * 0.001;
  // A zero or negative time makes t 0 and is kept out of the division below. It and non-finite
  // input get coefficient 1, which jumps to the target on the first step.
  if (!std::isfinite(value) || !std::isfinite(time_ms) || !std::isfinite(sample_rate) ||
      !std::isfinite(t) || t <= 0x1p-52) {
    smoother.coefficient = 1.0;
  } else {
    smoother.coefficient = 1.0 - math::exp(-1.0 / t);
  }
  return smoother;
}

double gain_smoother_step(GainSmoother& smoother) noexcept {
  const double c = smoother.coefficient;
  const double t = smoother.target;
  double g = smoother.current;
  if (c == 1.0) {
    g = t;
  } else if (std::isfinite(t - g)) {
    g = g + (t - g) * c;
  } else {
    // Two huge values of opposite sign overflow when subtracted, so each is weighted before they
    // are added.
    g = g * (1.0 - c) + c * t;
  }
  smoother.current = g;
  return g;
}

double gain_smoother_advance_frames(GainSmoother& smoother, std::uint64_t frames) noexcept {
  // Frame by frame, exactly as a sounding source's gain moves: a closed form
  // rounds differently, so the value would depend on where blocks are cut.
  for (std::uint64_t i = 0; i < frames && smoother.current != smoother.target; ++i) {
    gain_smoother_step(smoother);
  }
  return smoother.current;
}

float normalise_engine_gain(float gain, float fallback) noexcept {
  // Infinity takes the fallback too, not the upper limit of 4. NaN has to be caught here because
  // the clamp would pass it through.
  if (!std::isfinite(gain)) return fallback;
  return std::clamp(gain, 0.0f, 4.0f);
}

float normalise_engine_sample_rate(float rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0f;
  return std::round(std::clamp(rate, 8000.0f, 384000.0f));
}

std::uint64_t normalise_voice_cap(std::uint64_t cap) noexcept {
  // Tested before the clamp, which would turn 0 into 8 instead of the default. A cap of 5 does
  // become 8.
  if (cap == 0) return 128;
  return std::clamp<std::uint64_t>(cap, 8, 1024);
}

GraphWorkMeter telemetry_current_work(const EngineTelemetry& telemetry) noexcept {
  GraphWorkMeter meter;
  meter.known = telemetry.current_work_known.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < kGraphWorkDimensionCount; ++i) {
    meter.values.values[i] = telemetry.current_work[i].load(std::memory_order_relaxed);
  }
  return meter;
}

void publish_current_work(EngineTelemetry& telemetry,
                          const std::optional<GraphWork>& work) noexcept {
  telemetry.current_work_known.store(work.has_value(), std::memory_order_relaxed);
  // Without a work figure the old numbers stay stored, so a reader must look at `known` before
  // using them.
  if (!work) return;
  for (std::size_t i = 0; i < kGraphWorkDimensionCount; ++i) {
    telemetry.current_work[i].store(work->values[i], std::memory_order_relaxed);
  }
}

}  // namespace veltrane::synth
