// A seeded walk through every kind of editor operation against the real
// processor: after each accepted answer the session holds exactly the
// processor's state and sound; a refusal leaves both histories as they were.
#include <random>

#include "core/sound/edit/design_edit.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "engine/editor/baseline.hpp"
#include "engine/editor/exposure.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using synth_host::Target;

// Depths of the sound and exposure histories with the identity of the current sound. The counts
// say how far each history reaches, and the identity ties them to one sound, so two equal values
// mean that a step moved neither.
struct Histories {
  std::size_t undo = 0;
  std::size_t redo = 0;
  std::size_t exposure_undo = 0;
  std::size_t exposure_redo = 0;
  sound::SoundIdentity current{};
  friend bool operator==(const Histories&, const Histories&) = default;
};

// The braces fill Histories by position, so this order must follow the order of its fields.
Histories histories_of(const editor::EditorSession& session) {
  return {session.sound.history->entries.size(), session.sound.history->redo.size(),
          session.exposure.undo.size(), session.exposure.redo.size(),
          session.sound.current.identity()};
}

// Applies one edit in a transaction of its own and returns the resulting sound. The session is
// only read here; it moves when a ticket prepared from this result has been exchanged.
sound::AuthoringResult edit_of(const editor::EditorSession& session,
                               const sound::DesignEdit& edit) {
  auto result = sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "walk"),
                                         std::span(&edit, 1));
  EXPECT_TRUE(result) << sound::fmt_authoring_error(result.error());
  return std::move(*result);
}

