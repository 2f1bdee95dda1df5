// The failure records of the phase reconstruction and of a moment source:
// plain values made where a failure is found, carried up through the node
// step and formatted only for display. Display gives the fixed English
// message; debug gives the record's name and fields. Formatting allocates
// (it is for the control side); the records themselves never do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "core/base/record_fields.hpp"

namespace veltrane::synth {

enum class PhaseReturnStage : std::uint8_t {
  Input,
  Halfband1,
  Halfband2,
  Halfband3,
  Halfband4,
  FinalReturn,
};

struct PhaseReturnFailure {
  PhaseReturnStage stage = PhaseReturnStage::Input;
  std::uint64_t lane = 0;
  friend bool operator==(const PhaseReturnFailure&, const PhaseReturnFailure&) = default;
};

// The part of a moment source that produced a non-finite bound.
struct MomentFailureStage {
  struct Return {
    PhaseReturnFailure failure;
    friend bool operator==(const Return&, const Return&) = default;
  };
  struct Prefilter {
    std::uint64_t interval_index = 0;
    friend bool operator==(const Prefilter&, const Prefilter&) = default;
  };
  struct Output {
    friend bool operator==(const Output&, const Output&) = default;
  };
  std::variant<Return, Prefilter, Output> stage{Output{}};
  friend bool operator==(const MomentFailureStage&, const MomentFailureStage&) = default;
};

// The integration's progress, zeroed at the start of every read.
struct PhaseMixtureWork {
  std::uint32_t candidate_panels = 0;
  std::uint32_t stable_panels = 0;
  std::uint32_t boundary_panels = 0;
  std::uint32_t component_attempts = 0;
  std::uint32_t taylor_preparation_failures = 0;
  std::uint32_t taylor_preflight_refinements = 0;
  std::uint32_t taylor_completion_attempts = 0;
  std::uint32_t taylor_completion_failures = 0;
  std::uint32_t reader_hull_calls = 0;
  std::uint32_t boundary_admitted_panels = 0;
  std::uint64_t zero_components = 0;
  std::uint32_t affine_attempts = 0;
  std::uint32_t affine_component_attempts = 0;
  std::uint32_t affine_admitted_intervals = 0;
  std::uint32_t affine_harmonics = 0;
  std::uint32_t affine_series_terms = 0;
  std::uint32_t reader_affine_attempts = 0;
  std::uint32_t reader_cell_pieces = 0;
  std::uint32_t reader_cell_boundaries = 0;
  std::uint32_t reader_affine_admitted_intervals = 0;
  std::uint32_t reader_polynomial_attempts = 0;
  std::uint32_t reader_polynomial_component_evaluations = 0;
  std::uint32_t reader_polynomial_radius_evaluations = 0;
  std::uint32_t reader_polynomial_admitted_panels = 0;
  std::uint32_t reader_polynomial_fallbacks = 0;
  std::uint32_t derivative_anchor_builds = 0;
  std::uint32_t derivative_anchor_shifts = 0;
  std::uint32_t derivative_anchor_completion_attempts = 0;
  std::uint32_t derivative_anchor_fallbacks = 0;
  std::uint32_t reader_moment_blocks = 0;
  std::uint32_t reader_moment_cells = 0;
  std::uint32_t reader_moment_fallbacks = 0;
  friend bool operator==(const PhaseMixtureWork&, const PhaseMixtureWork&) = default;
};

enum class PhaseMixtureFailure : std::uint8_t {
  InvalidInterval,
  InvalidTrajectory,
  NonfiniteEnclosure,
  WorkBudgetExceeded,
  ComponentBudgetExceeded,
  BoundaryBudgetExceeded,
  DepthLimit,
  PrecisionFloor,
  AccuracyNotMet,
};

struct PhaseMixtureIntegrationError {
  // The dense interval 0..31 at which integration stopped.
  std::uint64_t interval_index = 0;
  // The sub-interval of [0, 1] being integrated then.
  double begin = 0.0;
  double end = 0.0;
  PhaseMixtureWork work;
  PhaseMixtureFailure failure = PhaseMixtureFailure::InvalidInterval;
  friend bool operator==(const PhaseMixtureIntegrationError&,
                         const PhaseMixtureIntegrationError&) = default;
};

struct MomentSourceError {
  struct Integration {
    PhaseMixtureIntegrationError error;
    friend bool operator==(const Integration&, const Integration&) = default;
  };
  struct UnsupportedArithmetic {
    friend bool operator==(const UnsupportedArithmetic&, const UnsupportedArithmetic&) = default;
  };
  // Sample rates in Hz.
  struct LookupRateMismatch {
    double expected = 0.0;
    double actual = 0.0;
    friend bool operator==(const LookupRateMismatch&, const LookupRateMismatch&) = default;
  };
  struct Prefilter {
    std::uint64_t interval_index = 0;
    PhaseMixtureWork work;
    friend bool operator==(const Prefilter&, const Prefilter&) = default;
  };
  struct Return {
    PhaseReturnFailure failure;
    PhaseMixtureWork work;
    friend bool operator==(const Return&, const Return&) = default;
  };
  struct Bounds {
    MomentFailureStage failure;
    PhaseMixtureWork work;
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };
  std::variant<Integration, UnsupportedArithmetic, LookupRateMismatch, Prefilter, Return, Bounds>
      error{UnsupportedArithmetic{}};
  friend bool operator==(const MomentSourceError&, const MomentSourceError&) = default;
};

// The code a wavetable source keeps when its mixture preparation failed.
enum class WavetablePreparationFailure : std::uint8_t {
  InvalidRate,
  UnsupportedArithmetic,
  HarmonicPreparation,
  TaylorPreparation,
  ReaderPreparation,
  NonfiniteBounds,
};

// The names the render fault's causes go by: a phase reading's failure and a
// wavetable source's preparation failure.
using PhaseFailure = MomentSourceError;
using PreparationFailure = WavetablePreparationFailure;

std::string_view phase_return_stage_name(PhaseReturnStage stage) noexcept;
std::string_view phase_mixture_failure_name(PhaseMixtureFailure failure) noexcept;
std::string_view wavetable_preparation_failure_name(WavetablePreparationFailure failure) noexcept;

// Display forms: the fixed messages.
std::string display_text(const PhaseMixtureIntegrationError& error);
std::string display_text(const MomentSourceError& error);

// Debug forms: `Name { field: value, ... }`.
std::string debug_text(const PhaseReturnFailure& failure);
std::string debug_text(const MomentFailureStage& stage);
std::string debug_text(const PhaseMixtureWork& work);
std::string debug_text(const PhaseMixtureIntegrationError& error);
std::string debug_text(const MomentSourceError& error);

// An f64 in plain decimal notation with the fewest digits that read back to
// the same value ("0.25", "48000", "1e-7" as "0.0000001").
std::string plain_decimal(double value);

}  // namespace veltrane::synth

