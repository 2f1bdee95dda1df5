// The live signals window: its selection against the patch, the tap labels
// and small texts, the history plot's geometry, and the window itself
// through the headless driver with scripted snapshots.
#include "app/workbench/signals/live_signals.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/graph/jacks.hpp"
#include "core/json/value.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::workbench {
namespace {

using synth::NodeKind;
using synth::ParameterId;
using synth::ParameterKind;
using synth::ProbeTarget;

synth::NodeSpec signals_node(synth::NodeId id, NodeKind kind) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

// Has more outputs than the eight that a selection starts with, so that the default choice has
// something to leave out.
const NodeKind kTwelveOutputNode{NodeKind::SampleHoldBank{12}};
const NodeKind kFilterNode = synth::default_node_kind(synth::NodeKindTag::Filter);
// Names module 2, the filter of signals_patch; the two must be kept in step.
const synth::ParameterKey kWatchedCutoff{2, ParameterId::fixed(ParameterKind::Cutoff)};

// Order matters to the tests: nodes[0] is the bank that later gets a smaller kind, and pop_back()
// removes the filter.
synth::Patch signals_patch() {
  synth::Patch patch;
  patch.nodes.push_back(signals_node(1, kTwelveOutputNode));
  patch.nodes.push_back(signals_node(2, kFilterNode));
  return patch;
}

std::vector<std::uint8_t> ports(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int port : list) out.push_back(static_cast<std::uint8_t>(port));
  return out;
}

TEST(LiveSignalsSelection, TheFollowedModuleChoosesAndPrunesItsOutputs) {
  ASSERT_GT(synth::node_output_ports(kTwelveOutputNode).size(), 12u);
  synth::Patch patch = signals_patch();
  SignalSelection selection;
  // A newly followed module starts with its first eight outputs, ports 0 to 7.
  update_watched_node(selection, patch, true, 1);
  EXPECT_EQ(selection.module, synth::NodeId{1});
  EXPECT_EQ(selection.outputs, ports({0, 1, 2, 3, 4, 5, 6, 7}));
  // The user's choice stays while the module does; a smaller kind prunes it.
  selection.outputs = ports({11, 1, 9});
  update_watched_node(selection, patch, true, 1);
  EXPECT_EQ(selection.outputs, ports({11, 1, 9}));
  patch.nodes[0].kind = NodeKind{NodeKind::SampleHoldBank{1}};
  // The smaller kind must have between 2 and 9 outputs: then port 1 stays valid while 9 and 11 are
  // gone.
  const std::size_t fewer = synth::node_output_ports(patch.nodes[0].kind).size();
  ASSERT_GT(fewer, 1u);
  ASSERT_LE(fewer, 9u);
  update_watched_node(selection, patch, true, 1);
  EXPECT_EQ(selection.outputs, ports({1}));
  // Another module starts from its own first outputs, none from no module.
  update_watched_node(selection, patch, true, 2);
  EXPECT_EQ(selection.outputs.size(), synth::node_output_ports(kFilterNode).size());
  update_watched_node(selection, patch, false, 0);
  EXPECT_FALSE(selection.module.has_value());
  EXPECT_TRUE(selection.outputs.empty());
  // A module missing from the patch selects nothing.
  update_watched_node(selection, patch, true, 9);
  // The id is kept although the patch lacks the module; only the outputs are empty.
  EXPECT_EQ(selection.module, synth::NodeId{9});
  EXPECT_TRUE(selection.outputs.empty());
}

// Module 1 is followed all the time while the parameter belongs to module 2: watched parameters
// are pruned against the whole patch, not against the followed module.
TEST(LiveSignalsSelection, AWatchedParameterGoesWithItsModuleOnTheNextFrame) {
  synth::Patch patch = signals_patch();
  SignalSelection selection;
  ASSERT_FALSE(app::watch_signal_parameter(selection, kWatchedCutoff).has_value());
  update_watched_node(selection, patch, true, 1);
  EXPECT_EQ(selection.watched, std::vector<synth::ParameterKey>{kWatchedCutoff});
  patch.nodes.pop_back();
  update_watched_node(selection, patch, true, 1);
  EXPECT_TRUE(selection.watched.empty());
}

