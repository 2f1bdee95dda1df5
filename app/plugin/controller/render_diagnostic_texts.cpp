/*
 * Turns a render diagnostics snapshot and its events into display text. The section state is
 * decided from the snapshot's counters and flags, the header lines from its status and health, and
 * each event yields a receipt and a failure text. Causes without a wording of their own fall back
 * to the general numerical failure text.
 */
#include "app/plugin/controller/render_diagnostic_texts.hpp"

#include <fmt/format.h>

#include <variant>

namespace veltrane::plugin {
namespace {

using synth::PhaseMixtureFailure;

constexpr std::string_view kDiagnosticNumericalFailure = "numerical source failure";

std::string_view diagnostic_phase_text(const synth::PhaseFailure& failure) {
  if (std::holds_alternative<synth::PhaseFailure::UnsupportedArithmetic>(failure.error)) {
    return "unsupported arithmetic mode";
  }
  const auto* integration = std::get_if<synth::PhaseFailure::Integration>(&failure.error);
  // The unsupported arithmetic case was handled above, so a failure that is not an integration
  // error gets the general text.
  if (integration == nullptr) return kDiagnosticNumericalFailure;
  switch (integration->error.failure) {
    // Exhausted budgets share one text, while the next group covers integrations that could not
    // reach the requested precision.
    case PhaseMixtureFailure::WorkBudgetExceeded:
    case PhaseMixtureFailure::ComponentBudgetExceeded:
    case PhaseMixtureFailure::BoundaryBudgetExceeded:
      return "numerical work limit";
    case PhaseMixtureFailure::DepthLimit:
    case PhaseMixtureFailure::PrecisionFloor:
    case PhaseMixtureFailure::AccuracyNotMet:
      return "requested precision unavailable";
    default:
      return kDiagnosticNumericalFailure;
  }
}

}  // namespace

RenderDiagnosticsSection render_diagnostics_section_state(
    const bridge::RenderDiagnosticSnapshot* snapshot, bool unavailable) {
  if (snapshot == nullptr) {
    return unavailable ? RenderDiagnosticsSection::unavailable_label
                       : RenderDiagnosticsSection::hidden;
  }
  const auto& health = snapshot->health;
  // A snapshot whose counters are all zero and whose flags are clear stays hidden, unless the last
  // poll failed: that alone shows the section.
  const bool anything = health.ordinal != 0 || health.active || snapshot->retained != 0 ||
                        health.dropped != 0 || health.exhausted || unavailable ||
                        snapshot->evicted != 0;
  return anything ? RenderDiagnosticsSection::shown : RenderDiagnosticsSection::hidden;
}

std::vector<std::string> render_diagnostics_header_lines(
    const bridge::RenderDiagnosticSnapshot& snapshot) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Last host poll · installed session {} · admitted {}",
                              snapshot.status.installed.number,
                              snapshot.status.latest_admitted.number));
  if (snapshot.health.dropped != 0) {
    lines.push_back(fmt::format("Missing render receipts: {}", snapshot.health.dropped));
  }
  if (snapshot.evicted != 0) {
    lines.push_back(fmt::format("Earlier events outside retained history: {}", snapshot.evicted));
  }
  if (snapshot.health.exhausted) lines.emplace_back(kDiagnosticIdentityExhaustedText);
  return lines;
}

std::string diagnostic_source_receipt_text(const synth_host::RenderDiagnosticRecord& event) {
  // Both a missing fault and a fault without a node end in the label "Source". With node 3 and 128
  // of 512 frames completed the text is "Node 3 · 128/512 frames".
  const auto node = event.fault ? event.fault->source.node : std::nullopt;
  const std::string label = node ? fmt::format("Node {}", *node) : std::string("Source");
  return fmt::format("{} · {}/{} frames", label, event.completed, event.requested);
}

std::string_view diagnostic_failure_text(const synth_host::RenderDiagnosticRecord& event) {
  if (!event.fault) return kDiagnosticNumericalFailure;
  const synth::SourceFault& source = event.fault->source;
  switch (source.cause) {
    case synth::SourceFaultCause::Phase: {
      // The cause and the payload are separate fields, so a Phase cause may come without a node
      // fault or with another payload type; both cases take the general text instead of
      // dereferencing null.
      const auto* phase = source.node_fault
                              ? std::get_if<synth::PhaseFailure>(&source.node_fault->payload)
                              : nullptr;
      return phase ? diagnostic_phase_text(*phase) : kDiagnosticNumericalFailure;
    }
    case synth::SourceFaultCause::WavetablePreparation:
      return "source preparation failed";
    case synth::SourceFaultCause::NonfiniteSample:
      return "nonfinite source output";
    case synth::SourceFaultCause::WorkOverflow:
      return "work counter overflow";
    default:
      return kDiagnosticNumericalFailure;
  }
}

}  // namespace veltrane::plugin
