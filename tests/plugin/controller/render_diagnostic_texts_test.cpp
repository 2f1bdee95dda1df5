// What the source-health area says about validated render diagnostics.
#include "app/plugin/controller/render_diagnostic_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::plugin {
namespace {

using synth::PhaseFailure;
using synth::PhaseMixtureFailure;
using synth::SourceFaultCause;

// Wraps a source fault in a record that stopped after 96 of 256 requested frames. These two
// numbers are what the receipt texts below print as "96/256 frames".
synth_host::RenderDiagnosticRecord texts_event(synth::SourceFault source) {
  synth_host::RenderDiagnosticRecord event;
  event.ordinal = 1;
  event.requested = 256;
  event.completed = 96;
  event.fault = synth::RenderFault{96, 0, 1, std::nullopt, source};
  return event;
}

// Sets the cause and leaves the other fields at their defaults. With no node assigned, the receipt
// text starts with "Source" instead of a node number.
synth::SourceFault texts_cause(SourceFaultCause cause) {
  synth::SourceFault source;
  source.cause = cause;
  return source;
}

// For the Phase cause the text depends on the failure nested inside node_fault, so the cause alone
// would not be enough to choose it.
synth::SourceFault texts_phase(PhaseFailure failure) {
  synth::SourceFault source = texts_cause(SourceFaultCause::Phase);
  source.node_fault = synth::NodeFault::moment(failure);
  return source;
}

// Builds the deepest nesting in the table: the mixture failure sits in an integration error, that
// in a phase failure, and that in the node fault of a Phase cause. The text function has to unwrap
// these levels to tell a spent budget from missing precision.
synth::SourceFault texts_integration(PhaseMixtureFailure failure) {
  synth::PhaseMixtureIntegrationError error;
  error.failure = failure;
  return texts_phase({PhaseFailure::Integration{error}});
}

TEST(RenderDiagnosticTexts, EachCauseHasItsShortText) {
  struct Case {
    const char* name;
    synth::SourceFault source;
    std::string_view text;
  };
  // This fault needs a preparation failure in node_fault, where the phase helpers store a moment,
  // so it is built by hand before the table.
  synth::SourceFault preparation = texts_cause(SourceFaultCause::WavetablePreparation);
  preparation.node_fault = synth::NodeFault::preparation(synth::PreparationFailure::InvalidRate);
  // Several causes share one text on purpose. The three budget failures read as a work limit,
  // while the depth limit, precision floor and missed accuracy read as unavailable precision.
  // Other integration failures fall to the general "numerical source failure", as do a rate
  // mismatch, a prefilter failure and a rejected source. A new failure kind needs a row here to
  // fix which group it joins.
  const Case cases[] = {
      {"unsupported arithmetic", texts_phase({PhaseFailure::UnsupportedArithmetic{}}),
       "unsupported arithmetic mode"},
      {"work budget", texts_integration(PhaseMixtureFailure::WorkBudgetExceeded),
       "numerical work limit"},
      {"component budget", texts_integration(PhaseMixtureFailure::ComponentBudgetExceeded),
       "numerical work limit"},
      {"boundary budget", texts_integration(PhaseMixtureFailure::BoundaryBudgetExceeded),
       "numerical work limit"},
      {"depth limit", texts_integration(PhaseMixtureFailure::DepthLimit),
       "requested precision unavailable"},
      {"precision floor", texts_integration(PhaseMixtureFailure::PrecisionFloor),
       "requested precision unavailable"},
      {"accuracy", texts_integration(PhaseMixtureFailure::AccuracyNotMet),
       "requested precision unavailable"},
      {"invalid interval", texts_integration(PhaseMixtureFailure::InvalidInterval),
       "numerical source failure"},
      {"nonfinite enclosure", texts_integration(PhaseMixtureFailure::NonfiniteEnclosure),
       "numerical source failure"},
      {"rate mismatch", texts_phase({PhaseFailure::LookupRateMismatch{48000.0, 44100.0}}),
       "numerical source failure"},
      {"prefilter", texts_phase({PhaseFailure::Prefilter{}}), "numerical source failure"},
      {"source rejected", texts_cause(SourceFaultCause::SourceRejected),
       "numerical source failure"},
      {"source program", texts_cause(SourceFaultCause::SourceProgramCursorCommit),
       "numerical source failure"},
      {"preparation", preparation, "source preparation failed"},
      {"nonfinite sample", texts_cause(SourceFaultCause::NonfiniteSample),
       "nonfinite source output"},
      {"work overflow", texts_cause(SourceFaultCause::WorkOverflow), "work counter overflow"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostic_failure_text(texts_event(c.source)), c.text) << c.name;
  }
}

TEST(RenderDiagnosticTexts, ReceiptNamesTheNodeOrTheSource) {
  synth::SourceFault with_node = texts_cause(SourceFaultCause::WorkOverflow);
  // The cause is the same in both halves of this test, so the node number alone decides how the
  // receipt begins.
  with_node.node = 12;
  EXPECT_EQ(diagnostic_source_receipt_text(texts_event(with_node)), "Node 12 · 96/256 frames");
  EXPECT_EQ(
      diagnostic_source_receipt_text(texts_event(texts_cause(SourceFaultCause::WorkOverflow))),
      "Source · 96/256 frames");
}

TEST(RenderDiagnosticTexts, HeaderAndSectionFollowTheCounters) {
  bridge::RenderDiagnosticSnapshot snapshot;
  // The first pair is the admitted revision and the second the installed one. The header prints
  // the second number of each, in the opposite order: installed 5, then admitted 7.
  snapshot.status = {{2, 7}, {2, 5}, std::nullopt};
  // The flag decides what happens when there is nothing to report. A quiet snapshot is hidden
  // without it and shown with it; a null snapshot is hidden without it and gives the unavailable
  // label with it. So a missing snapshot is accepted input, not an error.
  EXPECT_EQ(render_diagnostics_section_state(&snapshot, false), RenderDiagnosticsSection::hidden);
  EXPECT_EQ(render_diagnostics_section_state(&snapshot, true), RenderDiagnosticsSection::shown);
  EXPECT_EQ(render_diagnostics_section_state(nullptr, true),
            RenderDiagnosticsSection::unavailable_label);
  EXPECT_EQ(render_diagnostics_section_state(nullptr, false), RenderDiagnosticsSection::hidden);
  EXPECT_EQ(render_diagnostics_header_lines(snapshot),
            std::vector<std::string>{"Last host poll · installed session 5 · admitted 7"});

  // The ninth event evicted the first; two receipts were missing; exhausted.
  snapshot.evicted = 1;
  // One evicted event is enough to show the section even though the flag is false.
  EXPECT_EQ(render_diagnostics_section_state(&snapshot, false), RenderDiagnosticsSection::shown);
  // In order: ordinal 0, not active, 2 dropped, exhausted. The dropped count becomes the "Missing
  // render receipts" line.
  snapshot.health = {0, false, 2, true};
  // The order of the lines is part of the check: sessions, missing receipts, evicted events,
  // exhaustion. The earlier check on the quiet snapshot shows that the last three are left out
  // when their counters are zero or false.
  EXPECT_EQ(render_diagnostics_header_lines(snapshot),
            (std::vector<std::string>{
                "Last host poll · installed session 5 · admitted 7", "Missing render receipts: 2",
                "Earlier events outside retained history: 1",
                "Diagnostic identity exhausted; exact current attribution is unavailable."}));

  struct Counter {
    const char* name;
    // A plain function pointer suffices because the lambdas below capture nothing.
    void (*set)(bridge::RenderDiagnosticSnapshot&);
  };
  const Counter counters[] = {
      {"ordinal", [](bridge::RenderDiagnosticSnapshot& s) { s.health.ordinal = 1; }},
      {"active", [](bridge::RenderDiagnosticSnapshot& s) { s.health.active = true; }},
      {"retained", [](bridge::RenderDiagnosticSnapshot& s) { s.retained = 1; }},
      {"dropped", [](bridge::RenderDiagnosticSnapshot& s) { s.health.dropped = 1; }},
      {"exhausted", [](bridge::RenderDiagnosticSnapshot& s) { s.health.exhausted = true; }},
  };
  for (const Counter& counter : counters) {
    // A fresh snapshot per round keeps the counters apart: one field is set and the rest stay at
    // their defaults, so a field dropped from the visibility test fails under its own name.
    bridge::RenderDiagnosticSnapshot quiet;
    counter.set(quiet);
    EXPECT_EQ(render_diagnostics_section_state(&quiet, false), RenderDiagnosticsSection::shown)
        << counter.name;
  }
}

}  // namespace
}  // namespace veltrane::plugin
