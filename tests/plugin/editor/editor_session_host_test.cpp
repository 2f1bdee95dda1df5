// The editor session against the real processor through the real bridge:
// every edit kind admitted or reserved, undone and redone, exposure edits
// with their own history, and the refusals that leave both histories as
// they were.
#include <algorithm>
#include <cmath>

#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "engine/editor/authoring.hpp"
#include "engine/editor/baseline.hpp"
#include "engine/editor/exposure.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using editor::BindingsRequest;
using synth_host::Target;

// The first node parameter of the document that takes fractional values.
struct ParameterChoice {
  // A node id and a parameter key together, because the same parameter key can occur on several
  // nodes of the same kind. It means something only when descriptor is set.
  synth::ParameterKey key;
  // Null when no parameter of the patch qualified. Check this member, not the key, to tell a match
  // from a default result.
  const synth::ParameterDescriptor* descriptor = nullptr;
};
// Nodes are walked in patch order and parameters in catalogue order, so the same patch gives the
// same choice each time. Two calls of value_edit on an unchanged session therefore move the same
// parameter.
ParameterChoice first_parameter(const synth::Patch& patch) {
  for (const auto& node : patch.nodes) {
    for (const auto& descriptor : synth::parameter_catalog_for_node(node.kind)) {
      // An integer parameter could not hold most fractions of its range, and a range whose ends
      // are equal would turn every fraction into the same value. The strict comparison leaves such
      // fixed parameters out.
      if (descriptor.scale != synth::ParameterScale::Integer &&
          descriptor.maximum > descriptor.minimum) {
        return {{node.id, descriptor.key}, &descriptor};
      }
    }
  }
  return {};
}

// A value edit of that parameter to `fraction` of its range.
sound::AuthoringResult value_edit(const editor::EditorSession& session, double fraction) {
  // The edit is built on the session's current document, not on a fresh host snapshot. Since the
  // session is const here, nothing in it moves until the result is prepared and its answer is
  // matched.
  const synth::Patch patch = sound::program_patch(*session.sound.current.patch());
  const ParameterChoice choice = first_parameter(patch);
  // Linear between the ends: a range of 0 to 8 with fraction 0.25 gives 0 + 0.25 * 8 = 2. The
  // arithmetic is done in double and narrowed once at the end, because Parameter32 carries a
  // float.
  const float value =
      static_cast<float>(choice.descriptor->minimum +
                         fraction * (choice.descriptor->maximum - choice.descriptor->minimum));
  const sound::DesignEdit edit{
      sound::DesignEdit::Parameter32{choice.key.node, choice.key.parameter, value}};
  return sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "value"),
                                  std::span(&edit, 1))
      .value();
}

// A structural edit: one more macro, with an identity of the session's.
sound::AuthoringResult macro_edit(const editor::EditorSession& session, float value) {
  // The transaction is opened before the macro is built, because the identity has to be drawn from
  // this transaction's own allocations. The edit then carries the reservation together with the
  // macro that uses it.
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(session.sound, "macro");
  const std::uint32_t id = sound::allocate_macro_identity(transaction.allocations).value();
  synth::MacroSpec macro;
  macro.id = id;
  macro.name = "Depth";
  macro.value = synth::MappingValue::binary32(value);
  const sound::DesignEdit edit{sound::DesignEdit::AddMacro{macro}};
  return sound::apply_sound_edits(std::move(transaction), std::span(&edit, 1)).value();
}

// An output effect with parameters: a gain node after the input.
sound::AuthoringResult effect_edit(const editor::EditorSession& session) {
  fx::EffectNodeSpec gain;
  // The id is fixed at 1, and the output effect baseline test addresses the node by that number
  // later.
  gain.id = 1;
  gain.kind = fx::effect_kind(fx::EffectKindId::Gain);
  gain.inputs.push_back(fx::EffectConnection{0, 1.0});
  // Adding comes before selecting: SetOutput names node 1, which exists only once AddNode has been
  // applied. Both steps go into one transaction.
  const sound::DesignEdit edits[] = {
      {sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::AddNode{gain}}}},
      {sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::SetOutput{1}}}},
  };
  return sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "effect"),
                                  edits)
      .value();
}

