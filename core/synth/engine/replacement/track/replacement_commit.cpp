/*
 * Replaces track sources, effects and effect controls in an engine as one group, all or nothing. A
 * commit leases the group from the slot's mailbox and runs the checks on members, reservations and
 * effects before it changes a track; a refusal writes one error into each member. Once admitted,
 * effects or controls go in first and the members follow. An outgoing source that still sounds
 * moves into an old tail of its track, and the idle, voice and work queries count those tails too.
 * The slot must first be built by engine_replacement_setup, before rendering starts.
 */
#include "core/synth/engine/replacement/track/replacement_commit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/replacement/handoff_slot.hpp"
#include "core/synth/runtime/mapping/mapping_install.hpp"

namespace veltrane::synth {

namespace {

using Error = TrackReplacementError;

// A track at this generation takes no more replacements: adding one would wrap to 0 and make an
// old number look current.
constexpr std::uint64_t kGenerationExhausted = std::numeric_limits<std::uint64_t>::max();

bool alignment_drained(const LatencyAlignment& alignment) {
  return alignment.kind == AlignmentKind::None || !alignment_holds_samples(alignment);
}

// What a refused continuation check reads as.
MappingContinuationError continuation_refusal(MappingInstallResult result) {
  // A code that is not listed falls to IncompatibleRuntime, so it still reads as a refusal.
  switch (result.code) {
    case 5:
      return {MappingContinuationError::UnsupportedInstrument{}};
    case 7:
      return {MappingContinuationError::WrongSource{}};
    case 9:
      return {MappingContinuationError::InvalidControls{}};
    case 0:
    case 1:
      return {storage::SynthesisStorageError(storage::UnadmittedPreparation{})};
    default:
      return {MappingContinuationError::IncompatibleRuntime{}};
  }
}

void add_report(VoiceWorkEstimate& total, const InstrumentSource& source) {
  const VoiceWorkerReport report = source.voice_worker_report();
  // The pool enters as a number and only the highest is kept, so sources that share a pool do not
  // add it up. The other two fields are sums that stop at the maximum instead of wrapping.
  total.largest =
      std::max<std::uint64_t>(total.largest, reinterpret_cast<std::uintptr_t>(report.pool));
  total.present = base::saturating_add<std::uint64_t>(total.present, report.present);
  total.bytes = base::saturating_add<std::uint64_t>(total.bytes, report.bytes);
}

// Members that passed their own checks get the error as well, because the group is refused as a
// whole.
void write_results(PreparedReplacement& group, const Error& error) {
  for (PreparedMember& member : group.members) member.result = error;
}

CommitOutcome refused_outcome() {
  CommitOutcome outcome;
  outcome.refused = true;
  return outcome;
}

// The first preflight failure of the group, or nothing. Admitted members
// carry their placement, new generation and slot.
std::optional<Error> preflight(SynthEngine& engine, EngineReplacementSlot& slot,
                               PreparedReplacement& group) {
  // Members are checked in order and the first failure ends the loop. Earlier members may by then
  // carry a placement, which has no effect because the commit stops.
  for (std::size_t i = 0; i < group.members.size(); ++i) {
    PreparedMember& member = group.members[i];
    // Setup makes one handle per engine, so comparing addresses tells whether the member was
    // prepared for this one.
    if (member.handle.get() != slot.handle.get()) return Error{Error::WrongEngine{}};
    // This must come before the track number is used to index the engine's tracks and the slot's
    // tails.
    if (member.track >= engine.tracks.size()) return Error{Error::UnknownTrack{member.track}};
    // Two members for one track would both pass against the same generation
    // and the second would displace the first's old tail.
    for (std::size_t j = 0; j < i; ++j) {
      if (group.members[j].track == member.track) {
        return Error{Error::DuplicateTrack{member.track}};
      }
    }
    EngineTrack& track = engine.tracks[member.track];
    // A member without an expected generation accepts whatever the track has now. With the track
    // at 7, an expected 7 leads to a new generation of 8, while an expected 6 is refused as stale
    // with both numbers.
    if (member.expected_generation && *member.expected_generation != track.generation) {
      return Error{Error::StaleGeneration{*member.expected_generation, track.generation}};
    }
    const std::uint64_t g = member.expected_generation.value_or(track.generation);
    if (g == kGenerationExhausted) return Error{Error::GenerationExhausted{}};

    MemberPlacement placement = MemberPlacement::Swap;
    std::uint64_t tail_slot = 0;
    if (auto* continuation = std::get_if<ContinuationMember>(&member.kind)) {
      base::ensure(continuation->install != nullptr, "prepared mapping install");
      const PreparedMappingInstall& install = *continuation->install;
      const MappingInstallResult checked = track.source->preflight_mapping_install(install);
      if (checked != kMappingInstallInstalled) {
        return Error{Error::Mapping{continuation_refusal(checked)}};
      }
      // An in-place install leaves the track's work model untouched, so the new program must have
      // an equal one or the track's model would no longer describe what runs.
      if (!track.work_model || !install.program ||
          *track.work_model != install.program->work_model) {
        return Error{Error::UnmodelledGraph{}};
      }
      placement = MemberPlacement::InPlace;
    } else {
      const auto& source = std::get<SourceMember>(member.kind);
      // A source without a work model is acceptable only while the engine sets no work limits to
      // hold it against.
      if (!source.work_model && engine.work_limits) return Error{Error::UnmodelledGraph{}};
      const std::vector<OldTail>& tails = slot.old_tails[member.track];
      // The size stands for "none found". With the first of three tails taken and the second
      // empty, the result is 1; with all three taken it stays 3 and the member is refused.
      std::size_t free = tails.size();
      for (std::size_t s = 0; s < tails.size(); ++s) {
        if (!tails[s]) {
          free = s;
          break;
        }
      }
      // A free tail is required even if the old source turns out to be silent, because that is
      // known only after the swap, when refusing is no longer possible.
      if (free == tails.size()) return Error{Error::TailCapacity{}};
      tail_slot = free;
    }
    member.placement = placement;
    member.new_generation = g + 1;
    member.tail_slot = tail_slot;
  }
  return std::nullopt;
}

void commit_in_place(SynthEngine& engine, PreparedMember& member) {
  auto* continuation = std::get_if<ContinuationMember>(&member.kind);
  if (continuation == nullptr) base::internal_error("internal error: entered unreachable code");
  EngineTrack& track = engine.tracks[member.track];
  // Preflight has already accepted this install. A refusal now would leave the group half applied,
  // so it counts as an internal error and not as an outcome.
  if (track.source->install_mapping(*continuation->install) != kMappingInstallInstalled) {
    base::internal_error("all mapping owners preflighted before any group mutation");
  }
  track.generation = member.new_generation;
}

// Returns whether the old source still sounds and must be kept as a tail.
bool commit_swap(SynthEngine& engine, PreparedMember& member) {
  EngineTrack& track = engine.tracks[member.track];
  SourceMember& incoming = old_tail_member(member);
  // The outgoing source is let go while `track.source` still names it; after the swap these calls
  // would reach the new one. The pedal is lifted as well, so that it does not hold the released
  // notes.
  engine_release_pending_keys(track);
  track.source->set_sustain_pedal(false);
  track.source->all_notes_off();
  playback_sequencer_reset(track.sequencer, engine.transport.position);
  // Swapping leaves the old source, its alignment and its work model in the member. Nothing is
  // destroyed here, and the member is ready to be stored as a tail.
  std::swap(track.source, incoming.source);
  std::swap(track.alignment, incoming.alignment);
  std::swap(track.work_model, incoming.work_model);
  // The old tail fades on at the gain the track had.
  incoming.gain = track.gain;
  // The new source takes over the expression and pedal state kept on the track, so a pedal held
  // across the change still counts.
  if (track.channel_expression) track.source->set_channel_expression(*track.channel_expression);
  track.source->set_sustain_pedal(track.sustain);
  track.generation = member.new_generation;
  return !source_member_died_away(incoming);
}

// The group's effect replacement and control batch, checked before any
// track changes.
std::optional<Error> admit_effects(const SynthEngine& engine, const PreparedReplacement& group) {
  // A group may carry an effect replacement or a control batch, but not both.
  if (group.effects && group.controls) return Error{Error::InvalidEffectControlBinding{}};
  // A recording travels with exactly the control batch it captured.
  if (group.recording && group.recorded_controls != group.controls) {
    return Error{Error::InvalidEffectControlBinding{}};
  }
  if (group.controls) {
    if (auto checked = preflight_effect_controls(engine, *group.controls); !checked) {
      return Error{Error::EffectControls{checked.error()}};
    }
  }
  if (group.effects) {
    if (auto refused = effect_handoff_admit(engine, *group.effects)) {
      // Refusals other than the two named here are reported as a wrong engine.
      switch (*refused) {
        case EffectReplacementOutcome::GenerationExhausted:
          return Error{Error::GenerationExhausted{}};
        case EffectReplacementOutcome::IncompatibleState:
          return Error{Error::IncompatibleEffectState{}};
        default:
          return Error{Error::WrongEngine{}};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

SourceMember& old_tail_member(PreparedMember& member) {
  // Commit also calls this for the incoming member of a swap. Continuation members are installed
  // in place and leave no old source behind.
  auto* source = std::get_if<SourceMember>(&member.kind);
  if (source == nullptr) {
    base::internal_error(
        "internal error: entered unreachable code: mapping owners never enter old-tail storage");
  }
  return *source;
}

const SourceMember& old_tail_member(const PreparedMember& member) {
  // The other overload only looks the source up and changes nothing, so casting const away here
  // lets both share one check.
  return old_tail_member(const_cast<PreparedMember&>(member));
}

bool source_member_died_away(const SourceMember& member) {
  // An idle source is not enough: its alignment may still hold delayed samples that have yet to be
  // heard.
  return member.source->is_idle() && alignment_drained(member.alignment);
}

bool engine_all_sources_quiescent(const SynthEngine& engine) {
  for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
    const EngineTrack& track = engine.tracks[t];
    if (!track.source->is_idle() || !alignment_drained(track.alignment)) return false;
    if (old_tail_active_voices(engine, t) != 0) return false;
    if (engine.replacement && t < engine.replacement->old_tails.size()) {
      for (const OldTail& tail : engine.replacement->old_tails[t]) {
        if (tail && !source_member_died_away(old_tail_member(tail->member()))) return false;
      }
    }
  }
  // Effects can ring on after the sources have fallen silent, so they are asked last.
  return engine_effects_quiescent(engine);
}

bool track_has_activity(const SynthEngine& engine, std::uint64_t track) {
  // An unknown track reads as inactive. Unlike engine_all_sources_quiescent, this looks at one
  // track and leaves the effects out.
  if (track >= engine.tracks.size()) return false;
  const EngineTrack& own = engine.tracks[track];
  if (!own.source->is_idle() || !alignment_drained(own.alignment)) return true;
  if (!engine.replacement || track >= engine.replacement->old_tails.size()) return false;
  for (const OldTail& tail : engine.replacement->old_tails[track]) {
    if (tail && !source_member_died_away(old_tail_member(tail->member()))) return true;
  }
  return false;
}

std::uint64_t old_tail_active_voices(const SynthEngine& engine, std::size_t track) {
  // Without a replacement slot there are no tails, so the count is zero.
  if (!engine.replacement || track >= engine.replacement->old_tails.size()) return 0;
  std::uint64_t voices = 0;
  for (const OldTail& tail : engine.replacement->old_tails[track]) {
    if (tail) voices += old_tail_member(tail->member()).source->active_voices();
  }
  return voices;
}

tl::expected<SynthEngine, TrackReplacementError> engine_replacement_setup(
    SynthEngine engine, std::uint64_t tail_capacity, float latency_ceiling) {
  // The finite test is needed for NaN, which would pass both range comparisons because each of
  // them is false for it.
  if (!std::isfinite(latency_ceiling) || latency_ceiling < 0.0f ||
      latency_ceiling > kMaxTrackLatency || tail_capacity < 1 ||
      tail_capacity > kMaxReplacementMembers) {
    return tl::unexpected(Error{Error::InvalidPolicy{}});
  }
  // Setup replaces the alignments and adds the slot, so the engine must be silent and not yet
  // rendering. A telemetry block with a second owner also counts as already running.
  if (engine.rendering_started || !engine_all_sources_quiescent(engine) || engine.replacement ||
      (engine.telemetry && engine.telemetry.use_count() > 1)) {
    return tl::unexpected(Error{Error::AlreadyRunning{}});
  }
  for (const EngineTrack& track : engine.tracks) {
    const float latency = track.source->latency_frames();
    // Written as a negated comparison so that a NaN latency is refused too.
    if (!(latency <= latency_ceiling)) {
      return tl::unexpected(Error{Error::LatencyExceeded{latency, latency_ceiling}});
    }
  }
  // A replacement on a zone's track must keep both MPE capabilities.
  std::vector<bool> mpe_tracks(engine.tracks.size(), false);
  // Both tracks named by each present MPE input are marked; a number beyond the last track is
  // skipped.
  if (engine.telemetry) {
    const EngineTelemetry& telemetry = *engine.telemetry;
    for (std::size_t n = 0; n < telemetry.mpe_input_count; ++n) {
      const MpeInputStateRecord& state = telemetry.mpe_inputs[n];
      if (!state.present) continue;
      for (const std::uint8_t t : {state.config.lower_track, state.config.upper_track}) {
        if (t < mpe_tracks.size()) mpe_tracks[t] = true;
      }
    }
  }

  // The reservation must exceed the ceiling by at least 32 frames even after rounding. For a
  // ceiling of 2^-19 the sum rounds to 32, which is too little, so the next float up, 32 + 2^-18,
  // is used.
  float reservation = latency_ceiling + 32.0f;
  if (reservation - latency_ceiling < 32.0f) {
    reservation = std::nextafter(reservation, std::numeric_limits<float>::infinity());
  }
  // The engine was passed by value, so if one alignment fails, the tracks already changed are
  // discarded along with it.
  for (EngineTrack& track : engine.tracks) {
    auto alignment = build_alignment(validated_track_latency(track.source->latency_frames()),
                                     reservation, engine.budget);
    if (!alignment) return tl::unexpected(Error{Error::Resource{alignment.error()}});
    track.alignment = std::move(*alignment);
  }

  auto handle = std::make_shared<ReplacementHandle>();
  handle->track_count = engine.tracks.size();
  handle->mpe_tracks = std::move(mpe_tracks);
  handle->tail_capacity = tail_capacity;
  handle->latency_ceiling = latency_ceiling;
  handle->budget = engine.budget;
  handle->sample_rate = engine.sample_rate;
  handle->latency_reservation = reservation;
  handle->voice_workers = engine.offline_workers;

  auto [producer, consumer] = sync::owned_mailbox_new<PreparedReplacement>(tail_capacity);
  auto slot = std::make_shared<EngineReplacementSlot>(EngineReplacementSlot{
      std::move(handle), std::move(consumer),
      std::make_shared<sync::OwnedMailboxProducer<PreparedReplacement>>(std::move(producer)),
      engine.telemetry, std::vector<std::vector<OldTail>>(engine.tracks.size()), false});
  // Each track gets its full set of empty tails now, so a commit fills an existing place and does
  // not grow the vector.
  for (auto& tails : slot->old_tails) tails.resize(tail_capacity);
  if (engine.telemetry) {
    engine.telemetry->latency_reservation.store(reservation, std::memory_order_relaxed);
  }
  // From here on a second setup is refused, because the engine already has a slot.
  engine.replacement = std::move(slot);
  return engine;
}

std::optional<ReplacementProducer> engine_replacement_handle(const SynthEngine& engine) {
  if (!engine.replacement) return std::nullopt;
  const EngineReplacementSlot& slot = *engine.replacement;
  return ReplacementProducer{slot.handle, slot.producer, slot.telemetry};
}

ReplacementPublication publish_replacement(ReplacementProducer& producer,
                                           std::unique_ptr<PreparedReplacement> group) {
  auto exchanged = exchange_shared_handoff_slot(*producer.producer, std::move(group));
  return {exchanged.accepted, std::move(exchanged.returned)};
}

std::optional<CommitOutcome> commit_replacement(SynthEngine& engine,
                                                const TrackReservations* reservations,
                                                std::uint64_t frames) {
  // Source programs travel with groups only once they can be published; the
  // block length matters to them alone.
  static_cast<void>(frames);
  // No slot and nothing pending both give no outcome, which callers can tell from a refused one.
  if (!engine.replacement) return std::nullopt;
  EngineReplacementSlot& slot = *engine.replacement;
  sync::SpanLease<PreparedReplacement> span = slot.consumer.try_lease_span();
  if (span.kind == sync::SpanLeaseKind::Nothing) return std::nullopt;
  // The lease retires the group, whatever it carries, when it goes.
  sync::MailboxLease<PreparedReplacement>& lease = *span.lease;
  PreparedReplacement& group = *lease.value();
  // A short lease still gives access to the group, so the reason can be written into its members
  // before it goes back.
  if (span.kind == sync::SpanLeaseKind::Short) {
    write_results(group, Error{Error::TailCapacity{}});
    return refused_outcome();
  }
  if (auto error = preflight(engine, slot, group)) {
    write_results(group, *error);
    return refused_outcome();
  }
  // A null set means that no track is reserved. The bound is tested first because
  // std::bitset::test throws for a position outside the set.
  if (reservations != nullptr) {
    for (const PreparedMember& member : group.members) {
      if (member.track < kReservableTracks && reservations->test(member.track)) {
        write_results(group, Error{Error::SourceProgramRefused{}});
        return refused_outcome();
      }
    }
  }

  // This is the last check that may refuse. Everything after it changes the engine, and a failure
  // there is an internal error.
  if (auto refusal = admit_effects(engine, group)) {
    write_results(group, *refusal);
    return refused_outcome();
  }

  CommitOutcome outcome;
  if (group.effects) {
    outcome.effect_chain = effect_handoff_install_admitted(engine, *group.effects);
  }
  if (group.controls) {
    // The same batch passed preflight_effect_controls in admit_effects, so a failure here would
    // mean the engine changed in between.
    base::ensure(apply_effect_controls(engine, *group.controls).has_value(),
                 "all source and effects controls admitted before group mutation");
  }
  if (group.recording) {
    // The stamp is marked in the same step that installs the group, and its identity and sequence
    // go into the outcome for the recorder to note.
    group.recording.stamp->mark_committed();
    outcome.summary = {
        true, {group.recording.stamp->recording_identity(), group.recording.stamp->sequence()}};
  }
  EngineTelemetry* telemetry = slot.telemetry.get();
  // Splitting the group's lease gives each member its own, so a tail can hold on to one member
  // while the others are released. `lease` has been moved from, so the loop goes through
  // `members`.
  sync::MappedLeases<PreparedReplacement> members = sync::map_lease(std::move(lease));
  for (std::size_t i = 0; i < members.size() && members[i]; ++i) {
    PreparedMember& member = members[i]->member();
    base::ensure(member.placement != MemberPlacement::NotAdmitted, "every member admitted");
    bool keep_tail = false;
    if (member.placement == MemberPlacement::InPlace) {
      commit_in_place(engine, member);
    } else {
      keep_tail = commit_swap(engine, member);
    }
    // The result is written while the member is still leased, before it is stored as a tail or
    // released.
    member.result = MemberCommitted{member.new_generation};
    if (telemetry != nullptr && telemetry->track_counters != nullptr) {
      telemetry->track_counters[member.track].store(member.new_generation,
                                                    std::memory_order_relaxed);
    }
    outcome.members[outcome.member_count++] = {member.track, member.new_generation};
    // Preflight saw this tail empty and refused two members on one track, so nothing else in the
    // group has claimed it. The lease moves into the tail and keeps the old source alive while it
    // fades.
    if (keep_tail) {
      OldTail& tail = slot.old_tails[member.track][member.tail_slot];
      tail.reset();
      tail.emplace(std::move(*members[i]));
    }
    // A member that was not kept is released here, together with the silent source the swap put
    // into it.
    members[i].reset();
  }
  return outcome;
}

VoiceWorkEstimate engine_voice_work_estimate(const SynthEngine& engine) {
  VoiceWorkEstimate total;
  // Old tails are counted beside the current sources, since both may hold workers and memory.
  for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
    add_report(total, *engine.tracks[t].source);
    if (!engine.replacement || t >= engine.replacement->old_tails.size()) continue;
    for (const OldTail& tail : engine.replacement->old_tails[t]) {
      if (tail) add_report(total, *old_tail_member(tail->member()).source);
    }
  }
  return total;
}

tl::expected<VoiceWorkEstimate, OfflineError> engine_prepare_voice_workers(SynthEngine& engine,
                                                                           std::uint64_t workers) {
  // Workers are set up ahead of the first block; once rendering has started, the request is
  // refused before anything is touched.
  if (engine.rendering_started) {
    return tl::unexpected(OfflineError{OfflineError::Kind::AlreadyRendering, {}});
  }
  std::vector<InstrumentSource*> sources;
  for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
    sources.push_back(engine.tracks[t].source.get());
    if (!engine.replacement || t >= engine.replacement->old_tails.size()) continue;
    for (OldTail& tail : engine.replacement->old_tails[t]) {
      if (tail) sources.push_back(old_tail_member(tail->member()).source.get());
    }
  }
  // One source that wants workers is enough, and the answer goes to the slot along with the
  // requested count.
  bool needed = false;
  for (InstrumentSource* source : sources) {
    if (source->wants_voice_workers()) {
      needed = true;
      break;
    }
  }
  // The slot is configured before a source is attached to it, so a refusal here returns with no
  // source changed.
  if (auto configured = configure_worker_slot(*engine.offline_workers, workers, needed);
      !configured) {
    return tl::unexpected(configured.error());
  }
  for (InstrumentSource* source : sources) {
    if (auto attached = attach_worker_slot(*engine.offline_workers, *source); !attached) {
      return tl::unexpected(attached.error());
    }
  }
  // Taken after attaching, so the reports reflect the workers the sources now have.
  return engine_voice_work_estimate(engine);
}

}  // namespace veltrane::synth
