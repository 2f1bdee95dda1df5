/*
 * Dispatches each engine command to a small handler that looks up its track or input and changes
 * the engine in place. Notes, whether sent directly or produced by an MPE receiver, meet in one
 * function, where sounding starts pass voice admission and everything else goes straight to the
 * track's source. Transport changes release the sequencers' pending keys before they stop or move
 * playback. A playback update swaps in new sequences first, then reuses the transport commands for
 * its seek and its run state.
 */
#include "core/synth/engine/apply/apply_command.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/engine/budget/work_budget.hpp"
#include "core/synth/engine/effects/bus_effects.hpp"
#include "core/synth/engine/mpe/mpe_input_host.hpp"

namespace veltrane::synth {

namespace {

// The one bounds check for track numbers; callers treat null as a missing track. Track 4 of a
// four-track engine gives null.
EngineTrack* find_track(SynthEngine& engine, std::uint8_t track) {
  return track < engine.tracks.size() ? &engine.tracks[track] : nullptr;
}

// Counts the voices of muted tracks too, since they can still be sounding. The sum saturates
// instead of wrapping, so a huge total cannot look like a small one to the voice cap.
std::uint64_t engine_active_voices(const SynthEngine& engine) {
  std::uint64_t total = 0;
  for (const EngineTrack& track : engine.tracks) {
    total = base::saturating_add<std::uint64_t>(total, track.source->active_voices());
  }
  return total;
}

// Runs a note start through track `t`'s admission and adds its refusals to
// the engine's counters.
// Whether the start reached the source and the source took it.
template <class Start>
bool admit_note_start(SynthEngine& engine, std::uint8_t t, Start&& start) {
  const std::uint64_t all_voices = engine_active_voices(engine);
  EngineTrack* track = find_track(engine, t);
  // A muted track refuses starts here without counting a refusal. The check covers starts only:
  // note-offs and pedal changes still reach a muted track, so its keys can be let go.
  if (track == nullptr || track->muted) return false;
  VoiceAdmission admission = prepare_voice_admission(engine.tracks, t, engine.work_limits);
  admission.source = track->source.get();
  // The voices of all the other tracks. With 10 voices in the engine and 3 on this track the base
  // is 7, and the cap check adds this track's own count back when it runs.
  admission.voice_base = all_voices - track->source->active_voices();
  admission.voice_cap = engine.voice_cap;
  const bool taken = start(admission);
  // The admission is made afresh for each start, so its counters hold this start's refusals alone
  // and can be added to the running totals.
  engine.voices_refused =
      base::saturating_add<std::uint32_t>(engine.voices_refused, admission.refused);
  engine.voices_refused_by_work =
      base::saturating_add<std::uint32_t>(engine.voices_refused_by_work, admission.refused_by_work);
  return taken;
}

// A start whose velocity converts to byte 0 is not a sounding one, so it needs no admission. The
// generic lambda answers false for the remaining event kinds.
bool is_sounding_start(const IdentifiedNoteEvent& event) {
  return std::visit(base::Overloaded{[](const IdentifiedNoteEvent::On& on) {
                                       return velocity_byte(on.start.velocity) != 0;
                                     },
                                     [](const IdentifiedNoteEvent::OnChannel& on) {
                                       return velocity_byte(on.start.velocity) != 0;
                                     },
                                     [](const auto&) { return false; }},
                    event.event);
}

// Whether the track took the command: a missing track takes nothing.
bool apply_note(SynthEngine& engine, const engine_command::Note& note) {
  EngineTrack* track = find_track(engine, note.track);
  return std::visit(
      base::Overloaded{
          [&](const NoteCommand::NoteOn& on) {
            return admit_note_start(engine, note.track, [&](VoiceAdmission& admission) {
              admitted_note_on(admission, on.pitch, on.detune_cents, on.velocity);
              return true;
            });
          },
          [&](const IdentifiedNoteEvent& event) {
            // Only sounding starts can need a new voice. Other identified events skip admission
            // and the mute check, and go to the source directly.
            if (is_sounding_start(event)) {
              return admit_note_start(engine, note.track, [&](VoiceAdmission& admission) {
                return admitted_identified_note(admission, event);
              });
            }
            return track != nullptr && track->source->identified_note(event);
          },
          [&](const NoteCommand::NoteOff& off) {
            if (track == nullptr) return false;
            track->source->note_off(off.pitch);
            return true;
          },
          [&](const NoteCommand::SustainPedal& pedal) {
            if (track == nullptr) return false;
            // The flag on the track mirrors what the source was told, so the two must change
            // together; both all-off commands below clear it as well.
            track->sustain = pedal.down;
            track->source->set_sustain_pedal(pedal.down);
            return true;
          },
          [&](const NoteCommand::AllNotesOff&) {
            if (track == nullptr) return false;
            track->sustain = false;
            track->source->all_notes_off();
            return true;
          },
          [&](const NoteCommand::AllSoundOff&) {
            if (track == nullptr) return false;
            track->sustain = false;
            track->source->all_sound_off();
            return true;
          }},
      note.command.command);
}

// What an MPE receiver asks of the engine: note events go through the same
// dispatch and admission as `Note` commands.
class EngineNoteContext final : public MpeNoteContext {
 public:
  explicit EngineNoteContext(SynthEngine& engine) noexcept : engine_(engine) {}

