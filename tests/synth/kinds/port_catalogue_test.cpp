/*
 * Checks the catalogue that lists the input and output ports of each node kind, with their names,
 * signal kinds, unwired behaviour and texts. A list is looked up either from a full node kind or
 * from its tag and one primary byte, which for some kinds is a lane count that sets the length of
 * the list. Order is part of what is checked, because ports are addressed by position and an input
 * can name another input's position as its fallback. Some tests compare against tables written out
 * here, while one sweep applies general rules to every tag and every byte value. An unknown tag or
 * an unusable count shows up as an empty list.
 */
#include "core/synth/kinds/port_catalogue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::synth {
namespace {

using NK = NodeKind;

// Copies the names into owned strings so that a whole list can be compared at once, order and
// length included, and a mismatch prints both lists.
std::vector<std::string> names_of(std::span<const PortDescriptor> ports) {
  std::vector<std::string> names;
  for (const auto& port : ports) names.emplace_back(port.name);
  return names;
}

// Kinds whose lists do not depend on a count, with the list lengths and the
// first and last names as the catalogue gives them.
TEST(PortCatalogueTest, FixedListsHaveTheirLengthsAndEnds) {
  // For a kind without inputs the two input names are left empty and are not compared.
  struct Case {
    NodeKind kind;
    std::size_t inputs;
    std::string_view first_input, last_input;
    std::size_t outputs;
    std::string_view first_output, last_output;
  };
  const Case cases[] = {
      {{NK::Performance{}}, 0, "", "", 8, "frequency", "timbre"},
      {{NK::Oscillator{Waveform::Saw}}, 4, "frequency", "pulse_width", 1, "audio", "audio"},
      {{NK::SyncOscillator{Waveform::Sine}}, 12, "frequency", "reset", 9, "audio", "polarity"},
      {{NK::MultiWaveOscillator{}}, 12, "frequency", "reset", 11, "sine", "polarity"},
      {{NK::Wavefolder{}}, 6, "input", "reset", 4, "output", "polarity"},
      {{NK::CombResonator{40, CombMode::Feedback}},
       9,
       "audio",
       "reset",
       10,
       "audio",
       "tuning_frequency"},
      {{NK::FmOperator{}}, 4, "frequency", "phase_modulation", 1, "audio", "audio"},
      {{NK::Additive{8}}, 5, "frequency", "envelope_gate", 1, "audio", "audio"},
      {{NK::Wavetable{0}}, 5, "frequency", "position_offset", 1, "audio", "audio"},
      {{NK::Lfo{LfoShape::Sine}}, 0, "", "", 1, "modulation", "modulation"},
      {{NK::Envelope{}}, 1, "gate", "gate", 1, "envelope", "envelope"},
      {{NK::Filter{FilterMode::Bandpass}}, 3, "audio", "resonance_offset", 1, "audio", "audio"},
      {{NK::StateVariableFilter{}},
       4,
       "audio",
       "input_gain_offset",
       7,
       "mixed",
       "normalized_bandpass"},
      {{NK::LadderFilter{LadderMode::Highpass}},
       4,
       "audio",
       "drive_offset",
       8,
       "audio",
       "bandpass_24"},
      {{NK::FilterBank{}}, 18, "audio", "highpass_level_offset", 15, "audio", "highpass"},
      {{NK::Mixer{}}, 4, "input_1", "input_4", 1, "value", "value"},
      {{NK::Vca{}}, 2, "audio", "control", 1, "audio", "audio"},
      {{NK::Math{MathOperation::Clamp}}, 2, "a", "b", 1, "value", "value"},
      {{NK::Noise{}}, 0, "", "", 1, "audio", "audio"},
      {{NK::ColoredNoise{4}}, 6, "reset", "amplitude", 3, "audio", "white"},
      {{NK::PhysicalNoise{4}}, 6, "reset", "amplitude", 3, "audio", "white"},
      {{NK::SampleHold{}}, 2, "value", "trigger", 1, "value", "value"},
      {{NK::Slew{SlewMode::Linear}}, 6, "target", "fall_offset", 5, "value", "moving"},
      {{NK::StepSequencer{}}, 2, "clock", "enable", 2, "pitch", "gate"},
      {{NK::MusicalClock{}}, 0, "", "", 6, "phase", "playing"},
      {{NK::UnitDelay{}}, 1, "value", "value", 1, "value", "value"},
      {{NK::Constant{}}, 0, "", "", 1, "value", "value"},
      {{NK::Output{}}, 2, "left", "right", 2, "left", "right"},
      {{NK::ContourEnvelope{}}, 1, "gate", "gate", 1, "envelope", "envelope"},
      {{NK::FunctionGenerator{3, FunctionGeneratorMode::Gated}},
       5,
       "gate",
       "time_scale_offset",
       9,
       "value",
       "blocked_loop"},
      {{NK::SpectralMorph{16, 0, SpectralInterpolation::Polar}},
       6,
       "frequency",
       "morph_position",
       1,
       "audio",
       "audio"},
      {{NK::SamplePlayer{0}}, 10, "frequency", "freeze", 4, "left", "finished"},
      {{NK::Granular{0, 8}}, 12, "frequency", "gain", 5, "left", "position"},
  };
  for (const auto& c : cases) {
    // All rows share the expectations below, so the trace is what tells which kind failed.
    SCOPED_TRACE(node_kind_tag_name(c.kind.tag()));
    const auto inputs = node_input_ports(c.kind);
    const auto outputs = node_output_ports(c.kind);
    // The sizes are asserted because front() and back() are undefined on an empty span.
    ASSERT_EQ(inputs.size(), c.inputs);
    ASSERT_EQ(outputs.size(), c.outputs);
    // Some kinds, such as Noise and Constant, have no inputs. The outputs need no such test, since
    // every row expects at least one.
    if (c.inputs > 0) {
      EXPECT_EQ(inputs.front().name, c.first_input);
      EXPECT_EQ(inputs.back().name, c.last_input);
    }
    EXPECT_EQ(outputs.front().name, c.first_output);
    EXPECT_EQ(outputs.back().name, c.last_output);
  }
}

// Every list of every kind, counts swept over their whole byte range.
TEST(PortCatalogueTest, ListInvariantsHoldForEveryKindAndPrimaryValue) {
  // Also visits primary values that are no valid count. Their lists may be empty, and then the
  // loops over ports simply have nothing to check.
  for (std::size_t kind = 0; kind < kNodeKindCount; ++kind) {
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and never end the
    // loop.
    for (int primary = 0; primary < 256; ++primary) {
      const auto tag = static_cast<NodeKindTag>(kind);
      SCOPED_TRACE(fmt::format("{} primary {}", node_kind_tag_name(tag), primary));
      const auto inputs = node_input_ports(tag, static_cast<std::uint8_t>(primary));
      const auto outputs = node_output_ports(tag, static_cast<std::uint8_t>(primary));
      // The longest list counted in these tests is the outputs of a SampleHoldBank with 32 lanes,
      // 4 * 32 + 2 = 130 ports, so the limit cannot go below that.
      ASSERT_LE(inputs.size(), kMaxPortsPerList);
      ASSERT_LE(outputs.size(), kMaxPortsPerList);
      for (const auto ports : {inputs, outputs}) {
        // The set starts afresh for each list, because a name must be unique only within its list.
        // A filter, for example, has "audio" both as an input and as an output.
        std::set<std::string_view> seen;
        for (const auto& port : ports) {
          EXPECT_TRUE(seen.insert(port.name).second) << "duplicate " << port.name;
          EXPECT_FALSE(port.name.empty());
        }
      }
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        // An input may only fall back to one that comes before it. Resolving the inputs in order
        // therefore always finds the value ready, and neither a self-reference nor a cycle can
        // arise.
        if (inputs[i].unwired == PortFallback::Input) {
          EXPECT_LT(inputs[i].fallback_input, i);
        } else {
          // Position 0 is also a real target, as for the right input of Output, so the number
          // alone does not show whether a fallback input is in use; unwired has to be looked at
          // first.
          EXPECT_EQ(inputs[i].fallback_input, 0);
        }
        // An input's text starts with what it reads when unwired.
        EXPECT_TRUE(inputs[i].text.empty() || inputs[i].unwired != PortFallback::NoteGate ||
                    inputs[i].text.substr(0, 9) == "note gate")
            << inputs[i].name;
      }
      // Outputs share the descriptor type with inputs but have nothing to fall back to, so these
      // two fields hold their neutral values.
      for (const auto& port : outputs) {
        EXPECT_EQ(port.unwired, PortFallback::Zero);
        EXPECT_EQ(port.fallback_input, 0);
      }
    }
  }
}