TEST_F(EditorHostFixture, OpensFromTheProcessorsSnapshot) {
  editor::EditorSession session = open();
  expect_session_is_host(session);
  EXPECT_FALSE(editor::has_pending_edit(session));
  // Numbering starts at 1, so the first edit prepared on a fresh session gets that number; the
  // next test checks it on the ticket.
  EXPECT_EQ(session.next_edit, 1u);
  EXPECT_FALSE(sound::peek_undo_document(session.sound));
}

TEST_F(EditorHostFixture, ValueAndStructuralEditsAreAdmittedUndoneAndRedone) {
  editor::EditorSession session = open();
  const sound::SoundIdentity original = session.sound.current.identity();

  // Preparing only records the edit as pending in the session. The exchange that follows carries
  // it to the processor and matches the answer, and only then do the session's document and
  // history move.
  auto value =
      editor::prepare_sound_edit(session, snapshot(), value_edit(session, 0.25), automatic());
  ASSERT_TRUE(value) << session_text(value.error());
  EXPECT_EQ(value->number, 1u);
  auto accepted = exchange(session, *value);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  // The result has two layers: an error when the answer was refused, and otherwise a bool that is
  // true for an admission and false for a reservation.
  EXPECT_TRUE(*accepted);
  expect_session_is_host(session);
  EXPECT_TRUE(session.awaiting_render);
  // Settled: the same ticket no longer names a pending edit.
  EXPECT_EQ(session_text(editor::pending_edit_check(session, *value).error()),
            editor::kNoLongerPendingText);

  auto structural =
      editor::prepare_sound_edit(session, snapshot(), macro_edit(session, 0.5f), automatic());
  ASSERT_TRUE(structural) << session_text(structural.error());
  accepted = exchange(session, *structural);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  expect_session_is_host(session);
  EXPECT_EQ(sound::sound_history_undo_count(session.sound), 2u);

  // Undo runs newest first, so the macro goes in the first round and the value edit in the second.
  // Each undo is itself a prepared request that the processor has to answer.
  for (int step = 0; step < 2; ++step) {
    auto undo = editor::prepare_history_undo(session, snapshot(), automatic());
    // The outer result fails on an error, while the inner one is empty when there is no step to
    // undo. Both must hold before the ticket can be read as **undo.
    ASSERT_TRUE(undo && *undo) << (undo ? "nothing to undo" : session_text(undo.error()));
    // An ordinary step recorded no bindings: an admission with the caller's.
    const auto* admit = std::get_if<editor::EditorRequest::Admit>(&session.pending->request.kind);
    // The request is inspected before the exchange because the pointer leads into session.pending,
    // which an accepted answer settles.
    ASSERT_NE(admit, nullptr);
    EXPECT_EQ(admit->bindings, automatic());
    accepted = exchange(session, **undo);
    ASSERT_TRUE(accepted) << session_text(accepted.error());
    expect_session_is_host(session);
  }
  // Two edits and two undos were admitted, yet the identity equals the first one, so it does not
  // count admissions.
  EXPECT_EQ(session.sound.current.identity(), original);
  // An exhausted history is not an error: the call succeeds with an empty ticket.
  auto nothing = editor::prepare_history_undo(session, snapshot(), automatic());
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  auto redo = editor::prepare_history_redo(session, snapshot(), automatic());
  ASSERT_TRUE(redo && *redo);
  accepted = exchange(session, **redo);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  expect_session_is_host(session);
  // One redo restores only the older step, the value edit, which is enough to make the sound
  // differ from the original.
  EXPECT_NE(session.sound.current.identity(), original);
}

