// The per-voice work of a compiled program: how much of each kind of work one
// voice does per rendered frame. The compiler computes it once per program;
// the engine sums it over voices and checks it against its ceilings. Plain
// values and saturating arithmetic: everything here may run on the audio
// thread.
//
// It lives with the compiler, which produces it, so that the engine above
// can read it without the compiler reaching up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/numeric.hpp"

namespace veltrane::synth {

enum class GraphWorkDimension : std::uint8_t {
  GraphSamples,
  NodeEvaluations,
  CableEvaluations,
  ParameterSlots,
  SvfSteps,
  LadderSteps,
  FmSteps,
  WavetableSteps,
  MomentSteps,
  MomentCandidateLimit,
  MomentComponentLimit,
  AdditiveSteps,
  EnvelopeSteps,
  MorphSteps,
  SampleSteps,
  GrainSteps,
  UnisonSteps,
  SlewSteps,
  NoiseSteps,
};

inline constexpr std::size_t kGraphWorkDimensionCount = 19;

constexpr std::string_view graph_work_dimension_name(GraphWorkDimension dimension) noexcept {
  constexpr std::array<std::string_view, kGraphWorkDimensionCount> kNames{"GraphSamples",
                                                                          "NodeEvaluations",
                                                                          "CableEvaluations",
                                                                          "ParameterSlots",
                                                                          "SvfSteps",
                                                                          "LadderSteps",
                                                                          "FmSteps",
                                                                          "WavetableSteps",
                                                                          "MomentSteps",
                                                                          "MomentCandidateLimit",
                                                                          "MomentComponentLimit",
                                                                          "AdditiveSteps",
                                                                          "EnvelopeSteps",
                                                                          "MorphSteps",
                                                                          "SampleSteps",
                                                                          "GrainSteps",
                                                                          "UnisonSteps",
                                                                          "SlewSteps",
                                                                          "NoiseSteps"};
  return kNames[static_cast<std::size_t>(dimension)];
}

// One counter per dimension, in dimension order.
struct GraphWork {
  std::array<std::uint64_t, kGraphWorkDimensionCount> values{};

  constexpr std::uint64_t& operator[](GraphWorkDimension dimension) noexcept {
    return values[static_cast<std::size_t>(dimension)];
  }
  constexpr std::uint64_t operator[](GraphWorkDimension dimension) const noexcept {
    return values[static_cast<std::size_t>(dimension)];
  }
  // Saturating addition to one counter.
  constexpr void add(GraphWorkDimension dimension, std::uint64_t amount) noexcept {
    (*this)[dimension] = base::saturating_add<std::uint64_t>((*this)[dimension], amount);
  }

  friend constexpr bool operator==(const GraphWork&, const GraphWork&) = default;
};

// Every counter times `count`, each product saturating.
constexpr GraphWork scale_work_budget_saturating(const GraphWork& work,
                                                 std::uint64_t count) noexcept {
  GraphWork scaled;
  for (std::size_t i = 0; i < kGraphWorkDimensionCount; ++i) {
    scaled.values[i] = base::saturating_mul<std::uint64_t>(work.values[i], count);
  }
  return scaled;
}

// One optional ceiling per dimension; an absent one never refuses.
struct GraphWorkLimits {
  std::array<std::optional<std::uint64_t>, kGraphWorkDimensionCount> limits{};
  friend constexpr bool operator==(const GraphWorkLimits&, const GraphWorkLimits&) = default;
};

struct GraphWorkViolation {
  GraphWorkDimension dimension = GraphWorkDimension::GraphSamples;
  std::uint64_t limit = 0;
  std::uint64_t proposed = 0;
  friend constexpr bool operator==(const GraphWorkViolation&, const GraphWorkViolation&) = default;
};

// The first dimension, in order, whose limit is below the proposed work; a
// value equal to its limit passes.
constexpr std::optional<GraphWorkViolation> check_graph_work(const GraphWorkLimits& limits,
                                                             const GraphWork& proposed) noexcept {
  for (std::size_t i = 0; i < kGraphWorkDimensionCount; ++i) {
    if (limits.limits[i] && *limits.limits[i] < proposed.values[i]) {
      return GraphWorkViolation{static_cast<GraphWorkDimension>(i), *limits.limits[i],
                                proposed.values[i]};
    }
  }
  return std::nullopt;
}

// A published work figure: one track's per-voice model, or the engine's
// current work. `known` false means the figure could not be computed.
struct GraphWorkMeter {
  GraphWork values;
  bool known = false;
  friend constexpr bool operator==(const GraphWorkMeter&, const GraphWorkMeter&) = default;
};

// Marks the meter known exactly when `work` is present and then copies it;
// an absent work leaves the values as they were.
constexpr void assign_work_budget_if_some(GraphWorkMeter& meter,
                                          const std::optional<GraphWork>& work) noexcept {
  meter.known = work.has_value();
  if (work) meter.values = *work;
}

// The violation's debug form, as error texts quote it:
// "GraphWorkViolation { dimension: NodeEvaluations, limit: 100, proposed: 120 }".
std::string graph_work_violation_text(const GraphWorkViolation& violation);

}  // namespace veltrane::synth