// The tables in this test file name 33 kinds with fixed lists and 5 with lanes. Counted from 0
// that makes 38 the first number past them, and 255 is the largest the byte can hold. Both must
// give empty spans.
TEST(PortCatalogueTest, UnknownKindNumberHasNoPorts) {
  EXPECT_TRUE(node_input_ports(static_cast<NodeKindTag>(38), 0).empty());
  EXPECT_TRUE(node_output_ports(static_cast<NodeKindTag>(255), 1).empty());
}

// The lane lists, built here from the per-lane patterns and compared with
// the catalogue at 1, at the largest count, and out of range.
struct LaneCase {
  NodeKindTag kind;
  // The largest count that still gives a list; one more makes the lane lists empty.
  std::uint8_t max_count;
  // Ports that appear once, ahead of all lanes. Their number is the position at which lane 1
  // begins.
  std::vector<std::string_view> input_head;
  std::vector<std::string_view> input_lane;  // "{}" stands for the lane number
  std::vector<std::string_view> output_head;
  std::vector<std::string_view> output_lane;
};

// Puts the head first and then each lane as a block, so all ports of lane 1 come before any of
// lane 2. For SampleHoldBank with 2 lanes the inputs run clock, reset, enable, signal01, clock01,
// reset01, signal02, clock02, reset02. A count of 0 yields the head alone.
std::vector<std::string> expected_names(const std::vector<std::string_view>& head,
                                        const std::vector<std::string_view>& lane, int count) {
  std::vector<std::string> names(head.begin(), head.end());
  for (int k = 1; k <= count; ++k) {
    for (const auto pattern : lane) {
      // The inner call pads the lane number to two digits, 7 becoming "07". The pattern is a
      // run-time value, so it needs fmt::runtime to pass the library's compile-time check of
      // format strings.
      names.push_back(fmt::format(fmt::runtime(pattern), fmt::format("{:02}", k)));
    }
  }
  return names;
}

