/*
 * Maps render faults to text along two paths. A failed node step is first reduced to a cause, and
 * a cause has a fixed sentence; a complete fault record prefers the more exact text of its node
 * fault and falls back to that sentence.
 */
#include "core/synth/instruments/source/staged_block_render.hpp"

namespace veltrane::synth {

std::string_view source_fault_text(SourceFaultCause cause) noexcept {
  // The switch has no default, so a compiler that checks enum coverage can point out a cause added
  // without a text. The views refer to string literals and stay valid for the whole run.
  switch (cause) {
    case SourceFaultCause::NonfiniteSample:
      return "nonfinite instrument source sample";
    case SourceFaultCause::WorkOverflow:
      return "instrument render work counter overflow";
    case SourceFaultCause::SourceRejected:
      return "instrument source rejected the frame";
    case SourceFaultCause::SourceProgramEventCapacity:
      return "source program event block exceeds the shared callback budget";
    case SourceFaultCause::SourceProgramExternalCommand:
      return "legacy input attempted to mutate a track reserved by source programs";
    case SourceFaultCause::SourceProgramCursorCommit:
      return "source program cursor rejected its applied prefix";
    case SourceFaultCause::Phase:
      return "moment source phase reconstruction failed";
    case SourceFaultCause::WavetablePreparation:
      return "wavetable mixture preparation failed";
  }
  // Reached just for a value outside the enumerators, which then reads like SourceRejected.
  return "instrument source rejected the frame";
}

SourceFaultCause source_fault_cause(const NodeFault& fault) noexcept {
  if (fault.kind == kNodeFaultPreparation) return SourceFaultCause::WavetablePreparation;
  if (fault.kind == kNodeFaultNonfiniteSample) return SourceFaultCause::NonfiniteSample;
  // Any kind other than the two tested above ends up as Phase, so a new node fault kind shows as a
  // phase failure until it gets its own test.
  return SourceFaultCause::Phase;
}

std::string source_fault_message(const SourceFault& fault) {
  if (fault.node_fault && !fault.node_fault->succeeded()) {
    std::string text = node_fault_text(*fault.node_fault);
    // An empty node text is not shown; the cause's sentence is used instead, so the message is
    // never blank.
    if (!text.empty()) return text;
  }
  return std::string(source_fault_text(fault.cause));
}

}  // namespace veltrane::synth
