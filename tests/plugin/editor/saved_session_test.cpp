// A session as Ardour's GUI keeps it: edits made in the editor, the host's
// parameter replay in the calls Ardour makes (the processor's state read at
// save, then setState, setComponentState and the stored parameter values
// replayed into the first block when the session is opened again), and the
// state read back must be the state that was saved.
#include <bit>
#include <string>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/edit/effect_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "engine/editor/authoring.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using synth_host::Target;

constexpr double kRate = 48000.0;
constexpr vst3::int32 kBlock = 512;

// The JSON text of a component stream: 4 bytes of length, then the text.
std::string stream_text(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 4) return {};
  return std::string(bytes.begin() + 4, bytes.end());
}

// The host slots bound to output effect parameters of node `node`.
std::vector<std::uint32_t> effect_slots(const synth_host::State& state, std::uint32_t node) {
  std::vector<std::uint32_t> slots;
  for (std::uint32_t slot = 0; slot < state.bindings.size(); ++slot) {
    const auto& target = state.bindings[slot];
    if (!target) continue;
    const auto* effect = std::get_if<Target::OutputEffect>(&target->kind);
    if (effect != nullptr && effect->key.node == node) slots.push_back(slot);
  }
  return slots;
}

std::optional<std::uint32_t> slot_of(const synth_host::State& state, const Target& target) {
  for (std::uint32_t slot = 0; slot < state.bindings.size(); ++slot) {
    if (state.bindings[slot] == target) return slot;
  }
  return std::nullopt;
}

class SavedSessionFixture : public EditorHostFixture {
 protected:
  void start_processing() {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, kBlock, kRate};
    ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
    ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
    ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
    processing_ = true;
  }
  void stop_processing() {
    if (!processing_) return;
    EXPECT_EQ(processor_->setProcessing(0), vst3::kResultOk);
    EXPECT_EQ(processor_->setActive(0), vst3::kResultOk);
    processing_ = false;
  }
  void TearDown() override {
    stop_processing();
    EditorHostFixture::TearDown();
  }

  // One block carrying `values` (slot, normalized) as single points at 0,
  // as Ardour hands its queued parameter changes to the next process call.
  vst3::tresult block(const std::vector<std::pair<vst3::ParamID, double>>& values) {
    host::ProcessCall call(kBlock, kRate);
    for (const auto& [id, value] : values) {
      vst3::int32 index = 0;
      vst3::IParamValueQueue* queue = call.input_changes().addParameterData(&id, &index);
      vst3::int32 point = 0;
      queue->addPoint(0, value, &point);
    }
    return processor_->process(&call.data(kBlock));
  }

  // Ardour's replay of every host parameter: the value the controller shows,
  // carried at binary32 precision, for each exposed slot.
  std::vector<std::pair<vst3::ParamID, double>> replay_all() {
    std::vector<std::pair<vst3::ParamID, double>> values;
    for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) {
      values.emplace_back(slot, static_cast<float>(controller_->getParamNormalized(slot)));
    }
    return values;
  }

  std::vector<std::uint8_t> saved() {
    host::Ref<host::MemoryStream> stream(new host::MemoryStream());
    EXPECT_EQ(processor_->getState(stream.get()), vst3::kResultOk);
    return stream->bytes();
  }

  synth_host::State processor_state() { return snapshot().document.state; }

  // Echo appended after the input, with the editor's automatic bindings.
  std::uint32_t add_echo(editor::EditorSession& session) {
    const fx::EffectDocument& document = *session.sound.current.effects();
    fx::EffectNodeSpec echo;
    for (const auto& node : document.nodes) echo.id = std::max(echo.id, node.id + 1);
    // The kind as the editor's Add effect menu offers it.
    for (const auto& entry : sound::effect_kind_catalogue()) {
      if (entry.kind.id() == fx::EffectKindId::Echo) echo.kind = entry.kind;
    }
    echo.inputs.push_back(fx::EffectConnection{document.output, 1.0});
    const sound::DesignEdit edits[] = {
        {sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::AddNode{echo}}}},
        {sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::SetOutput{echo.id}}}},
    };
    auto made = sound::apply_sound_edits(
        sound::begin_sound_edit_transaction(session.sound, "Add Echo"), edits);
    EXPECT_TRUE(made) << (made ? "" : sound::fmt_authoring_error(made.error()));
    if (!made) return 0;
    auto ticket = editor::prepare_sound_edit(session, snapshot(), std::move(*made), automatic());
    EXPECT_TRUE(ticket) << session_text(ticket.error());
    if (!ticket) return 0;
    auto accepted = exchange(session, *ticket);
    EXPECT_TRUE(accepted) << session_text(accepted.error());
    return echo.id;
  }

  bool processing_ = false;
};