// An empty selection is asked in both modes: first parameters with none watched, then outputs
// without a module. Neither gives a target, so there is no probe.
TEST(LiveSignalsSelection, NothingToObserveGivesNoProbeAndEqualProbesCompareEqual) {
  SignalSelection selection;
  selection.watching_parameters = true;
  EXPECT_FALSE(app::probe_from_signal_selection(selection, true).has_value());
  selection.watching_parameters = false;
  EXPECT_FALSE(app::probe_from_signal_selection(selection, true).has_value());
  selection.module = 1;
  selection.outputs = ports({0, 2});
  const auto probe = app::probe_from_signal_selection(selection, true);
  ASSERT_TRUE(probe.has_value());
  // A false second argument gives no probe, even for the selection that just gave one.
  EXPECT_FALSE(app::probe_from_signal_selection(selection, false).has_value());

  struct Case {
    const char* name;
    void (*change)(SignalSelection&);
    bool equal;
  };
  // The filter text is not part of the probe, so changing it must leave the two equal; track,
  // voice and ports are, and each alone makes them differ.
  const Case cases[] = {
      {"unchanged", [](SignalSelection&) {}, true},
      {"a filter text", [](SignalSelection& s) { s.filter = "cut"; }, true},
      {"another track", [](SignalSelection& s) { s.track = 1; }, false},
      {"a voice slot", [](SignalSelection& s) { s.voice.probe = synth::VoiceProbe::Slot{0}; },
       false},
      {"another port",
       [](SignalSelection& s) {
         s.outputs = ports({0, 3});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalSelection changed = selection;
    c.change(changed);
    EXPECT_EQ(observation_selections_equal(probe, app::probe_from_signal_selection(changed, true)),
              c.equal);
  }
  // The engine's record names the voice by kind: 0 newest, 1 slot, 2 note.
  selection.voice.probe = synth::VoiceProbe::Slot{3};
  auto record = observation_record(app::probe_from_signal_selection(selection, true), nullptr);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->kind, 1);
  // The slot number and the note identity travel in the same data field, so kind has to be read
  // first to know which it is.
  EXPECT_EQ(record->data, 3u);
  selection.voice.probe = synth::VoiceProbe::Identified{77};
  record = observation_record(app::probe_from_signal_selection(selection, true), nullptr);
  EXPECT_EQ(record->kind, 2);
  EXPECT_EQ(record->data, 77u);
}

TEST(LiveSignalsTexts, TapLabelsBitsAndMultipliers) {
  const synth::Patch patch = signals_patch();
  const synth::PortDescriptor& port = synth::node_output_ports(kTwelveOutputNode)[0];
  const synth::ParameterDescriptor* cutoff =
      synth::parameter_descriptor_for(kFilterNode, kWatchedCutoff.parameter);
  ASSERT_NE(cutoff, nullptr);
  struct Case {
    ProbeTarget tap;
    std::string label;
  };
  // Expected labels are built from the descriptors, so a renamed parameter or port does not break
  // the test. The unavailable rows miss different things: modules 5 and 7 are not in the patch, a
  // filter has no detune, and the bank has no port 250. A tap without a target gives an empty
  // label.
  const Case cases[] = {
      {{ProbeTarget::Parameter{kWatchedCutoff}},
       "#2 " + std::string(cutoff->label.text()) + " \u00B7 " +
           std::string(parameter_unit_name(cutoff->unit))},
      {{ProbeTarget::NodeOutput{1, 0}},
       "#1 " + std::string(port.name) + " \u00B7 " + std::string(signal_unit_name(port.signal))},
      {{ProbeTarget::Parameter{{5, kWatchedCutoff.parameter}}}, "Unavailable parameter"},
      {{ProbeTarget::Parameter{{2, ParameterId::fixed(ParameterKind::UnisonDetune)}}},
       "Unavailable parameter"},
      {{ProbeTarget::NodeOutput{1, 250}}, "Unavailable output"},
      {{ProbeTarget::NodeOutput{7, 0}}, "Unavailable output"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(signal_tap_label(patch, c.tap), c.label);
  EXPECT_EQ(parameter_unit_name(synth::ParameterUnit::Hertz), "Hertz");
  EXPECT_EQ(parameter_unit_name(synth::ParameterUnit::SignalPerSecond), "SignalPerSecond");
  EXPECT_EQ(signal_unit_name(synth::SignalKind::Audio), "Audio");
  EXPECT_EQ(signal_unit_name(synth::SignalKind::QualityFactor), "QualityFactor");

  // A failed ASSERT here leaves only the lambda, not the test, but it keeps members()[0] from
  // being read when the object is empty.
  const auto only_member = [](const json::Value& value, std::string_view key, std::uint64_t bits) {
    ASSERT_EQ(value.type(), json::Value::Type::Object);
    ASSERT_EQ(value.members().size(), 1u);
    EXPECT_EQ(value.members()[0].key.as_string(), key);
    ASSERT_EQ(value.members()[0].value.type(), json::Value::Type::Unsigned);
    EXPECT_EQ(value.members()[0].value.as_unsigned(), bits);
  };
  // The number is the bit pattern, not the value: 1.0 is 0x3FF0000000000000, or
  // 4607182418800017408, and 1.0f is 0x3F800000, or 1065353216.
  only_member(serialize_parameter_bits(ParameterBits::binary64(1.0)), "binary64",
              4607182418800017408u);
  only_member(serialize_parameter_bits(ParameterBits::binary32(1.0f)), "binary32", 1065353216u);
  std::string multipliers;
  // The text is appended, not replaced, and the argument is an exponent of two: 2 gives X4.
  for (std::uint8_t m : {0, 1, 2}) fmt_rate_multiplier(m, multipliers);
  EXPECT_EQ(multipliers, "X1X2X4");
}

// ---- plots ---------------------------------------------------------------------

app::SignalHistoryEntry history_entry(std::uint64_t frame, std::optional<double> sample) {
  app::SignalHistoryEntry e;
  e.frame = frame;
  // Only slot 0 is filled; the other slots stay without data for the plot tests.
  e.samples[0] = sample;
  return e;
}

// Wraps the entries in a snapshot that holds a packet. The rate turns frames into time: at 48000,
// 480 frames are 10 ms.
LiveSignalsSnapshot history_snapshot(std::vector<app::SignalHistoryEntry> history,
                                     double rate = 48000.0) {
  LiveSignalsSnapshot snapshot;
  snapshot.status = app::kSignalsPacket;
  snapshot.packet = app::SignalsPacket{};
  snapshot.packet->rate = rate;
  snapshot.history = std::make_shared<const app::ListedSignalHistory>(std::move(history));
  return snapshot;
}

// The plot is 200 wide and 46 high, so the middle line is at y = 123 and the side edges are at x =
// 10 and 210.
const ui::Rect kPlot{{10.0f, 100.0f}, {210.0f, 146.0f}};

TEST(LiveSignalsPlot, BadAndEdgeInputPlaceTheDotsSafely) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A constant signal sits on the middle line; its caption shows it twice.
  auto plot =
      live_signal_plot(history_snapshot({history_entry(0, 0.5), history_entry(480, 0.5),
                                         history_entry(960, 0.5), history_entry(1000, nan)}),
                       0, kPlot);
  ASSERT_TRUE(plot.has_value());
  // The NaN entry at frame 1000 is dropped before the time span is taken: the span is 0 to 960, so
  // frame 960 sits at the right edge and the caption says 960 / 48000 = 20 ms.
  ASSERT_EQ(plot->dots.size(), 3u);
  for (const ui::Vec2 dot : plot->dots) EXPECT_FLOAT_EQ(dot.y, 123.0f);
  EXPECT_FLOAT_EQ(plot->dots.front().x, 10.0f);
  EXPECT_FLOAT_EQ(plot->dots.back().x, 210.0f);
  EXPECT_EQ(live_signal_caption(*plot), "0.5 \u2026 0.5 \u00B7 20.0 ms");
  // One packet stands at the left edge.
  plot = live_signal_plot(history_snapshot({history_entry(500, -1.0), history_entry(600, inf)}), 0,
                          kPlot);
  ASSERT_TRUE(plot.has_value());
  // The infinite sample is dropped and leaves no span to divide by, so the single dot goes to the
  // left edge.
  ASSERT_EQ(plot->dots.size(), 1u);
  EXPECT_FLOAT_EQ(plot->dots[0].x, 10.0f);
  // Minimum and maximum keep an 8 % margin inside the plot.
  plot = live_signal_plot(history_snapshot({history_entry(0, -1.0), history_entry(48, 1.0)}), 0,
                          kPlot);
  ASSERT_EQ(plot->dots.size(), 2u);
  // Screen y grows downward, so the minimum lies near the bottom. The margin of 8 % on both sides
  // makes the drawn span 1.16 of the data: 46 * 0.08 / 1.16 is about 3.17, giving 142.83 and
  // 103.17.
  EXPECT_NEAR(plot->dots[0].y, 146.0f - 46.0f * 0.08f / 1.16f, 1e-3);
  EXPECT_NEAR(plot->dots[1].y, 100.0f + 46.0f * 0.08f / 1.16f, 1e-3);
  EXPECT_EQ(live_signal_caption(*plot), "-1 \u2026 1 \u00B7 1.0 ms");
  // A span whose margin overflows is scaled, and stays inside.
  const double big = std::numeric_limits<double>::max();
  plot = live_signal_plot(history_snapshot({history_entry(0, -big), history_entry(10, big)}), 0,
                          kPlot);
  ASSERT_EQ(plot->dots.size(), 2u);
  for (const ui::Vec2 dot : plot->dots) {
    EXPECT_TRUE(std::isfinite(dot.y));
    EXPECT_GT(dot.y, 100.0f);
    EXPECT_LT(dot.y, 146.0f);
  }
  // Nothing finite, or another tap: no plot.
  EXPECT_FALSE(live_signal_plot(
      history_snapshot({history_entry(0, nan), history_entry(1, std::nullopt)}), 0, kPlot));
  EXPECT_FALSE(live_signal_plot(history_snapshot({history_entry(0, 1.0)}), 1, kPlot));
}

// ---- the window ----------------------------------------------------------------

std::shared_ptr<const sound::SealedSoundDocument> signals_document(const synth::Patch& patch) {
  auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
  // Helpers that return a value cannot use ASSERT, so this one and the two below throw instead.
  if (!session) throw std::runtime_error("sound refused");
  return std::make_shared<const sound::SealedSoundDocument>(session->current);
}

synth::NodeId node_with_outputs(const synth::Patch& patch, std::size_t count) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (synth::node_output_ports(node.kind).size() >= count) return node.id;
  }
  throw std::runtime_error("no module with enough outputs");
}