// Compares complete name lists near both ends of the valid counts and then looks just outside
// them. The counts in between are covered by size alone in CountFormulas.
TEST(PortCatalogueTest, CountDependentListsAtTheirLimits) {
  const LaneCase cases[] = {
      {NodeKindTag::Unison,
       16,
       {"frequency", "transpose", "linear_fm", "pulse_width", "detune_offset", "spread_offset"},
       {},
       {"left", "right"},
       {"oscillator{}"}},
      {NodeKindTag::SampleHoldBank,
       32,
       {"clock", "reset", "enable"},
       {"signal{}", "clock{}", "reset{}"},
       {"any_sampled", "any_tracking"},
       {"raw{}", "value{}", "sampled{}", "tracking{}"}},
      {NodeKindTag::TriggerDelay,
       32,
       {"reset", "enable"},
       {"trigger{}", "delay_offset{}", "width_offset{}"},
       {"any_busy", "any_event"},
       {"gate{}", "event{}", "busy{}"}},
      {NodeKindTag::SequentialSwitch,
       16,
       {"clock", "reset", "enable", "address"},
       {"input{}"},
       {"value", "index", "changed", "wrapped"},
       {"stage{}"}},
      {NodeKindTag::ControlSequencer,
       32,
       {"clock", "reset", "enable", "address", "rate_offset", "start", "stop"},
       {"trigger{}"},
       {"row1", "row2", "row3", "index", "gate", "entered", "wrapped", "stopped", "phase", "ended"},
       {"stage{}"}},
  };
  for (const auto& c : cases) {
    // The braces around max_count turn it into an int, since a braced list in a range-for needs
    // all its elements to have one type.
    for (const int count : {1, 2, int{c.max_count} - 1, int{c.max_count}}) {
      SCOPED_TRACE(fmt::format("{} count {}", node_kind_tag_name(c.kind), count));
      const auto n = static_cast<std::uint8_t>(count);
      const bool unison = c.kind == NodeKindTag::Unison;
      // The inputs of Unison are its six head ports whatever the count, so no lanes are expected
      // for them.
      EXPECT_EQ(names_of(node_input_ports(c.kind, n)),
                expected_names(c.input_head, c.input_lane, unison ? 0 : count));
      EXPECT_EQ(names_of(node_output_ports(c.kind, n)),
                expected_names(c.output_head, c.output_lane, count));
    }
    // Zero, one past the maximum and the top of the byte range. A bad count removes the head ports
    // too: TriggerDelay with 33 lanes has no inputs at all, not even reset and enable.
    for (const int count : {0, c.max_count + 1, 255}) {
      SCOPED_TRACE(fmt::format("{} count {}", node_kind_tag_name(c.kind), count));
      const auto n = static_cast<std::uint8_t>(count);
      // The unison's inputs do not depend on its count.
      EXPECT_EQ(node_input_ports(c.kind, n).size(), c.kind == NodeKindTag::Unison ? 6u : 0u);
      EXPECT_TRUE(node_output_ports(c.kind, n).empty());
    }
  }
}