  bool deliver_identified(std::uint8_t track, const IdentifiedNoteEvent& event) override {
    // Wrapping the event as a `Note` command puts MPE notes under the same mute check, voice cap
    // and work limits as direct ones. The result tells the receiver whether the note was taken.
    return apply_note(engine_, engine_command::Note{track, NoteCommand{event}});
  }
  void sustain_pedal(std::uint8_t track, bool down) override {
    apply_note(engine_, engine_command::Note{track, NoteCommand{NoteCommand::SustainPedal{down}}});
  }
  void all_sound_off(std::uint8_t track) override {
    apply_note(engine_, engine_command::Note{track, NoteCommand{NoteCommand::AllSoundOff{}}});
  }
  bool set_global_expression(std::uint8_t track, const Expression& expression) override {
    EngineTrack* found = find_track(engine_, track);
    // The source is asked first and the track's copy is written only once it accepts, so a refusal
    // leaves `channel_expression` at the last value that took effect.
    if (found == nullptr || !found->source->set_channel_expression(expression)) return false;
    found->channel_expression = expression;
    return true;
  }
  bool identified_note_is_sounding(std::uint8_t track, NoteId id) override {
    const EngineTrack* found = find_track(engine_, track);
    return found != nullptr && found->source->is_note_id_active(id);
  }