// Recognises the filter by its cutoff parameter rather than by its kind, since the tests need only
// that key.
synth::NodeId filter_of(const synth::Patch& patch) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (synth::parameter_descriptor_for(node.kind, ParameterId::fixed(ParameterKind::Cutoff))) {
      return node.id;
    }
  }
  throw std::runtime_error("no module with a cutoff");
}

// Holds the state the window reads and writes between frames, and draws one frame from it. Members
// are initialised in declaration order, and later ones are built from earlier ones: patch must
// stay ahead of followed, filter and document, filter ahead of cutoff, and followed ahead of
// module.
struct SignalsScreen {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::NodeId followed = node_with_outputs(patch, 2);
  synth::NodeId filter = filter_of(patch);
  synth::ParameterKey cutoff{filter, ParameterId::fixed(ParameterKind::Cutoff)};
  std::shared_ptr<const sound::SealedSoundDocument> document = signals_document(patch);
  LiveSignalsPanelState state;
  LiveSignalsSnapshot snapshot;
  bool open = true;
  bool use_document = true;
  bool hosted = false;
  bool split = true;
  std::optional<synth::NodeId> module = followed;
  // While this has a value the window works on state.replay, otherwise on state.live.
  std::optional<std::uint64_t> saved_source;
  std::vector<SavedSignalTrack> saved_tracks;
  std::optional<ObservationSelection> result;