// Checks the length of the lists for every valid count as lanes times ports per lane plus the
// head. SampleHoldBank with 32 lanes has 3 * 32 + 3 = 99 inputs and 4 * 32 + 2 = 130 outputs.
TEST(PortCatalogueTest, CountFormulas) {
  struct Case {
    NodeKindTag kind;
    int max_count;
    int in_per_lane, in_head, out_per_lane, out_head;
  };
  // These figures repeat the sizes of the heads and lane patterns in
  // CountDependentListsAtTheirLimits, so a port added to a kind has to be entered in both tables.
  const Case cases[] = {
      {NodeKindTag::Unison, 16, 0, 6, 1, 2},
      {NodeKindTag::SampleHoldBank, 32, 3, 3, 4, 2},
      {NodeKindTag::TriggerDelay, 32, 3, 2, 3, 2},
      {NodeKindTag::SequentialSwitch, 16, 1, 4, 1, 4},
      {NodeKindTag::ControlSequencer, 32, 1, 7, 1, 10},
  };
  for (const auto& c : cases) {
    for (int n = 1; n <= c.max_count; ++n) {
      SCOPED_TRACE(fmt::format("{} count {}", node_kind_tag_name(c.kind), n));
      const auto count = static_cast<std::uint8_t>(n);
      EXPECT_EQ(node_input_ports(c.kind, count).size(), std::size_t(c.in_per_lane * n + c.in_head));
      EXPECT_EQ(node_output_ports(c.kind, count).size(),
                std::size_t(c.out_per_lane * n + c.out_head));
    }
  }
}

