/*
 * Turns failure records into text in two forms: a plain English message for display and a `Name {
 * field: value }` form for debugging. Formatting starts at the outermost record and calls the
 * overload for the nested one, so a MomentSourceError holding an integration failure is worded by
 * the integration overload. Variant records go through std::visit with a local visitor.
 * Enumerators are spelled by the three name switches, and doubles pass through plain_decimal,
 * which the debug side wraps to keep a fractional part. The functions share no state.
 */
#include "core/synth/phase/phase_failures.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

namespace veltrane::synth {
namespace {

// Debug prints a float with a fractional part always shown ("48000.0").
std::string debug_decimal(double value) {
  std::string text = plain_decimal(value);
  // The finite test keeps "NaN" and "inf" from gaining a suffix. Fixed notation has no exponent,
  // so looking for a point is enough: "48000" becomes "48000.0", while "0.25" stays as it is.
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string debug_stage(PhaseReturnStage stage) {
  return std::string(phase_return_stage_name(stage));
}

}  // namespace

std::string plain_decimal(double value) {
  // to_chars has its own spelling for a NaN and may show its sign, so the special values return
  // before it; a negative NaN also reads "NaN".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";
  // Fixed notation without a precision is the shortest that reads back.
  std::array<char, 400> buffer{};
  // 400 characters hold any finite double: the largest has 309 digits, and the longest small ones
  // take about 327 with sign, point and leading zeros. The conversion therefore can't run out of
  // room, and result.ec is not consulted.
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the length has to come from result.ptr.
  return std::string(buffer.data(), result.ptr);
}

std::string_view phase_return_stage_name(PhaseReturnStage stage) noexcept {
  switch (stage) {
    case PhaseReturnStage::Input:
      return "Input";
    case PhaseReturnStage::Halfband1:
      return "Halfband1";
    case PhaseReturnStage::Halfband2:
      return "Halfband2";
    case PhaseReturnStage::Halfband3:
      return "Halfband3";
    case PhaseReturnStage::Halfband4:
      return "Halfband4";
    case PhaseReturnStage::FinalReturn:
      return "FinalReturn";
  }
  // Reached by a value outside the enumerators, such as a cast integer, which takes the first
  // enumerator's name. With no default label above, a compiler that warns about unhandled
  // enumerators can still report a newly added stage.
  return "Input";
}

std::string_view phase_mixture_failure_name(PhaseMixtureFailure failure) noexcept {
  switch (failure) {
    case PhaseMixtureFailure::InvalidInterval:
      return "InvalidInterval";
    case PhaseMixtureFailure::InvalidTrajectory:
      return "InvalidTrajectory";
    case PhaseMixtureFailure::NonfiniteEnclosure:
      return "NonfiniteEnclosure";
    case PhaseMixtureFailure::WorkBudgetExceeded:
      return "WorkBudgetExceeded";
    case PhaseMixtureFailure::ComponentBudgetExceeded:
      return "ComponentBudgetExceeded";
    case PhaseMixtureFailure::BoundaryBudgetExceeded:
      return "BoundaryBudgetExceeded";
    case PhaseMixtureFailure::DepthLimit:
      return "DepthLimit";
    case PhaseMixtureFailure::PrecisionFloor:
      return "PrecisionFloor";
    case PhaseMixtureFailure::AccuracyNotMet:
      return "AccuracyNotMet";
  }
  return "InvalidInterval";
}

std::string_view wavetable_preparation_failure_name(WavetablePreparationFailure failure) noexcept {
  switch (failure) {
    case WavetablePreparationFailure::InvalidRate:
      return "InvalidRate";
    case WavetablePreparationFailure::UnsupportedArithmetic:
      return "UnsupportedArithmetic";
    case WavetablePreparationFailure::HarmonicPreparation:
      return "HarmonicPreparation";
    case WavetablePreparationFailure::TaylorPreparation:
      return "TaylorPreparation";
    case WavetablePreparationFailure::ReaderPreparation:
      return "ReaderPreparation";
    case WavetablePreparationFailure::NonfiniteBounds:
      return "NonfiniteBounds";
  }
  return "InvalidRate";
}

std::string display_text(const PhaseMixtureIntegrationError& error) {
  // A depth limit on the second quarter of interval 3 after 12 panels reads "moving wavetable
  // integration DepthLimit at interval 3, [0.25, 0.5] after 12 candidates". Of the work counters
  // just candidate_panels appears; debug_text gives the others.
  return fmt::format("moving wavetable integration {} at interval {}, [{}, {}] after {} candidates",
                     phase_mixture_failure_name(error.failure), error.interval_index,
                     plain_decimal(error.begin), plain_decimal(error.end),
                     error.work.candidate_panels);
}

std::string display_text(const MomentSourceError& error) {
  using E = MomentSourceError;
  // std::visit does not compile when an alternative has no matching overload, so a new failure
  // kind must be worded here and in the debug visitor below.
  struct Visitor {
    std::string operator()(const E::Integration& e) const { return display_text(e.error); }
    std::string operator()(const E::UnsupportedArithmetic&) const {
      return "moment source requires supported IEEE rounding and underflow controls";
    }
    std::string operator()(const E::LookupRateMismatch& e) const {
      return fmt::format("moment source requires lookup rate {} Hz, received {} Hz",
                         plain_decimal(e.expected), plain_decimal(e.actual));
    }
    std::string operator()(const E::Prefilter& e) const {
      return fmt::format("nonfinite moment prefilter output at dense interval {}",
                         e.interval_index);
    }
    std::string operator()(const E::Return& e) const {
      return fmt::format("nonfinite phase return at {}, lane {}",
                         phase_return_stage_name(e.failure.stage), e.failure.lane);
    }
    std::string operator()(const E::Bounds& e) const {
      // The stage is embedded in its debug form, as in "nonfinite moment source bound at Prefilter
      // { interval_index: 7 }". The work carried by Prefilter, Return and Bounds stays out of the
      // display messages.
      return fmt::format("nonfinite moment source bound at {}", debug_text(e.failure));
    }
  };
  return std::visit(Visitor{}, error.error);
}

std::string debug_text(const PhaseReturnFailure& failure) {
  // Doubled braces are fmt's escape for literal ones: stage Halfband2 and lane 5 give
  // "PhaseReturnFailure { stage: Halfband2, lane: 5 }".
  return fmt::format("PhaseReturnFailure {{ stage: {}, lane: {} }}", debug_stage(failure.stage),
                     failure.lane);
}

std::string debug_text(const MomentFailureStage& stage) {
  using S = MomentFailureStage;
  struct Visitor {
    std::string operator()(const S::Return& s) const {
      return fmt::format("Return({})", debug_text(s.failure));
    }
    std::string operator()(const S::Prefilter& s) const {
      return fmt::format("Prefilter {{ interval_index: {} }}", s.interval_index);
    }
    std::string operator()(const S::Output&) const { return "Output"; }
  };
  return std::visit(Visitor{}, stage.stage);
}

std::string debug_text(const PhaseMixtureWork& w) {
  // The name and the counters come from the RecordFields specialisation in the header, so a
  // counter added to the struct appears here once it is also listed in kFields.
  std::string out(base::RecordFields<PhaseMixtureWork>::kName);
  out.append(" { ");
  bool first = true;
  // The lambda is generic because zero_components is 64 bits wide and the other counters 32, which
  // gives their member pointers different types.
  base::for_each_field<PhaseMixtureWork>([&](const auto& field) {
    if (!first) out.append(", ");
    first = false;
    out.append(field.name).append(": ").append(fmt::format("{}", w.*field.member));
  });
  out.append(" }");
  return out;
}

std::string debug_text(const PhaseMixtureIntegrationError& error) {
  // The bounds use debug_decimal, so a panel starting at 0 prints "begin: 0.0" here and plain "0"
  // in the display message.
  return fmt::format(
      "PhaseMixtureIntegrationError {{ interval_index: {}, begin: {}, end: {}, work: {}, failure: "
      "{} }}",
      error.interval_index, debug_decimal(error.begin), debug_decimal(error.end),
      debug_text(error.work), phase_mixture_failure_name(error.failure));
}

std::string debug_text(const MomentSourceError& error) {
  using E = MomentSourceError;
  // Unlike the display visitor, this one prints the work counters too; for Integration they sit
  // inside the nested error.
  struct Visitor {
    std::string operator()(const E::Integration& e) const {
      return fmt::format("Integration({})", debug_text(e.error));
    }
    std::string operator()(const E::UnsupportedArithmetic&) const {
      return "UnsupportedArithmetic";
    }
    std::string operator()(const E::LookupRateMismatch& e) const {
      return fmt::format("LookupRateMismatch {{ expected: {}, actual: {} }}",
                         debug_decimal(e.expected), debug_decimal(e.actual));
    }
    std::string operator()(const E::Prefilter& e) const {
      return fmt::format("Prefilter {{ interval_index: {}, work: {} }}", e.interval_index,
                         debug_text(e.work));
    }
    std::string operator()(const E::Return& e) const {
      return fmt::format("Return {{ failure: {}, work: {} }}", debug_text(e.failure),
                         debug_text(e.work));
    }
    std::string operator()(const E::Bounds& e) const {
      return fmt::format("Bounds {{ failure: {}, work: {} }}", debug_text(e.failure),
                         debug_text(e.work));
    }
  };
  return std::visit(Visitor{}, error.error);
}

}  // namespace veltrane::synth