namespace veltrane::base {

// The counters in their stored order: the debug text and the editor bridge's
// counter array list them from here.
template <>
struct RecordFields<synth::PhaseMixtureWork> {
  using W = synth::PhaseMixtureWork;
  static constexpr std::string_view kName = "PhaseMixtureWork";
  static constexpr auto kFields = std::tuple{
      Field{"candidate_panels", &W::candidate_panels},
      Field{"stable_panels", &W::stable_panels},
      Field{"boundary_panels", &W::boundary_panels},
      Field{"component_attempts", &W::component_attempts},
      Field{"taylor_preparation_failures", &W::taylor_preparation_failures},
      Field{"taylor_preflight_refinements", &W::taylor_preflight_refinements},
      Field{"taylor_completion_attempts", &W::taylor_completion_attempts},
      Field{"taylor_completion_failures", &W::taylor_completion_failures},
      Field{"reader_hull_calls", &W::reader_hull_calls},
      Field{"boundary_admitted_panels", &W::boundary_admitted_panels},
      Field{"zero_components", &W::zero_components},
      Field{"affine_attempts", &W::affine_attempts},
      Field{"affine_component_attempts", &W::affine_component_attempts},
      Field{"affine_admitted_intervals", &W::affine_admitted_intervals},
      Field{"affine_harmonics", &W::affine_harmonics},
      Field{"affine_series_terms", &W::affine_series_terms},
      Field{"reader_affine_attempts", &W::reader_affine_attempts},
      Field{"reader_cell_pieces", &W::reader_cell_pieces},
      Field{"reader_cell_boundaries", &W::reader_cell_boundaries},
      Field{"reader_affine_admitted_intervals", &W::reader_affine_admitted_intervals},
      Field{"reader_polynomial_attempts", &W::reader_polynomial_attempts},
      Field{"reader_polynomial_component_evaluations", &W::reader_polynomial_component_evaluations},
      Field{"reader_polynomial_radius_evaluations", &W::reader_polynomial_radius_evaluations},
      Field{"reader_polynomial_admitted_panels", &W::reader_polynomial_admitted_panels},
      Field{"reader_polynomial_fallbacks", &W::reader_polynomial_fallbacks},
      Field{"derivative_anchor_builds", &W::derivative_anchor_builds},
      Field{"derivative_anchor_shifts", &W::derivative_anchor_shifts},
      Field{"derivative_anchor_completion_attempts", &W::derivative_anchor_completion_attempts},
      Field{"derivative_anchor_fallbacks", &W::derivative_anchor_fallbacks},
      Field{"reader_moment_blocks", &W::reader_moment_blocks},
      Field{"reader_moment_cells", &W::reader_moment_cells},
      Field{"reader_moment_fallbacks", &W::reader_moment_fallbacks}};
};

}  // namespace veltrane::base