TEST_F(EditorHostFixture, ImportWithItsBindingsIsUndoneToTheBindingsBefore) {
  editor::EditorSession session = open();
  // Targets and policy are copied now, because the accepted import replaces the host state they
  // are read from.
  const std::vector<Target> before = editor::exposed_targets(session.host.validated.state);
  const synth_host::NewTargetPolicy policy_before = session.host.validated.state.new_target_policy;
  ASSERT_FALSE(before.empty());
  // The import exposes only the first control and exposes nothing new by itself.
  const std::vector<Target> chosen{before.front()};
  auto ticket = editor::sound_import_prepare(session, snapshot(), macro_edit(session, 0.75f),
                                             chosen, synth_host::NewTargetPolicy::Manual);
  ASSERT_TRUE(ticket) << session_text(ticket.error());
  auto accepted = exchange(session, *ticket);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  expect_session_is_host(session);
  EXPECT_EQ(editor::exposed_targets(session.host.validated.state), chosen);
  EXPECT_EQ(session.host.validated.state.new_target_policy, synth_host::NewTargetPolicy::Manual);
  // The import leaves one bindings record in the session, and the undo below relies on it to
  // restore the earlier exposure.
  ASSERT_EQ(session.bindings.size(), 1u);

  auto undo = editor::prepare_history_undo(session, snapshot(), automatic());
  ASSERT_TRUE(undo && *undo) << (undo ? "nothing to undo" : session_text(undo.error()));
  // An ordinary step is undone by an Admit, but this one has to put targets and policy back along
  // with the sound, so it travels as an Import.
  EXPECT_TRUE(std::holds_alternative<editor::EditorRequest::Import>(session.pending->request.kind));
  accepted = exchange(session, **undo);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  expect_session_is_host(session);
  EXPECT_EQ(editor::exposed_targets(session.host.validated.state), before);
  EXPECT_EQ(session.host.validated.state.new_target_policy, policy_before);
}

TEST_F(EditorHostFixture, ExposureChangesHaveTheirOwnHistory) {
  editor::EditorSession session = open();
  const std::vector<Target> all = editor::exposed_targets(session.host.validated.state);
  // With a single target, the shortened list would equal the full one and there would be no change
  // to prepare.
  ASSERT_GE(all.size(), 2u);
  const std::vector<Target> fewer(all.begin(), all.begin() + 1);

  auto change = editor::prepare_exposure_change(session, snapshot(), fewer, std::nullopt);
  ASSERT_TRUE(change && *change) << (change ? "no change" : session_text(change.error()));
  auto accepted = exchange(session, **change);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  expect_session_is_host(session);
  EXPECT_EQ(editor::exposed_targets(session.host.validated.state), fewer);
  EXPECT_TRUE(editor::exposure_can_undo(session));
  // The sound history is not the exposure's.
  EXPECT_FALSE(sound::peek_undo_document(session.sound));

  auto undo = editor::prepare_exposure_undo(session, snapshot());
  ASSERT_TRUE(undo && *undo);
  // Undo of an exposure goes through the processor as well, so the host's targets change only
  // after this exchange.
  ASSERT_TRUE(exchange(session, **undo));
  EXPECT_EQ(editor::exposed_targets(session.host.validated.state), all);
  EXPECT_TRUE(editor::exposure_can_redo(session));
  auto redo = editor::prepare_exposure_redo(session, snapshot());
  ASSERT_TRUE(redo && *redo);
  ASSERT_TRUE(exchange(session, **redo));
  EXPECT_EQ(editor::exposed_targets(session.host.validated.state), fewer);
  expect_session_is_host(session);

  // A value edit keeps the exposure history; an import that exposes other
  // controls clears it.
  auto value =
      editor::prepare_sound_edit(session, snapshot(), value_edit(session, 0.6), automatic());
  ASSERT_TRUE(value);
  ASSERT_TRUE(exchange(session, *value));
  EXPECT_TRUE(editor::exposure_can_undo(session));
  // At this point the redo has left the host exposing only the first target, so importing with the
  // full list really changes the exposure. That is why both directions of the exposure history are
  // dropped.
  auto import = editor::sound_import_prepare(session, snapshot(), macro_edit(session, 0.1f), all,
                                             synth_host::NewTargetPolicy::Automatic);
  ASSERT_TRUE(import) << session_text(import.error());
  auto imported = exchange(session, *import);
  ASSERT_TRUE(imported) << session_text(imported.error());
  EXPECT_FALSE(editor::exposure_can_undo(session));
  EXPECT_FALSE(editor::exposure_can_redo(session));
}