  // Runs for every frame and rebuilds the inputs from the fields, so a test changes a field and
  // settles frames to see the effect. The inputs point into this object, which must stay in place
  // during the call.
  void operator()(ui::Context& context) {
    LiveSignalsWindowInputs inputs;
    inputs.area = {{0.0f, 0.0f}, {1280.0f, 820.0f}};
    inputs.document = use_document ? document : nullptr;
    inputs.patch = &patch;
    inputs.canvas_module = module;
    inputs.snapshot = &snapshot;
    inputs.voices = 4;
    inputs.split_keyboard = split;
    inputs.hosted = hosted;
    inputs.saved_source = saved_source;
    inputs.saved_tracks = saved_tracks;
    WorkbenchFrameEdits edits;
    // Replaced on every frame, so it holds what the latest frame wanted observed, or nothing.
    result = draw_live_signals_window(context, inputs, state, open, edits);
    // The window hands its named widgets back through edits; without this loop they would not
    // reach the context, where has() and click() look for them by name.
    for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
      context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
  }
};

// Drives the window through a headless context. screen is declared before ui because the draw
// function refers to it: it exists before the first frame and is destroyed after the context.
struct LiveSignalsWindowTest : ::testing::Test {
  SignalsScreen screen;
  ui::HeadlessUi ui = ui::acceptance_headless_context_new([this](ui::Context& c) { screen(c); });