// With nothing wired, a note starts only the first lane; the other lanes stay silent until their
// own trigger is connected. Two head ports and three per lane put the trigger of lane k at
// position 2 + 3 * (k - 1), which gives 2 for the first lane and 5 for the second.
TEST(PortCatalogueTest, TriggerDelayOnlyTheFirstTriggerFollowsTheNoteGate) {
  const auto inputs = node_input_ports(NodeKind{NK::TriggerDelay{3}});
  EXPECT_EQ(names_of(inputs), (std::vector<std::string>{
                                  "reset", "enable", "trigger01", "delay_offset01",
                                  "width_offset01", "trigger02", "delay_offset02", "width_offset02",
                                  "trigger03", "delay_offset03", "width_offset03"}));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Comparing two truth values checks both directions at once: trigger01 must follow the note
    // gate, and no other input may.
    EXPECT_EQ(inputs[i].unwired == PortFallback::NoteGate, inputs[i].name == "trigger01")
        << inputs[i].name;
  }
  EXPECT_EQ(inputs[2].text, "note gate; rising edge requests a pulse");
  EXPECT_EQ(inputs[5].text, "no source; rising edge requests a pulse");
  // An unwired enable reads as one, so the node runs without a cable there.
  EXPECT_EQ(inputs[1].unwired, PortFallback::One);
  EXPECT_EQ(inputs[3].signal, SignalKind::Milliseconds);
}

// Two mixed outputs and 16 single oscillators make 18. With 17 the outputs vanish but the six
// inputs remain, so a list of inputs that is not empty does not prove the count valid.
TEST(PortCatalogueTest, UnisonOutputsAtSixteenAndSeventeen) {
  const auto outputs = node_output_ports(NodeKind{NK::Unison{Waveform::Saw, 16}});
  ASSERT_EQ(outputs.size(), 18u);
  EXPECT_EQ(outputs.back().name, "oscillator16");
  EXPECT_EQ(outputs.back().signal, SignalKind::Audio);
  EXPECT_TRUE(node_output_ports(NodeKind{NK::Unison{Waveform::Saw, 17}}).empty());
  EXPECT_EQ(node_input_ports(NodeKind{NK::Unison{Waveform::Saw, 17}}).size(), 6u);
  EXPECT_EQ(node_input_ports(NodeKind{NK::Unison{Waveform::Saw, 1}})[4].signal, SignalKind::Cents);
}

// The mode of the comb resonator changes only what two input texts say, never the names, order or
// signals, so a cable keeps its place when the mode changes. The outputs are compared by address,
// which requires all modes to share one stored list and not merely equal copies.
TEST(PortCatalogueTest, CombResonatorModes) {
  const auto feedback = node_input_ports(NodeKind{NK::CombResonator{40, CombMode::Feedback}});
  const auto positive = node_input_ports(NodeKind{NK::CombResonator{40, CombMode::DecayPositive}});
  const auto negative = node_input_ports(NodeKind{NK::CombResonator{40, CombMode::DecayNegative}});
  // The loop below indexes all three lists up to position 8, so their sizes have to be right
  // first.
  ASSERT_EQ(feedback.size(), 9u);
  ASSERT_EQ(positive.size(), 9u);
  ASSERT_EQ(negative.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(positive[i].name, negative[i].name);
    EXPECT_EQ(positive[i].text, negative[i].text);
    EXPECT_EQ(positive[i].name, feedback[i].name);
    EXPECT_EQ(positive[i].signal, feedback[i].signal);
    // Demands equal texts everywhere except at positions 4 and 6, and demands a difference there.
    // Those are the inputs of which one is ignored in the direct-feedback mode and the other in
    // the decay modes.
    EXPECT_EQ(positive[i].text == feedback[i].text, i != 4 && i != 6);
  }
  EXPECT_EQ(feedback[6].text, "0; ignored in direct-feedback mode");
  EXPECT_EQ(positive[6].text,
            "0; added to fundamental decay target before 50..=60000 ms sanitization");
  EXPECT_EQ(positive[4].text, "0; ignored in modal-decay modes; polarity is construction-time");
  EXPECT_EQ(feedback[1].unwired, PortFallback::NoteFrequency);
  // Outputs do not depend on the mode.
  EXPECT_EQ(node_output_ports(NodeKind{NK::CombResonator{40, CombMode::Feedback}}).data(),
            node_output_ports(NodeKind{NK::CombResonator{40, CombMode::DecayNegative}}).data());
}