TEST_F(EditorHostFixture, AnUnchangedBaselineIsAReservation) {
  editor::EditorSession session = open();
  const synth::Patch patch = sound::program_patch(*session.sound.current.patch());
  const synth::GlobalControlState globals = synth::project_global_controls(patch);
  // The control is given the value just read from the same patch, so the baseline leaves the
  // document as it was and there is nothing to admit.
  const editor::PhysicalControl same{editor::PhysicalControl::Global{
      synth::GlobalControlId::Gain,
      synth::global_control_value(globals, synth::GlobalControlId::Gain)}};
  auto ticket = editor::physical_baseline_build(session, snapshot(), "Authoring baseline",
                                                std::span(&same, 1), automatic());
  ASSERT_TRUE(ticket) << session_text(ticket.error());
  EXPECT_TRUE(
      std::holds_alternative<editor::EditorRequest::Reserve>(session.pending->request.kind));
  auto accepted = exchange(session, *ticket);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  // False marks an accepted reservation; a refusal would have failed the assertion above instead.
  EXPECT_FALSE(*accepted);
  expect_session_is_host(session);
}

TEST_F(EditorHostFixture, AnOutputEffectBaselineReachesTheProcessor) {
  editor::EditorSession session = open();
  // The gain node has to be admitted first, since the baseline below addresses a parameter of node
  // 1.
  auto effect = editor::prepare_sound_edit(session, snapshot(), effect_edit(session), automatic());
  ASSERT_TRUE(effect) << session_text(effect.error());
  ASSERT_TRUE(exchange(session, *effect));
  const auto table = fx::effect_kind_descriptor_table(fx::EffectKindId::Gain);
  ASSERT_FALSE(table.empty());
  const fx::EffectParameterDescriptor& descriptor = table.front();
  // For a range of 0 to 8 this gives 0 + 0.375 * 8 = 3. The value stays a double all the way, so
  // the final check can ask for exact equality.
  const double value = descriptor.minimum + 0.375 * (descriptor.maximum - descriptor.minimum);
  const editor::PhysicalControl control{
      editor::PhysicalControl::OutputEffect{fx::EffectParameterKey{1, descriptor.key}, value}};
  auto ticket = editor::physical_baseline_build(session, snapshot(), "Authoring baseline",
                                                std::span(&control, 1), automatic());
  ASSERT_TRUE(ticket) << session_text(ticket.error());
  auto accepted = exchange(session, *ticket);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  expect_session_is_host(session);
  // Read again from the host rather than from the session, to show what the processor itself
  // holds. The snapshot is kept in a variable because nodes refers into it.
  const editor::HostSnapshot now = snapshot();
  ASSERT_TRUE(now.document.state.output_effects);
  const auto& nodes = now.document.state.output_effects->nodes;
  const auto node =
      std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.id == 1; });
  ASSERT_NE(node, nodes.end());
  // Presence is asserted first, because at() throws for a missing key.
  ASSERT_TRUE(node->parameters.contains(descriptor.key));
  EXPECT_EQ(node->parameters.at(descriptor.key), value);
}

TEST_F(EditorHostFixture, PlayModeIsAuthoredThroughAnAdmission) {
  editor::EditorSession session = open();
  synth::GlobalControlState globals =
      synth::project_global_controls(sound::program_patch(*session.sound.current.patch()));
  // This changes only the local copy of the globals. The value 1.0 selects the monophonic mode, as
  // the last check of the test confirms.
  ASSERT_TRUE(synth::accept_global_control_update(globals, synth::GlobalControlId::PlayMode, 1.0));
  // The globals carry the whole control state, while the selection names the one control to be
  // authored from it.
  const synth::GlobalControlId selection[] = {synth::GlobalControlId::PlayMode};
  auto ticket = editor::global_authoring_build(session, snapshot(), "Play mode", globals, selection,
                                               automatic());
  ASSERT_TRUE(ticket) << session_text(ticket.error());
  auto accepted = exchange(session, *ticket);
  ASSERT_TRUE(accepted) << session_text(accepted.error());
  expect_session_is_host(session);
  EXPECT_TRUE(std::holds_alternative<synth::PlayMode::Monophonic>(
      snapshot().document.state.patch.play_mode.mode));
}