TEST_F(EditorHostFixture, ASeededWalkKeepsTheSessionOnTheHost) {
  // The seed is fixed and the draws are reduced with % and not with a library distribution, so the
  // same walk runs on every platform and a failing step can be repeated by its number.
  std::mt19937 random(20261229);
  editor::EditorSession session = open();
  int accepted = 0;
  for (int step = 0; step < 200; ++step) {
    SCOPED_TRACE(step);
    // Gives 0 to 10: ten numbered cases, and 10 falls to the default.
    const unsigned op = random() % 11;
    // Taken before anything is prepared, since each refusal below is compared with it.
    const Histories before = histories_of(session);
    const synth::Patch patch = sound::program_patch(*session.sound.current.patch());
    const std::vector<Target> exposed = editor::exposed_targets(session.host.validated.state);
    // Holds one of three outcomes after the switch: an error is a refusal, an empty optional means
    // there is nothing to send, and a ticket still has to be exchanged.
    editor::SessionResult<std::optional<editor::PreparedTicket>> prepared =
        std::optional<editor::PreparedTicket>{};
    // Lifts a plain ticket into the optional form that the undo, redo and exposure calls return by
    // themselves.
    const auto wrap = [](editor::SessionResult<editor::PreparedTicket> ticket) {
      if (!ticket)
        return editor::SessionResult<std::optional<editor::PreparedTicket>>(
            tl::unexpected(ticket.error()));
      return editor::SessionResult<std::optional<editor::PreparedTicket>>(*ticket);
    };
    switch (op) {
      case 0: {  // a value
        synth::VoiceConfig voice = patch.voice;
        // Draws 0 to 79 hundredths, so the gain lies between 0.1 and 0.89.
        voice.gain = 0.1f + static_cast<float>(random() % 80) / 100.0f;
        prepared = wrap(editor::prepare_sound_edit(
            session, snapshot(), edit_of(session, {sound::DesignEdit::Voice{voice}}), automatic()));
        break;
      }
      case 1: {  // the structure
        // Keeps the number of macros bounded over the walk: with five a sixth is added, with six
        // the first one is removed.
        if (patch.macros.size() >= 6) {
          prepared = wrap(editor::prepare_sound_edit(
              session, snapshot(),
              edit_of(session, {sound::DesignEdit::RemoveMacro{patch.macros.front().id}}),
              automatic()));
          break;
        }
        sound::SoundEditTransaction transaction =
            sound::begin_sound_edit_transaction(session.sound, "macro");
        synth::MacroSpec macro;
        // The identity comes from the transaction's own allocations and must be taken before the
        // transaction is moved into apply_sound_edits below.
        auto id = sound::allocate_macro_identity(transaction.allocations);
        ASSERT_TRUE(id);
        macro.id = *id;
        macro.name = "Walk";
        macro.value = synth::MappingValue::binary32(0.5f);
        const sound::DesignEdit add{sound::DesignEdit::AddMacro{macro}};
        auto result = sound::apply_sound_edits(std::move(transaction), std::span(&add, 1));
        ASSERT_TRUE(result) << sound::fmt_authoring_error(result.error());
        prepared =
            wrap(editor::prepare_sound_edit(session, snapshot(), std::move(*result), automatic()));
        break;
      }
      case 2:
        prepared = editor::prepare_history_undo(session, snapshot(), automatic());
        break;
      case 3:
        prepared = editor::prepare_history_redo(session, snapshot(), automatic());
        break;
      case 4: {  // exposure: one control fewer, or all of them
        std::vector<Target> targets;
        // Two exposed controls are needed so that one is left after the removal. With fewer, the
        // second draw is not made at all and the full list is used.
        if (exposed.size() >= 2 && random() % 2 == 0) {
          targets = exposed;
          targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(random() % targets.size()));
        } else {
          targets = synth_host::host_control_catalogue(patch, *session.sound.current.effects());
          // Of the global controls only the hot ones stay in the list; targets of other kinds are
          // kept as they are.
          std::erase_if(targets, [](const Target& t) {
            const auto* global = std::get_if<Target::Global>(&t.kind);
            return global != nullptr && !synth_host::global_control_is_hot(global->id);
          });
        }
        std::optional<synth_host::NewTargetPolicy> policy;
        // One draw in three names the Manual policy; otherwise the change is prepared with no
        // policy given.
        if (random() % 3 == 0) policy = synth_host::NewTargetPolicy::Manual;
        prepared = editor::prepare_exposure_change(session, snapshot(), targets, policy);
        break;
      }
      case 5:
        prepared = editor::prepare_exposure_undo(session, snapshot());
        break;
      case 6:
        prepared = editor::prepare_exposure_redo(session, snapshot());
        break;
      case 7: {  // a reservation
        sound::SoundEditTransaction transaction =
            sound::begin_sound_edit_transaction(session.sound, "reserve");
        (void)sound::allocate_macro_identity(transaction.allocations);
        // Putting the current document back leaves the identity allocated above as the only thing
        // this transaction changes.
        auto result =
            sound::replace_transaction_document(std::move(transaction), session.sound.current);
        ASSERT_TRUE(result);
        prepared =
            wrap(editor::prepare_sound_edit(session, snapshot(), std::move(*result), automatic()));
        break;
      }
      case 8: {  // an import keeping the exposed controls
        synth::VoiceConfig voice = patch.voice;
        voice.velocity_amount = static_cast<float>(random() % 100) / 100.0f;
        const auto policy = random() % 2 == 0 ? synth_host::NewTargetPolicy::Automatic
                                              : synth_host::NewTargetPolicy::Manual;
        // The list of exposed controls read at the start of the step is handed over as the choice,
        // so the import has the same controls to expose as before it.
        prepared = wrap(editor::sound_import_prepare(
            session, snapshot(), edit_of(session, {sound::DesignEdit::Voice{voice}}), exposed,
            policy));
        break;
      }
      case 9: {  // the host sets its state between preparing and sending
        synth::VoiceConfig voice = patch.voice;
        voice.gain = 0.05f + static_cast<float>(random() % 80) / 100.0f;
        auto ticket = editor::prepare_sound_edit(
            session, snapshot(), edit_of(session, {sound::DesignEdit::Voice{voice}}), automatic());
        ASSERT_TRUE(ticket) << session_text(ticket.error());
        // The state set is the very one just saved, and the ticket must still be answered as
        // stale: setting a state is enough to outdate it, even when the contents are equal.
        host::Ref<host::MemoryStream> saved(new host::MemoryStream());
        ASSERT_EQ(processor_->getState(saved.get()), vst3::kResultOk);
        host::Ref<host::MemoryStream> again(new host::MemoryStream(saved->bytes()));
        ASSERT_EQ(processor_->setState(again.get()), vst3::kResultOk);
        auto answered = exchange(session, *ticket);
        ASSERT_FALSE(answered);
        EXPECT_EQ(session_text(answered.error()), editor::kStaleHostText);
        EXPECT_EQ(histories_of(session), before);
        // The session was built on the state before setState, so it has to be reloaded before the
        // next step can prepare anything on it. The ticket is already answered, hence the continue
        // past the common exchange.
        ASSERT_TRUE(editor::editor_session_reload(session, snapshot()));
        expect_session_is_host(session);
        continue;
      }
      // Draws 0 to 49, so the attack lies between 1.0 and 50.0.
      default: {  // a baseline of the attack
        const editor::PhysicalControl control{editor::PhysicalControl::Global{
            synth::GlobalControlId::Attack, 1.0 + static_cast<double>(random() % 50)}};
        prepared = wrap(editor::physical_baseline_build(session, snapshot(), "Authoring baseline",
                                                        std::span(&control, 1), automatic()));
        break;
      }
    }
    if (!prepared) {
      // Refused before anything was sent: nothing moved.
      EXPECT_FALSE(editor::has_pending_edit(session)) << session_text(prepared.error());
      EXPECT_EQ(histories_of(session), before);
      continue;
    }
    // Preparing succeeded but gave no ticket. Nothing is sent, and the step does not count as
    // accepted.
    if (!*prepared) {
      EXPECT_EQ(histories_of(session), before);
      continue;
    }
    auto answered = exchange(session, **prepared);
    if (!answered) {
      EXPECT_EQ(histories_of(session), before) << session_text(answered.error());
      // Fatal, because a ticket left pending after a refusal would carry over into every later
      // step of the walk.
      ASSERT_FALSE(editor::has_pending_edit(session)) << session_text(answered.error());
      continue;
    }
    ++accepted;
    expect_session_is_host(session);
  }
  // The walk is a walk of admissions, not of refusals.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