// The mode changes the unit of the last two inputs: linear slewing is described by a rate in
// signal per second, exponential slewing by a time constant in milliseconds. The first four texts
// are the same in both modes.
TEST(PortCatalogueTest, SlewModes) {
  const auto linear = node_input_ports(NodeKind{NK::Slew{SlewMode::Linear}});
  const auto exponential = node_input_ports(NodeKind{NK::Slew{SlewMode::Exponential}});
  ASSERT_EQ(linear.size(), 6u);
  ASSERT_EQ(exponential.size(), 6u);
  EXPECT_EQ(linear[4].signal, SignalKind::SignalPerSecond);
  EXPECT_EQ(exponential[4].signal, SignalKind::Milliseconds);
  EXPECT_EQ(linear[5].text, "0; added to fall rate then sanitized");
  EXPECT_EQ(exponential[5].text, "0; added to fall time constant then sanitized");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(linear[i].text, exponential[i].text);
}

// A signal wired only to the left is heard on both sides, because the unwired right input reads
// input 0. The left input itself falls back to zero, so with no cables both sides are zero.
TEST(PortCatalogueTest, OutputRightReadsLeftWhenUnwired) {
  const auto inputs = node_input_ports(NodeKind{NK::Output{}});
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[1].name, "right");
  EXPECT_EQ(inputs[1].unwired, PortFallback::Input);
  EXPECT_EQ(inputs[1].fallback_input, 0);
  EXPECT_EQ(inputs[1].text, "left input");
  EXPECT_EQ(inputs[0].unwired, PortFallback::Zero);
}

// The two envelope kinds are compared by port names only; the signal, fallback and text are
// checked on Envelope alone.
TEST(PortCatalogueTest, EnvelopeAndContourEnvelopeShareTheirLists) {
  const auto gate = node_input_ports(NodeKind{NK::Envelope{}});
  ASSERT_EQ(gate.size(), 1u);
  EXPECT_EQ(gate[0].name, "gate");
  EXPECT_EQ(gate[0].unwired, PortFallback::NoteGate);
  EXPECT_EQ(gate[0].text, "note gate");
  EXPECT_EQ(names_of(node_input_ports(NodeKind{NK::ContourEnvelope{}})), names_of(gate));
  EXPECT_EQ(names_of(node_output_ports(NodeKind{NK::ContourEnvelope{}})),
            std::vector<std::string>{"envelope"});
  EXPECT_EQ(node_output_ports(NodeKind{NK::Envelope{}})[0].signal, SignalKind::Unipolar);
}