TEST_F(EditorHostFixture, AHostStateSetBeforeSendingIsStale) {
  editor::EditorSession session = open();
  auto ticket =
      editor::prepare_sound_edit(session, snapshot(), value_edit(session, 0.3), automatic());
  ASSERT_TRUE(ticket);
  host::Ref<host::MemoryStream> saved(new host::MemoryStream());
  ASSERT_EQ(processor_->getState(saved.get()), vst3::kResultOk);
  // A second stream over the same bytes keeps setState independent of the position at which
  // getState left the first one.
  host::Ref<host::MemoryStream> again(new host::MemoryStream(saved->bytes()));
  // The restored bytes are the ones just saved, and the ticket still becomes stale. Equal content
  // is therefore not enough to keep a prepared edit valid.
  ASSERT_EQ(processor_->setState(again.get()), vst3::kResultOk);

  auto answered = exchange(session, *ticket);
  ASSERT_FALSE(answered);
  EXPECT_EQ(session_text(answered.error()), editor::kStaleHostText);
  // A stale answer drops the pending edit without adding an undo step, so the session is free to
  // prepare again.
  EXPECT_FALSE(editor::has_pending_edit(session));
  EXPECT_FALSE(sound::peek_undo_document(session.sound));
  // The next preparation is allowed at once; against the new host it needs a reload.
  EXPECT_EQ(session_text(editor::prepare_sound_edit(session, snapshot(), value_edit(session, 0.3),
                                                    automatic())
                             .error()),
            editor::kStaleHostText);
  // Reloading moves the session onto the new host state. The edit is then built afresh from the
  // reloaded session, as the old ticket cannot be reused.
  ASSERT_TRUE(editor::editor_session_reload(session, snapshot()));
  auto next =
      editor::prepare_sound_edit(session, snapshot(), value_edit(session, 0.3), automatic());
  ASSERT_TRUE(next) << session_text(next.error());
  ASSERT_TRUE(exchange(session, *next));
  expect_session_is_host(session);
}

TEST_F(EditorHostFixture, ARenderedAdmissionIsAcknowledged) {
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 48000.0};
  // VST3 expects this order: setup while inactive, then activation, then processing. The end of
  // the test stops in reverse.
  ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
  ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
  ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
  host::ProcessCall call(256, 48000.0);
  // A fatal assertion returns only from the lambda, not from the test, and needs the lambda to
  // return void.
  const auto render = [&](int blocks) {
    for (int b = 0; b < blocks; ++b)
      ASSERT_EQ(processor_->process(&call.data(256)), vst3::kResultOk);
  };
  // Blocks run before the session opens, so the later acknowledgement cannot come from these
  // earlier ones.
  render(2);
  editor::EditorSession session = open();
  auto ticket =
      editor::prepare_sound_edit(session, snapshot(), macro_edit(session, 0.5f), automatic());
  ASSERT_TRUE(ticket) << session_text(ticket.error());
  ASSERT_TRUE(exchange(session, *ticket));
  ASSERT_TRUE(session.awaiting_render);
  // Until a block ran, the admission is not rendered.
  EXPECT_FALSE(editor::session_status_acknowledge(session, status()).value());
  // Four blocks of 256 frames are 1024 frames, about 21 ms at 48 kHz. The status is fetched anew
  // afterwards, and acknowledging it clears awaiting_render.
  render(4);
  EXPECT_TRUE(editor::session_status_acknowledge(session, status()).value());
  EXPECT_FALSE(session.awaiting_render);
  // Processing stops before deactivation, mirroring the start.
  ASSERT_EQ(processor_->setProcessing(0), vst3::kResultOk);
  ASSERT_EQ(processor_->setActive(0), vst3::kResultOk);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