// A second instance, opened from saved bytes in Ardour's order.
struct Reopened {
  vst3::tresult component = vst3::kResultFalse;
  vst3::tresult controller = vst3::kResultFalse;
};

// Echo added in the editor, then every bound slot replayed by the host at
// the precision it keeps: the state saved afterwards is one this instrument
// reads, through the processor and through the controller.
TEST_F(SavedSessionFixture, AnAddedEffectWithItsSlotsReplayedSavesAStateTheInstrumentReads) {
  editor::EditorSession session = open();
  const std::uint32_t echo = add_echo(session);
  ASSERT_NE(echo, 0u);
  const synth_host::State after_add = processor_state();
  const std::vector<std::uint32_t> slots = effect_slots(after_add, echo);
  ASSERT_FALSE(slots.empty());
  ASSERT_NO_FATAL_FAILURE(start_processing());
  ASSERT_EQ(block(replay_all()), vst3::kResultOk);
  // A change of every Echo slot, as a user drags the host's controls.
  std::vector<std::pair<vst3::ParamID, double>> moved;
  for (const std::uint32_t slot : slots) moved.emplace_back(slot, 0.5);
  ASSERT_EQ(block(moved), vst3::kResultOk);
  stop_processing();

  const std::vector<std::uint8_t> bytes = saved();
  auto decoded = synth_host::host_state_decode_json(stream_text(bytes));
  ASSERT_TRUE(decoded) << synth_host::host_error_text(decoded.error()) << "\n"
                       << stream_text(bytes);
  ASSERT_TRUE(decoded->output_effects);
  const fx::EffectDocument& effects = *decoded->output_effects;
  std::uint32_t needed = 1;
  for (const auto& node : effects.nodes) {
    needed = std::max(needed, fx::effect_node_minimal_schema_version(node));
  }
  EXPECT_EQ(effects.schema_version, needed) << "the lowest schema that holds the document";

  // Ardour's load: the component's state, then the controller's.
  host::Ref<host::MemoryStream> in(new host::MemoryStream(bytes));
  EXPECT_EQ(processor_->setState(in.get()), vst3::kResultOk);
  host::Ref<host::MemoryStream> again(new host::MemoryStream(bytes));
  EXPECT_EQ(controller_->setComponentState(again.get()), vst3::kResultOk);
}

// The host's replay of every slot, then one slot moved: every other value of
// the document keeps its exact bits, and a parameter the document leaves at
// its default stays absent.
TEST_F(SavedSessionFixture, OneHostChangeLeavesEveryOtherValueAndAbsenceAsItWas) {
  const synth_host::State before = processor_state();
  ASSERT_FALSE(before.patch.nodes.empty());
  const synth::ParameterKey fine{before.patch.nodes.front().id,
                                 synth::ParameterId::fixed(synth::ParameterKind::Fine)};
  const auto slot = slot_of(before, Target{Target::Parameter{fine}});
  ASSERT_TRUE(slot);
  ASSERT_NO_FATAL_FAILURE(start_processing());
  ASSERT_EQ(block(replay_all()), vst3::kResultOk);
  const synth_host::State replayed = processor_state();
  EXPECT_EQ(replayed.patch, before.patch) << "a replay of the values the host was shown";
  EXPECT_EQ(replayed.normalized_bits, before.normalized_bits);

  ASSERT_EQ(block({{*slot, 0.75}}), vst3::kResultOk);
  synth_host::State after = processor_state();
  stop_processing();
  ASSERT_NE(after.patch, before.patch);
  // Put the one value back: nothing else moved.
  auto& node = after.patch.nodes.front();
  const auto old =
      synth::parameter_values_get(before.patch.nodes.front().parameters, fine.parameter);
  if (old) {
    (void)synth::parameter_values_set(node.parameters, fine.parameter, *old);
  } else {
    (void)synth::parameter_values_remove(node.parameters, fine.parameter);
  }
  EXPECT_EQ(after.patch, before.patch);
  for (std::uint32_t i = 0; i < synth_host::kHostSlotCount; ++i) {
    if (i != *slot) {
      EXPECT_EQ(after.normalized_bits[i], before.normalized_bits[i]) << i;
    }
  }
}

