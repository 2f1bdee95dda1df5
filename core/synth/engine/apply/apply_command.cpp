#include "core/synth/engine/apply/apply_command.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/engine/budget/work_budget.hpp"

namespace veltrane::synth {

namespace {

EngineTrack* find_track(SynthEngine& engine, std::uint8_t track) {
  return track < engine.tracks.size() ? &engine.tracks[track] : nullptr;
}

std::uint64_t engine_active_voices(const SynthEngine& engine) {
  std::uint64_t total = 0;
  for (const EngineTrack& track : engine.tracks) {
    total = base::saturating_add<std::uint64_t>(total, track.source->active_voices());
  }
  return total;
}

// Runs a note start through track `t`'s admission and adds its refusals to
// the engine's counters.
template <class Start>
void admit_note_start(SynthEngine& engine, std::uint8_t t, Start&& start) {
  const std::uint64_t all_voices = engine_active_voices(engine);
  EngineTrack* track = find_track(engine, t);
  if (track == nullptr || track->muted) return;
  VoiceAdmission admission = prepare_voice_admission(engine.tracks, t, engine.work_limits);
  admission.source = track->source.get();
  admission.voice_base = all_voices - track->source->active_voices();
  admission.voice_cap = engine.voice_cap;
  start(admission);
  engine.voices_refused =
      base::saturating_add<std::uint32_t>(engine.voices_refused, admission.refused);
  engine.voices_refused_by_work =
      base::saturating_add<std::uint32_t>(engine.voices_refused_by_work, admission.refused_by_work);
}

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

void apply_note(SynthEngine& engine, const engine_command::Note& note) {
  EngineTrack* track = find_track(engine, note.track);
  std::visit(
      base::Overloaded{[&](const NoteCommand::NoteOn& on) {
                         admit_note_start(engine, note.track, [&](VoiceAdmission& admission) {
                           admitted_note_on(admission, on.pitch, on.detune_cents, on.velocity);
                         });
                       },
                       [&](const IdentifiedNoteEvent& event) {
                         if (is_sounding_start(event)) {
                           admit_note_start(engine, note.track, [&](VoiceAdmission& admission) {
                             admitted_identified_note(admission, event);
                           });
                         } else if (track != nullptr) {
                           track->source->identified_note(event);
                         }
                       },
                       [&](const NoteCommand::NoteOff& off) {
                         if (track != nullptr) track->source->note_off(off.pitch);
                       },
                       [&](const NoteCommand::SustainPedal& pedal) {
                         if (track == nullptr) return;
                         track->sustain = pedal.down;
                         track->source->set_sustain_pedal(pedal.down);
                       },
                       [&](const NoteCommand::AllNotesOff&) {
                         if (track == nullptr) return;
                         track->sustain = false;
                         track->source->all_notes_off();
                       },
                       [&](const NoteCommand::AllSoundOff&) {
                         if (track == nullptr) return;
                         track->sustain = false;
                         track->source->all_sound_off();
                       }},
      note.command.command);
}

void apply_params(SynthEngine& engine, const engine_command::Params& params) {
  EngineTrack* track = find_track(engine, params.track);
  if (track == nullptr) return;
  if (const auto* modular = std::get_if<ModularParamChange>(&params.params)) {
    if (const auto* expression = std::get_if<Expression>(modular);
        expression != nullptr && track->source->accepts_modular_updates()) {
      track->channel_expression = *expression;
    }
  }
  track->source->apply_settings(params.params);
}

void apply_mute(SynthEngine& engine, const engine_command::TrackMute& mute) {
  EngineTrack* track = find_track(engine, mute.track);
  if (track == nullptr || track->muted == mute.muted) return;
  track->muted = mute.muted;
  if (!mute.muted) {
    playback_sequencer_reset(track->sequencer, engine.transport.position);
    return;
  }
  engine_release_pending_keys(*track);
  track->source->all_notes_off();
  track->sustain = false;
}

void release_every_track(SynthEngine& engine) {
  for (EngineTrack& track : engine.tracks) engine_release_pending_keys(track);
}

void apply_transport(SynthEngine& engine, const TransportCommand& command) {
  Transport& transport = engine.transport;
  std::visit(base::Overloaded{[&](const TransportCommand::Play&) { transport.running = true; },
                              [&](const TransportCommand::Stop&) {
                                release_every_track(engine);
                                transport.running = false;
                              },
                              [&](const TransportCommand::Seek& seek) {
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
  std::visit(
      base::Overloaded{
          // No MPE receivers or effect runtimes exist in these engines yet:
          // the commands addressed to them find nothing to act on.
          [](const engine_command::Nop&) {}, [](const engine_command::Midi&) {},
          [](const engine_command::ResetMpeInput&) {},
          [&](const engine_command::Note& note) { apply_note(engine, note); },
          [&](const engine_command::Params& params) { apply_params(engine, params); },
          [&](const engine_command::TrackGain& gain) {
            EngineTrack* track = find_track(engine, gain.track);
            if (track == nullptr || !std::isfinite(gain.gain)) return;
            track->gain.target = static_cast<double>(std::clamp(gain.gain, 0.0f, 4.0f));
          },
          [&](const engine_command::MasterGain& gain) {
            if (!std::isfinite(gain.gain)) return;
            engine.master_target = std::clamp(gain.gain, 0.0f, 4.0f);
            engine.master_gain.target = static_cast<double>(engine.master_target);
          },
          [&](const engine_command::TrackMute& mute) { apply_mute(engine, mute); },
          [&](const TransportCommand& transport) { apply_transport(engine, transport); },
          [&](const MusicalTime& time) { (void)engine_apply_musical_time(engine, time); },
          [](const engine_command::EffectParameter&) {}, [](const engine_command::EffectReset&) {}},
      command);
}

tl::expected<void, MusicalClockError> engine_apply_musical_time(SynthEngine& engine,
                                                                const MusicalTime& time) {
  auto changed = apply_musical_clock_change(engine.musical_clock, time);
  if (!changed) return tl::unexpected(changed.error());
  engine.musical_clock = *changed;
  return {};
}

void engine_apply_playback_update(SynthEngine& engine, PlaybackUpdate& update) {
  for (PlaybackUpdate::Sequence& entry : update.sequences) {
    EngineTrack* track = find_track(engine, entry.track);
    if (track == nullptr) continue;
    std::swap(track->sequencer.sequence, entry.sequence);
    playback_sequencer_reset(track->sequencer, engine.transport.position);
  }
  std::uint64_t longest = 0;
  for (const EngineTrack& track : engine.tracks) {
    longest = std::max(longest, track.sequencer.sequence.length);
  }
  engine.longest_sequence = longest;
  if (update.seek) {
    engine_apply_command(engine, TransportCommand{TransportCommand::Seek{*update.seek}});
  }
  if (update.run == 0) engine_apply_command(engine, TransportCommand{TransportCommand::Stop{}});
  if (update.run == 1) engine_apply_command(engine, TransportCommand{TransportCommand::Play{}});
}

}  // namespace veltrane::synth