  bool has(std::string_view name) const {
    return ui::acceptance_find_named_entry(ui, name).has_value();
  }
  void click(std::string_view name) {
    const auto clicked = ui::acceptance_click_widget_center(ui, name);
    ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
    // More frames are needed after the click, since the frame that takes it may already have drawn
    // the old state.
    ui::acceptance_settle_frames(ui);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    // Reads the painted shapes and not the widget records, so a text counts only if it was drawn.
    for (const auto& [layer, list] : ui.context->graphics().in_order()) {
      for (const ui::ClippedShape& shape : *list) {
        if (const auto* text = std::get_if<ui::TextShape>(&shape.shape)) {
          out.push_back(text->galley->text);
        }
      }
    }
    return out;
  }
  // Compares a whole text shape; a line that is only part of a longer one is not found.
  // shows_start() is for lines whose end does not matter.
  bool shows(std::string_view line) const {
    const auto all = texts();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool shows_start(std::string_view start) const {
    for (const std::string& line : texts()) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  // The snapshot of the window's own selection with a packet on taps 0-1.
  void answer(std::vector<app::SignalHistoryEntry> history) {
    // Settled first so that screen.result belongs to the current selection. Its record and the
    // document then go into the snapshot: the window shows a packet when they match its own, and
    // otherwise says it is waiting.
    ui::acceptance_settle_frames(ui);
    ASSERT_TRUE(screen.result.has_value());
    LiveSignalsSnapshot snapshot = history_snapshot(std::move(history));
    snapshot.selection = observation_record(screen.result, nullptr);
    snapshot.source = screen.document;
    // Targets 0 and 1 exist because the followed module was picked for having at least two
    // outputs.
    for (std::size_t i = 0; i < 2; ++i) {
      app::SignalTapEntry tap;
      tap.tap = screen.result->probe.targets[i];
      tap.value = 0.25;
      snapshot.packet->taps[i] = tap;
    }
    screen.snapshot = std::move(snapshot);
    ui::acceptance_settle_frames(ui);
  }
};

TEST_F(LiveSignalsWindowTest, EveryStatusSaysWhyNothingIsShown) {
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(has("signals-panel"));
  struct Case {
    std::uint8_t status;
    bool matching;
    bool hosted;
    std::string_view text;
  };
  // Status 15 appears twice: with the window's own selection and source it waits for a block,
  // without them for the selection. Statuses 12 and 18 show their text even when nothing matches.
  const Case cases[] = {
      {12, false, false, "Audio is stopped. Start audio and play a note to observe it."},
      {12, false, true, "Audio is stopped. Start audio and play a note to observe it."},
      {13, true, false, "Observation is off."},
      {14, true, false, "Waiting for the design to be accepted by the audio engine."},
      {15, true, false, "Waiting for a completed source block."},
      {16, true, false, "Waiting for a completed source block."},
      {18, false, false, "Live signals are unavailable from this host."},
      {19, true, false, "Waiting for the host to stop observations."},
      {4, true, false, "observation source stopped"},
      {15, false, false, "Waiting for this selection and design."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    screen.hosted = c.hosted;
    // The hosted flag takes effect first, so the selection copied below comes from a frame drawn
    // with it.
    ui::acceptance_settle_frames(ui);
    LiveSignalsSnapshot snapshot;
    snapshot.status = c.status;
    if (c.status == 4) snapshot.error_text = "observation source stopped";
    if (c.matching) {
      snapshot.selection = observation_record(screen.result, nullptr);
      snapshot.source = screen.document;
    }
    screen.snapshot = std::move(snapshot);
    ui::acceptance_settle_frames(ui);
    EXPECT_TRUE(shows(c.text));
  }
  // Without a document the hosted editor words a stopped host its own way.
  screen.use_document = false;
  screen.hosted = true;
  screen.snapshot = LiveSignalsSnapshot{};
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(
      shows("Host audio has not completed a block. Play a note in the host to observe it."));
  screen.snapshot.status = 18;
  // A text supplied with the snapshot replaces the fixed one that the table expects for status 18.
  screen.snapshot.host_text = "The host keeps its signals.";
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows("The host keeps its signals."));
}

TEST_F(LiveSignalsWindowTest, APacketShowsItsHeaderRowsAndPlots) {
  answer({history_entry(0, 0.25), history_entry(4800, 0.25)});
  EXPECT_TRUE(shows_start("48000 Hz \u00B7 X1 \u00B7 source frame 0"));
  EXPECT_TRUE(shows_start("Slot 0 \u00B7 note 0"));
  EXPECT_TRUE(shows("0.25 \u2026 0.25 \u00B7 100.0 ms"));
  const std::string first = signal_tap_label(screen.patch, screen.result->probe.targets[0]);
  const std::string second = signal_tap_label(screen.patch, screen.result->probe.targets[1]);
  EXPECT_TRUE(shows(first + " 0.25"));
  EXPECT_TRUE(shows(second + " 0.25"));
  // A processor input is named beside its signal only where the source
  // reports one.
  EXPECT_FALSE(shows_start("Processor input"));
  // The input is optional and adds a text of its own; the row's label and value stay one unchanged
  // text beside it.
  screen.snapshot.packet->taps[0]->processor_input = app::SignalTapEntry::ProcessorInput{1, 1.0f};
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows("Processor input 1"));
  EXPECT_TRUE(shows(first + " 0.25"));
  // A tap whose sample is absent makes no row.
  screen.snapshot.packet->taps[1]->value.reset();
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows(first + " 0.25"));
  EXPECT_FALSE(shows(second + " 0.25"));
}