// Ardour replays the plain value it stored for every slot through
// plainParamToNormalized; a slot that is unbound in the instance (an Echo's
// delay of 350 ms saved in a sound the instance does not hold) costs no
// other change of the same block.
TEST_F(SavedSessionFixture, AStoredValueForAnUnboundSlotCostsNoOtherChangeOfItsBlock) {
  const synth_host::State before = processor_state();
  const synth::ParameterKey fine{before.patch.nodes.front().id,
                                 synth::ParameterId::fixed(synth::ParameterKind::Fine)};
  const auto slot = slot_of(before, Target{Target::Parameter{fine}});
  ASSERT_TRUE(slot);
  vst3::ParamID unbound = 0;
  while (unbound < synth_host::kHostSlotCount && before.bindings[unbound]) ++unbound;
  ASSERT_LT(unbound, synth_host::kHostSlotCount);
  const double stored = controller_->plainParamToNormalized(unbound, 350.0);
  const double moved = controller_->plainParamToNormalized(*slot, 25.0);
  ASSERT_NO_FATAL_FAILURE(start_processing());
  ASSERT_EQ(block({{unbound, stored}, {*slot, moved}}), vst3::kResultOk);
  stop_processing();
  const synth_host::State after = processor_state();
  const auto value =
      synth::parameter_values_get(after.patch.nodes.front().parameters, fine.parameter);
  ASSERT_TRUE(value);
  EXPECT_NEAR(value->widened(), 25.0, 1e-3);
}

// Ardour's load: the component's state, the controller's, and its stored
// value of every parameter (slots, channel controls, pedals) replayed at
// binary32 precision to the controller and the first block. The editor
// opened then finds nothing changed: no restartComponent (which Ardour
// answers by marking the session modified), and the same saved state.
TEST_F(SavedSessionFixture, AReplayAtLoadThenTheEditorOpeningChangeNothing) {
  auto handler = host::make_ref<host::ComponentHandler>();
  ASSERT_EQ(controller_->setComponentHandler(handler.get()), vst3::kResultOk);
  const std::vector<std::uint8_t> bytes = saved();
  host::Ref<host::MemoryStream> a(new host::MemoryStream(bytes));
  ASSERT_EQ(processor_->setState(a.get()), vst3::kResultOk);
  host::Ref<host::MemoryStream> b(new host::MemoryStream(bytes));
  ASSERT_EQ(controller_->setComponentState(b.get()), vst3::kResultOk);

  std::vector<vst3::ParamID> ids;
  for (vst3::ParamID slot = 0; slot < synth_host::kHostSlotCount; ++slot) ids.push_back(slot);
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    for (std::uint32_t kind = 0; kind < synth_host::kChannelControlKinds; ++kind) {
      ids.push_back(synth_host::channel_control_parameter_id(
          static_cast<synth_host::ChannelControlKind>(kind), channel));
    }
    ids.push_back(synth_host::sustain_parameter_id(channel));
  }
  std::vector<std::pair<vst3::ParamID, double>> replay;
  for (const vst3::ParamID id : ids) {
    const float plain = static_cast<float>(
        controller_->normalizedParamToPlain(id, controller_->getParamNormalized(id)));
    const float normalized = static_cast<float>(controller_->plainParamToNormalized(id, plain));
    ASSERT_EQ(controller_->setParamNormalized(id, normalized), vst3::kResultOk) << id;
    replay.emplace_back(id, normalized);
  }
  ASSERT_NO_FATAL_FAILURE(start_processing());
  ASSERT_EQ(block(replay), vst3::kResultOk);
  stop_processing();
  const std::size_t calls = handler->calls().size();

  editor::EditorSession session = open();
  (void)session;
  for (std::size_t i = calls; i < handler->calls().size(); ++i) {
    EXPECT_NE(handler->calls()[i].kind, host::ComponentHandler::Kind::kRestartComponent)
        << "flags " << handler->calls()[i].flags;
  }
  EXPECT_EQ(stream_text(saved()), stream_text(bytes));
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