 private:
  SynthEngine& engine_;
};

// Runs `act` on input `input`'s receiver, when there is one, and publishes
// its state afterwards.
template <class Act>
void with_mpe_receiver(SynthEngine& engine, std::uint8_t input, Act&& act) {
  // An input out of range or without a receiver returns here, so `act` does not run and nothing is
  // published.
  if (input >= engine.mpe_receivers.size() || !engine.mpe_receivers[input]) return;
  MpeReceiver& receiver = *engine.mpe_receivers[input];
  EngineNoteContext context(engine);
  act(receiver, context);
  EngineTelemetry& telemetry = *engine.telemetry;
  // Publishing comes after `act`, so the telemetry shows the receiver as this command left it.
  // Inputs without a present telemetry slot are still processed, just not reported.
  if (input < telemetry.mpe_input_count && telemetry.mpe_inputs[input].present) {
    publish_mpe_input_state(telemetry.mpe_inputs[input], receiver.telemetry());
  }
}

void apply_midi(SynthEngine& engine, const engine_command::Midi& midi) {
  with_mpe_receiver(engine, midi.input, [&](MpeReceiver& receiver, MpeNoteContext& context) {
    // Only channel messages reach the receiver; other MIDI events are dropped, though the
    // receiver's state is still published.
    if (const auto* channel = std::get_if<MidiChannelMessage>(&midi.event.event)) {
      receiver.receive(*channel, context);
    }
  });
}

void apply_params(SynthEngine& engine, const engine_command::Params& params) {
  EngineTrack* track = find_track(engine, params.track);
  if (track == nullptr) return;
  if (const auto* modular = std::get_if<ModularParamChange>(&params.params)) {
    // An expression change is also recorded on the track, but only for a source that accepts
    // modular updates. The settings themselves are passed on below whatever the answer.
    if (const auto* expression = std::get_if<Expression>(modular);
        expression != nullptr && track->source->accepts_modular_updates()) {
      track->channel_expression = *expression;
    }
  }
  track->source->apply_settings(params.params);
}

void apply_mute(SynthEngine& engine, const engine_command::TrackMute& mute) {
  EngineTrack* track = find_track(engine, mute.track);
  // Repeating the current state does nothing; otherwise a second unmute would reset a sequencer
  // that is already playing.
  if (track == nullptr || track->muted == mute.muted) return;
  track->muted = mute.muted;
  if (!mute.muted) {
    // Unmuting lines the sequencer up with the transport's present position instead of where it
    // stood when the track was muted.
    playback_sequencer_reset(track->sequencer, engine.transport.position);
    return;
  }
  // Muting lets go of the sequencer's pending keys and then of all other notes. It uses the
  // notes-off call, not the sound-off one that `AllSoundOff` uses.
  engine_release_pending_keys(*track);
  track->source->all_notes_off();
  track->sustain = false;
}

void release_every_track(SynthEngine& engine) {
  for (EngineTrack& track : engine.tracks) engine_release_pending_keys(track);
}

void apply_transport(SynthEngine& engine, const TransportCommand& command) {
  Transport& transport = engine.transport;
  // Play only raises the flag and leaves the position alone, so playback goes on from wherever the
  // last stop or seek left it.
  std::visit(base::Overloaded{[&](const TransportCommand::Play&) { transport.running = true; },
                              [&](const TransportCommand::Stop&) {
                                // Releases only keys the sequencers hold; notes started by note
                                // commands are not touched by a stop.
                                release_every_track(engine);
                                transport.running = false;
                              },
                              [&](const TransportCommand::Seek& seek) {
                                // Keys are released before any sequencer is moved, while each
                                // still holds its pending keys from the old position.
                                release_every_track(engine);
                                transport.position = seek.frame;
                                for (EngineTrack& track : engine.tracks) {
                                  playback_sequencer_reset(track.sequencer, seek.frame);
                                }
                              },
                              [&](const TransportCommand::SetLoop& set) {
                                // An empty or inverted region is no loop.
                                transport.loop_armed =
                                    set.region && set.region->end_frame > set.region->start_frame;
                                // The bounds are written only for a usable region. A region from
                                // 480 to 480 disarms the loop and leaves the earlier bounds in
                                // place, unused until another region arms it.
                                if (transport.loop_armed) {
                                  transport.loop_start = set.region->start_frame;
                                  transport.loop_end = set.region->end_frame;
                                }
                              }},
             command.command);
}

}  // namespace

void engine_release_pending_keys(EngineTrack& track) {
  playback_sequencer_release_pending(track.sequencer,
                                     [&](std::uint8_t key) { track.source->note_off(key); });
}

void engine_apply_command(SynthEngine& engine, const EngineCommand& command) {
  std::visit(base::Overloaded{
                 [](const engine_command::Nop&) {},
                 [&](const engine_command::Midi& midi) { apply_midi(engine, midi); },
                 [&](const engine_command::ResetMpeInput& reset) {
                   with_mpe_receiver(engine, reset.input,
                                     [](MpeReceiver& receiver, MpeNoteContext& context) {
                                       receiver.reset_input(context);
                                     });
                 },
                 [&](const engine_command::Note& note) { apply_note(engine, note); },
                 [&](const engine_command::Params& params) { apply_params(engine, params); },
                 [&](const engine_command::TrackGain& gain) {
                   EngineTrack* track = find_track(engine, gain.track);
                   // The finite test has to come before the clamp, because a clamp does not turn
                   // NaN into one of its bounds. Finite gains are limited: 6.0 becomes 4.0 and
                   // -1.0 becomes 0.0.
                   if (track == nullptr || !std::isfinite(gain.gain)) return;
                   track->gain.target = static_cast<double>(std::clamp(gain.gain, 0.0f, 4.0f));
                 },
                 [&](const engine_command::MasterGain& gain) {
                   if (!std::isfinite(gain.gain)) return;
                   // The limited value is stored twice, as a float in `master_target` and as the
                   // gain's own target, and both must stay equal.
                   engine.master_target = std::clamp(gain.gain, 0.0f, 4.0f);
                   engine.master_gain.target = static_cast<double>(engine.master_target);
                 },
                 [&](const engine_command::TrackMute& mute) { apply_mute(engine, mute); },
                 [&](const TransportCommand& transport) { apply_transport(engine, transport); },
                 [&](const MusicalTime& time) { (void)engine_apply_musical_time(engine, time); },
                 [&](const engine_command::EffectParameter& effect) {
                   engine_apply_effect_parameter(engine, effect);
                 },
                 [&](const engine_command::EffectReset& reset) {
                   engine_apply_effect_reset(engine, reset);
                 }},
             command);
}

tl::expected<void, MusicalClockError> engine_apply_musical_time(SynthEngine& engine,
                                                                const MusicalTime& time) {
  // The change is worked out as a separate value and assigned only on success, so a refused time
  // leaves the clock as it was.
  auto changed = apply_musical_clock_change(engine.musical_clock, time);
  if (!changed) return tl::unexpected(changed.error());
  engine.musical_clock = *changed;
  return {};
}

// The steps run in a fixed order: sequences, longest length, seek, then run state. An entry for a
// missing track is skipped and keeps the sequence it came with.
void engine_apply_playback_update(SynthEngine& engine, PlaybackUpdate& update) {
  for (PlaybackUpdate::Sequence& entry : update.sequences) {
    EngineTrack* track = find_track(engine, entry.track);
    if (track == nullptr) continue;
    // Swapping hands the old sequence back through `update` without freeing it here. The reset
    // comes after the swap so that it works on the new sequence.
    std::swap(track->sequencer.sequence, entry.sequence);
    playback_sequencer_reset(track->sequencer, engine.transport.position);
  }
  // Recomputed over all tracks, because the sequence just replaced may have been the longest. If
  // lengths are 960 and 480 and the first is replaced by one of 240, the result drops to 480.
  std::uint64_t longest = 0;
  for (const EngineTrack& track : engine.tracks) {
    longest = std::max(longest, track.sequencer.sequence.length);
  }
  engine.longest_sequence = longest;
  // Seeking after the swap positions the new sequences, and seeking before the run state means
  // that a play starts from the new position.
  if (update.seek) {
    engine_apply_command(engine, TransportCommand{TransportCommand::Seek{*update.seek}});
  }
  if (update.run == 0) engine_apply_command(engine, TransportCommand{TransportCommand::Stop{}});
  if (update.run == 1) engine_apply_command(engine, TransportCommand{TransportCommand::Play{}});
}

}  // namespace veltrane::synth