// Spot checks of single entries: signal, fallback and exact text.
TEST(PortCatalogueTest, SelectedEntries) {
  struct Case {
    NodeKind kind;
    // Selects the input list when true and the output list when false.
    bool input;
    // Position in the list, counted from 0 with the head ports included. For reset32 of
    // SampleHoldBank that is 3 head ports, 31 full lanes of 3 and 2 more: 3 + 93 + 2 = 98.
    std::size_t index;
    std::string_view name;
    SignalKind signal;
    PortFallback unwired;
    std::string_view text;
  };
  // Lane kinds are mostly sampled at their last lane, where a mistake in the lane arithmetic would
  // show; tracking32 sits at 2 + 4 * 31 + 3 = 129. Rows for outputs expect the Zero fallback, as
  // the invariant sweep requires of every output. An empty text is a legal entry and is compared
  // like any other.
  const Case cases[] = {
      {{NK::Oscillator{Waveform::Sine}},
       true,
       0,
       "frequency",
       SignalKind::Hertz,
       PortFallback::NoteFrequency,
       "note frequency with pitch bend"},
      {{NK::SyncOscillator{Waveform::Sine}},
       true,
       9,
       "external_sync_fraction",
       SignalKind::Scalar,
       PortFallback::Zero,
       "0; event fraction in [0,1], invalid fractions suppress it"},
      {{NK::SyncOscillator{Waveform::Sine}},
       false,
       8,
       "polarity",
       SignalKind::Bipolar,
       PortFallback::Zero,
       "persistent +1/-1 direction multiplier, before signed following Hz"},
      {{NK::MultiWaveOscillator{}},
       false,
       2,
       "pulse",
       SignalKind::Audio,
       PortFallback::Zero,
       "shared audible phase; selected source FIR, pulse width and level"},
      {{NK::StateVariableFilter{}},
       true,
       2,
       "q_offset",
       SignalKind::QualityFactor,
       PortFallback::Zero,
       "0; added to physical Q"},
      {{NK::StateVariableFilter{}},
       false,
       5,
       "allpass",
       SignalKind::Audio,
       PortFallback::Zero,
       "lowpass + highpass - bandpass / Q"},
      {{NK::LadderFilter{LadderMode::Lowpass}},
       true,
       3,
       "drive_offset",
       SignalKind::Decibels,
       PortFallback::Zero,
       "0; added to input drive"},
      {{NK::FilterBank{}},
       true,
       16,
       "band_12_level_offset",
       SignalKind::Scalar,
       PortFallback::Zero,
       "0; added to band level"},
      {{NK::FilterBank{}}, false, 13, "band_12", SignalKind::Audio, PortFallback::Zero, ""},
      {{NK::Vca{}}, true, 1, "control", SignalKind::Unipolar, PortFallback::One, "1"},
      {{NK::ColoredNoise{1}},
       true,
       1,
       "slope_offset",
       SignalKind::DecibelsPerOctave,
       PortFallback::Zero,
       "0; added at each internal sample"},
      {{NK::ColoredNoise{1}},
       true,
       5,
       "amplitude",
       SignalKind::Scalar,
       PortFallback::One,
       "1; signed output multiplier"},
      {{NK::SampleHold{}},
       true,
       1,
       "trigger",
       SignalKind::Gate,
       PortFallback::NoteGate,
       "note gate"},
      {{NK::SampleHoldBank{32}},
       true,
       98,
       "reset32",
       SignalKind::Gate,
       PortFallback::Zero,
       "no source; rising edge loads this lane's current reset value"},
      {{NK::SampleHoldBank{32}},
       false,
       129,
       "tracking32",
       SignalKind::Gate,
       PortFallback::Zero,
       "1 while enabled track gate is open; faulty signal does not close the clock"},
      {{NK::SampleHoldBank{1}},
       true,
       0,
       "clock",
       SignalKind::Gate,
       PortFallback::NoteGate,
       "note gate; fallback for each unwired lane clock"},
      {{NK::SampleHoldBank{1}},
       false,
       3,
       "value01",
       SignalKind::Scalar,
       PortFallback::Zero,
       "held * live gain + live offset; saturates at +/-1000000"},
      {{NK::TriggerDelay{32}},
       false,
       97,
       "busy32",
       SignalKind::Gate,
       PortFallback::Zero,
       "1 while waiting or pulsing, including while paused"},
      {{NK::SequentialSwitch{16}},
       true,
       19,
       "input16",
       SignalKind::Scalar,
       PortFallback::Zero,
       "0; independently trimmed scalar signal"},
      {{NK::SequentialSwitch{16}}, false, 19, "stage16", SignalKind::Gate, PortFallback::Zero, ""},
      {{NK::ControlSequencer{32}}, true, 38, "trigger32", SignalKind::Gate, PortFallback::Zero, ""},
      {{NK::ControlSequencer{32}},
       true,
       2,
       "enable",
       SignalKind::Gate,
       PortFallback::NoteGate,
       "note gate; low pauses phase and mutes gates while tracking trigger edges"},
      {{NK::ControlSequencer{32}}, false, 41, "stage32", SignalKind::Gate, PortFallback::Zero, ""},
      {{NK::ControlSequencer{32}},
       false,
       8,
       "phase",
       SignalKind::Scalar,
       PortFallback::Zero,
       "internal period phase in [0,1); external clock reports 0"},
      {{NK::StepSequencer{}},
       true,
       0,
       "clock",
       SignalKind::Gate,
       PortFallback::Zero,
       "internal clock; duty controls its gate width"},
      {{NK::MusicalClock{}}, false, 4, "quarter_hz", SignalKind::Hertz, PortFallback::Zero, ""},
      {{NK::SpectralMorph{4, 0, SpectralInterpolation::Polar}},
       true,
       5,
       "morph_position",
       SignalKind::Scalar,
       PortFallback::Zero,
       "0; scaled by morph_cv_amount before the scan range"},
      {{NK::SamplePlayer{0}}, true, 8, "gain", SignalKind::Scalar, PortFallback::One, "1"},
      {{NK::Granular{0, 1}},
       true,
       9,
       "pan_offset",
       SignalKind::Bipolar,
       PortFallback::Zero,
       "0; added to birth pan"},
      {{NK::Granular{0, 1}},
       false,
       2,
       "active_grains",
       SignalKind::Scalar,
       PortFallback::Zero,
       "current active grain count"},
      {{NK::Performance{}}, false, 6, "pitch_bend", SignalKind::Semitones, PortFallback::Zero, ""},
      {{NK::Wavefolder{}},
       true,
       5,
       "reset",
       SignalKind::Gate,
       PortFallback::Zero,
       "0; rising edge clears both interval endpoints before this sample"},
  };
  for (const auto& c : cases) {
    // Names the kind, the side and the position, since a row's port name alone would be ambiguous
    // among kinds.
    SCOPED_TRACE(fmt::format("{} {} {}", node_kind_tag_name(c.kind.tag()),
                             c.input ? "input" : "output", c.index));
    const auto ports = c.input ? node_input_ports(c.kind) : node_output_ports(c.kind);
    // A list that is too short ends the test here, before the index is used on the span.
    ASSERT_LT(c.index, ports.size());
    const auto& port = ports[c.index];
    EXPECT_EQ(port.name, c.name);
    EXPECT_EQ(port.signal, c.signal);
    EXPECT_EQ(port.unwired, c.unwired);
    EXPECT_EQ(port.text, c.text);
  }
}

