// The result of one checked node step: success, or why the node could not
// give a sample. Only a Moment20 wavetable source fails this way; the record
// carries its failure unchanged so that the render fault can show it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/render_work.hpp"

namespace veltrane::synth {

inline constexpr std::uint8_t kNodeFaultSuccess = 20;
inline constexpr std::uint8_t kNodeFaultPreparation = 15;
inline constexpr std::uint8_t kNodeFaultNonfiniteSample = 16;

// The statistics record of the staged block render, handed down to the
// sources that count into it.
using CheckedSourceContext = RenderWork;

// Kinds 0 to 8: the integration failed (the kind is its failure's number);
// 9 unsupported arithmetic; 10 lookup rate mismatch; 12 prefilter; 13 phase
// return; 14 bounds; 15 the source's preparation failed; 16 the rendered
// sample is not finite; 20 success.
struct NodeFault {
  struct NonfiniteSample {
    // The counters of the render that gave the sample.
    PhaseMixtureWork report;
    friend bool operator==(const NonfiniteSample&, const NonfiniteSample&) = default;
  };
  using Payload =
      std::variant<std::monostate, MomentSourceError, WavetablePreparationFailure, NonfiniteSample>;

  std::uint8_t kind = kNodeFaultSuccess;
  Payload payload;

  bool succeeded() const noexcept { return kind == kNodeFaultSuccess; }
  static NodeFault moment(const MomentSourceError& error) noexcept;
  static NodeFault preparation(WavetablePreparationFailure failure) noexcept;
  static NodeFault nonfinite_sample(const PhaseMixtureWork& report) noexcept;
  friend bool operator==(const NodeFault&, const NodeFault&) = default;
};

// The fault's message: a moment source's own text, "wavetable mixture
// preparation: " and the code's name, or "nonfinite instrument source
// sample"; empty for success.
std::string node_fault_text(const NodeFault& fault);

}  // namespace veltrane::synth
