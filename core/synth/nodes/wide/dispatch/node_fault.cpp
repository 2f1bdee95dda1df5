/*
 * Builds the fault records of a checked node step and words them: each factory pairs a kind number
 * with the failure it came from, and the text is later chosen from that payload.
 */
#include "core/synth/nodes/wide/dispatch/node_fault.hpp"

#include <fmt/format.h>

namespace veltrane::synth {

NodeFault NodeFault::moment(const MomentSourceError& error) noexcept {
  using E = MomentSourceError;
  // One overload per alternative of the error, as std::visit does not compile with one left
  // uncovered. An integration failure passes its own number through as the kind.
  struct Kind {
    std::uint8_t operator()(const E::Integration& e) const noexcept {
      return static_cast<std::uint8_t>(e.error.failure);
    }
    std::uint8_t operator()(const E::UnsupportedArithmetic&) const noexcept { return 9; }
    std::uint8_t operator()(const E::LookupRateMismatch&) const noexcept { return 10; }
    std::uint8_t operator()(const E::Prefilter&) const noexcept { return 12; }
    std::uint8_t operator()(const E::Return&) const noexcept { return 13; }
    std::uint8_t operator()(const E::Bounds&) const noexcept { return 14; }
  };
  return NodeFault{std::visit(Kind{}, error.error), error};
}

NodeFault NodeFault::preparation(WavetablePreparationFailure failure) noexcept {
  return NodeFault{kNodeFaultPreparation, failure};
}

NodeFault NodeFault::nonfinite_sample(const PhaseMixtureWork& report) noexcept {
  return NodeFault{kNodeFaultNonfiniteSample, NonfiniteSample{report}};
}

std::string node_fault_text(const NodeFault& fault) {
  // The payload decides the text, not `kind`. A success holds std::monostate, matches none of
  // these tests and gives an empty string.
  if (const auto* moment = std::get_if<MomentSourceError>(&fault.payload)) {
    return display_text(*moment);
  }
  if (const auto* failure = std::get_if<WavetablePreparationFailure>(&fault.payload)) {
    return fmt::format("wavetable mixture preparation: {}",
                       wavetable_preparation_failure_name(*failure));
  }
  if (std::holds_alternative<NodeFault::NonfiniteSample>(fault.payload)) {
    return "nonfinite instrument source sample";
  }
  return {};
}

}  // namespace veltrane::synth