// A watched parameter paints its effective value with the word as one text
// in full binary64, and the voice line names the note identity as an
// optional value.
TEST_F(LiveSignalsWindowTest, AWatchedParameterPaintsItsEffectiveValueWhole) {
  answer({history_entry(0, 0.25), history_entry(4800, 0.25)});
  // The next double above 1, which is 1 + 2^-52. A pass through float, or a shorter print, would
  // show plain 1.
  const double ulp_above_one = std::bit_cast<double>(std::uint64_t{0x3FF0000000000001});
  screen.snapshot.packet->taps[0]->parameter = true;
  screen.snapshot.packet->taps[0]->value = ulp_above_one;
  screen.snapshot.packet->identity = 3;
  screen.snapshot.packet->activation = 2;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows("Effective 1.0000000000000002"));
  // Texts are compared whole, so this fails if the word is painted apart from its number.
  EXPECT_FALSE(shows("Effective"));
  EXPECT_TRUE(
      shows_start("Slot 0 \u00B7 note 0 \u00B7 identity Some(NoteId(3)) \u00B7 activation 2"));
  screen.snapshot.packet->identity.reset();
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows_start("Slot 0 \u00B7 note 0 \u00B7 identity None \u00B7 activation 2"));
}

TEST_F(LiveSignalsWindowTest, FreezeHoldsTheSnapshotOnlyForItsOwnSelection) {
  answer({history_entry(0, 0.25), history_entry(4800, 0.25)});
  click("signals-freeze");
  // Freezing keeps a snapshot in the state; from here the plot is drawn from that one, while
  // screen.snapshot goes on changing.
  ASSERT_TRUE(screen.state.frozen.has_value());
  // New packets go on; the frozen plot does not follow.
  screen.snapshot.history = std::make_shared<const app::ListedSignalHistory>(
      std::vector<app::SignalHistoryEntry>{history_entry(0, 0.5), history_entry(9600, 0.75)});
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows("0.25 \u2026 0.25 \u00B7 100.0 ms"));
  EXPECT_FALSE(shows("0.5 \u2026 0.75 \u00B7 200.0 ms"));
  click("signals-freeze");
  EXPECT_FALSE(screen.state.frozen.has_value());
  EXPECT_TRUE(shows("0.5 \u2026 0.75 \u00B7 200.0 ms"));
  // Another selection's snapshot cannot be frozen.
  click("signals-port:0");
  // Toggling port 0 changed the selection, so the snapshot on the screen no longer answers it.
  ASSERT_FALSE(screen.state.frozen.has_value());
  EXPECT_TRUE(shows("Waiting for this selection and design."));
  const auto before = screen.state.frozen.has_value();
  click("signals-freeze");
  EXPECT_EQ(screen.state.frozen.has_value(), before);
}