// Runs both forms of lookup and the count validation under the allocation counter. The loops
// contain no traces or expectations, because building a trace text would itself allocate and spoil
// the measurement.
TEST(PortCatalogueTest, LookupsAllocateNothing) {
  // Adding up the sizes gives the results a use, so the calls cannot be dropped as having no
  // effect.
  std::size_t total = 0;
  veltrane::test::AllocationCounter counter;
  for (std::size_t kind = 0; kind < kNodeKindCount; ++kind) {
    // Steps of 5 reach both 0 and 255 and, on the way, valid counts such as 5, 10 and 15 as well
    // as many that are out of range.
    for (int primary = 0; primary < 256; primary += 5) {
      const auto tag = static_cast<NodeKindTag>(kind);
      total += node_input_ports(tag, static_cast<std::uint8_t>(primary)).size();
      total += node_output_ports(tag, static_cast<std::uint8_t>(primary)).size();
    }
    // The default kind exercises the overloads that take a whole NodeKind, which the loop above
    // does not touch.
    const NodeKind default_kind = default_node_kind(static_cast<NodeKindTag>(kind));
    total += node_input_ports(default_kind).size() + node_output_ports(default_kind).size();
    // Only the absence of allocation matters here; the result of the validation adds 0 or 1 and is
    // not itself checked.
    total += validate_node_counts(default_kind).has_value();
  }
  EXPECT_TRUE(counter.untouched());
  // Guards against a sweep that passes because every list came back empty.
  EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace veltrane::synth