TEST_F(LiveSignalsWindowTest, ClosingReturnsNoSelectionAndDropsTheFrozenSnapshot) {
  answer({history_entry(0, 0.25)});
  click("signals-freeze");
  ASSERT_TRUE(screen.state.frozen.has_value());
  ASSERT_TRUE(screen.result.has_value());
  // The window clears open itself; the next frames are called with it false and give no selection,
  // so nothing more is observed.
  click("signals-close");
  EXPECT_FALSE(screen.open);
  EXPECT_FALSE(screen.result.has_value());
  EXPECT_FALSE(screen.state.frozen.has_value());
  EXPECT_FALSE(has("signals-panel"));
  // The selection survives closing.
  EXPECT_EQ(screen.state.live.module, screen.followed);
}

// The frame that takes the click on Close drew the panel open: it asks for
// the next frame, which shows the panel gone without any other input.
TEST_F(LiveSignalsWindowTest, CloseAsksForTheFrameThatShowsThePanelGone) {
  answer({history_entry(0, 0.25)});
  ui::acceptance_settle_frames(ui);
  const auto close = ui::acceptance_find_named_entry(ui, "signals-close");
  ASSERT_TRUE(close.has_value());
  const ui::Vec2 at = close->rect.center();
  // The pointer is put on the button beforehand, so that repaints caused by hovering are over
  // before the click is measured.
  ui::acceptance_run_frame(ui, {input::PointerMoved{at}}, {});
  ui::acceptance_settle_frames(ui);
  // The baseline: an idle frame asks for no repaint. Otherwise the request checked at the end
  // could come from something other than the click.
  ASSERT_FALSE(ui::acceptance_run_frame(ui, {}, {}).repaint_after)
      << "the open panel under a resting pointer asks for nothing";
  const auto button = [&](bool pressed) {
    return input::PointerButtonEvent{at, input::PointerButton::Primary, pressed, {}};
  };
  // Press and release go in separate frames, and no settling follows, because the output of the
  // releasing frame itself is what counts.
  ui::acceptance_run_frame(ui, {input::PointerMoved{at}, button(true)}, {});
  const ui::FrameOutput released =
      ui::acceptance_run_frame(ui, {input::PointerMoved{at}, button(false)}, {});
  EXPECT_FALSE(screen.open);
  EXPECT_TRUE(released.repaint_after.has_value());
}

TEST_F(LiveSignalsWindowTest, TheSelectorsFollowRoutingAndChangeTheSelection) {
  ui::acceptance_settle_frames(ui);
  for (const char* name :
       {"signals-outputs", "signals-parameters", "signals-track:0", "signals-track:1",
        "signals-track:2", "signals-newest", "signals-slot"}) {
    EXPECT_TRUE(has(name)) << name;
  }
  click("signals-track:2");
  EXPECT_EQ(screen.state.live.track, 2);
  // Without MIDI routing only the keyboard is offered, and chosen.
  screen.split = false;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(has("signals-track:0"));
  EXPECT_FALSE(has("signals-track:1"));
  EXPECT_FALSE(has("signals-track:2"));
  // Track 2 was chosen but is no longer offered, so the window itself moves the selection back to
  // 0.
  EXPECT_EQ(screen.state.live.track, 0);
  // Voice slot: the slot field appears and the probe names the slot.
  click("signals-slot");
  EXPECT_TRUE(has("signals-slot-number"));
  ASSERT_TRUE(screen.result.has_value());
  EXPECT_EQ(screen.result->probe.voice, (synth::VoiceProbe{synth::VoiceProbe::Slot{0}}));
  // Parameters mode without watched parameters observes nothing.
  click("signals-parameters");
  EXPECT_FALSE(screen.result.has_value());
  EXPECT_TRUE(shows("Select a module output or watch a parameter."));
  EXPECT_TRUE(shows("Use Watch beside any parameter; watching does not edit the design."));
  // The watch is put straight into the state, so frames must run before the probe has it as its
  // first target.
  ASSERT_FALSE(app::watch_signal_parameter(screen.state.live, screen.cutoff).has_value());
  ui::acceptance_settle_frames(ui);
  ASSERT_TRUE(screen.result.has_value());
  EXPECT_EQ(screen.result->probe.targets[0], (ProbeTarget{ProbeTarget::Parameter{screen.cutoff}}));
  // The widget name is made of the module id and the parameter's name, so it has to be formatted
  // with the id found in the preset.
  click(fmt::format("signals-remove:{}:cutoff", screen.filter));
  EXPECT_TRUE(screen.state.live.watched.empty());
}

TEST_F(LiveSignalsWindowTest, ASavedSourceShowsItsProgressTracksAndModules) {
  synth::Patch empty;
  // The tracks hold pointers to the patches, so both patches must live as long as frames are
  // drawn. Track 1 has a patch without modules for a later part of the test.
  screen.saved_tracks = {SavedSignalTrack{&screen.patch}, SavedSignalTrack{&empty}};
  screen.saved_source = 7;
  screen.use_document = false;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows("Opening saved source observations."));
  EXPECT_TRUE(has("signals-track"));
  EXPECT_FALSE(has("signals-track:0")) << "no keyboard row for a saved source";
  // A saved module that is gone falls back to the first.
  screen.state.replay.module = 42;
  ui::acceptance_settle_frames(ui);
  EXPECT_EQ(screen.state.replay.module, screen.patch.nodes.front().id);
  EXPECT_TRUE(has("signals-module"));
  // The numbers are source frames, output frames, the total shared by both, missing frames and
  // whether the source is complete, as the two lines below show.
  screen.snapshot.replay_progress = app::SignalsReplayProgress{100, 80, 400, 3, true};
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows("Saved performance \u00B7 source 100 / 400 \u00B7 output 80 / 400 frames"));
  EXPECT_TRUE(shows("Missing output frames: 3 \u00B7 source complete"));
  EXPECT_FALSE(shows("Opening saved source observations."));
  // A track without modules has no catalogue.
  screen.state.replay.track = 1;
  ui::acceptance_settle_frames(ui);
  EXPECT_TRUE(shows("This saved instrument has no modular signal catalog."));
  // Another saved source starts from an empty selection.
  screen.saved_source = 8;
  ui::acceptance_settle_frames(ui);
  // The track was 1 and is 0 again: a changed saved source number resets the replay selection.
  EXPECT_EQ(screen.state.replay.track, 0);
}

TEST_F(LiveSignalsWindowTest, TheWatchRowTogglesAndShowsTheRefusal) {
  screen.saved_tracks = {SavedSignalTrack{&screen.patch}};
  screen.saved_source = 7;
  ui::acceptance_settle_frames(ui);
  const std::string watch = fmt::format("signals-watch:{}:cutoff", screen.filter);
  click("signals-module");
  click(fmt::format("signals-node:{}", screen.filter));
  click("signals-parameters");
  ASSERT_TRUE(has("signals-saved-parameters"));
  ASSERT_TRUE(has(watch));
  click(watch);
  EXPECT_EQ(screen.state.replay.watched, std::vector<synth::ParameterKey>{screen.cutoff});
  ASSERT_TRUE(screen.result.has_value());
  EXPECT_EQ(screen.result->probe.targets[0], (ProbeTarget{ProbeTarget::Parameter{screen.cutoff}}));
  // With eight others watched the ninth is refused and the window says so.
  click(watch);
  EXPECT_TRUE(screen.state.replay.watched.empty());
  for (std::uint8_t i = 0; i < 8; ++i) {
    // Written straight into the state, with eight different keys, to fill the list without eight
    // rounds of clicks.
    screen.state.replay.watched.push_back(
        {screen.filter, ParameterId::member(ParameterKind::UnisonLevel, i)});
  }
  click(watch);
  EXPECT_EQ(screen.state.notice, app::kWatchLimitNotice);
  EXPECT_TRUE(shows(std::string(app::kWatchLimitNotice)));
  // The refused ninth leaves the list at eight; it is neither added nor put in place of an older
  // one.
  EXPECT_EQ(screen.state.replay.watched.size(), 8u);
}

}  // namespace
}  // namespace veltrane::workbench
