// The engine side of track replacement: enabling it before the first render,
// the producer handle through which the control side publishes prepared
// groups, the commit on the audio thread at a block start, and the old
// tails, the replaced sources that keep sounding until they die away and
// then travel back to the control side inside their group.
//
// Nothing here allocates or frees on the audio thread: the commit exchanges
// fields between tracks and members, and a group goes back through its
// mailbox slot once its last member lease is dropped.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/sync/owned_mailbox.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/replacement/track/track_replacement.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxReplacementMembers = sync::kMaxLeaseSlots;
inline constexpr std::size_t kReservableTracks = 256;

using OldTail = std::optional<sync::MappedMemberLease<PreparedReplacement>>;

// The source member an old tail holds; a continuation member there is an
// internal error.
SourceMember& old_tail_member(PreparedMember& member);
const SourceMember& old_tail_member(const PreparedMember& member);
// Idle, with nothing left in its latency alignment.
bool source_member_died_away(const SourceMember& member);

// Absent from an engine until `engine_replacement_setup` ran.
struct EngineReplacementSlot {
  std::shared_ptr<const ReplacementHandle> handle;
  sync::OwnedMailboxConsumer<PreparedReplacement> consumer;
  // Shared with every control-side handle; publishing and collecting are
  // safe from several threads.
  std::shared_ptr<sync::OwnedMailboxProducer<PreparedReplacement>> producer;
  std::shared_ptr<EngineTelemetry> telemetry;
  // Per track, `tail_capacity` slots.
  std::vector<std::vector<OldTail>> old_tails;
  // Set by a renderer that already committed in the current callback; the
  // render loop clears it instead of committing again.
  bool done = false;
};

// The control side's end: publishing, collecting, and the handle that
// preparation reads.
struct ReplacementProducer {
  std::shared_ptr<const ReplacementHandle> handle;
  std::shared_ptr<sync::OwnedMailboxProducer<PreparedReplacement>> producer;
  std::shared_ptr<EngineTelemetry> telemetry;
};

// Fails with `InvalidPolicy`, `AlreadyRunning`, `LatencyExceeded` or
// `Resource`; the engine is dropped then.
tl::expected<SynthEngine, TrackReplacementError> engine_replacement_setup(
    SynthEngine engine, std::uint64_t tail_capacity, float latency_ceiling);

// Nothing when replacement is not enabled.
std::optional<ReplacementProducer> engine_replacement_handle(const SynthEngine& engine);

struct ReplacementPublication {
  // False when the engine is gone: `group` is then the group offered.
  bool accepted = false;
  // When accepted: the group it displaced, marked superseded, or nothing.
  std::unique_ptr<PreparedReplacement> group;
};

ReplacementPublication publish_replacement(ReplacementProducer& producer,
                                           std::unique_ptr<PreparedReplacement> group);

// Hands every group the audio thread let go of to `visitor`, which reads the
// members' results; the group (old sources included) is freed when the
// visitor's copy goes.
template <class Visitor>
std::size_t collect_replacements(ReplacementProducer& producer, Visitor&& visitor) {
  return producer.producer->collect_retired(visitor);
}

// The two identity words of a recording the group carried.
struct ReplacementSummary {
  bool recorded = false;
  std::array<std::uint64_t, 2> recording{};
  friend bool operator==(const ReplacementSummary&, const ReplacementSummary&) = default;
};

struct CommittedMember {
  std::uint64_t track = 0;
  std::uint64_t generation = 0;
  friend bool operator==(const CommittedMember&, const CommittedMember&) = default;
};

struct CommitOutcome {
  ReplacementSummary summary;
  std::optional<EffectHandoffSummary> effect_chain;
  // In member order; `member_count` entries are present.
  std::array<CommittedMember, kMaxReplacementMembers> members{};
  std::uint64_t member_count = 0;
  // What committing the group applied to the engine; `Nop` where unused.
  std::array<EngineCommand, kMaxReplacementMembers> commands{};
  std::uint64_t command_count = 0;
  // The group was refused: its members carry the reason and nothing changed.
  bool refused = false;
};

using TrackReservations = std::bitset<kReservableTracks>;

// Audio thread, at a block start. Nothing when no group was pending (or no
// lease slot was free); a refused group gives an outcome with `refused`.
std::optional<CommitOutcome> commit_replacement(SynthEngine& engine,
                                                const TrackReservations* reservations,
                                                std::uint64_t frames);

// Renders every old tail of `track` into the segment through `render_step`
// (called with the tail's source, latency alignment and gain smoother, as
// the render path renders a track's own source) and lets go of those that
// have died away. Does nothing without replacement or for a missing track.
template <class RenderStep>
void render_old_tails(SynthEngine& engine, std::size_t track, RenderStep&& render_step) {
  EngineReplacementSlot* slot = engine.replacement.get();
  if (slot == nullptr || track >= slot->old_tails.size()) return;
  for (OldTail& tail : slot->old_tails[track]) {
    if (!tail) continue;
    SourceMember& member = old_tail_member(tail->member());
    render_step(*member.source, member.alignment, member.gain);
    if (source_member_died_away(member)) tail.reset();
  }
}

std::uint64_t old_tail_active_voices(const SynthEngine& engine, std::size_t track);
bool track_has_activity(const SynthEngine& engine, std::uint64_t track);
bool engine_all_sources_quiescent(const SynthEngine& engine);

// Over the background voice reports of every track source and old tail: the
// largest first value and the sums of the other two.
VoiceWorkEstimate engine_voice_work_estimate(const SynthEngine& engine);

// Before the first render: gives every source and old tail the engine's
// background voice workers and answers the estimate. No source asks for a
// pool of its own yet, so none is created.
tl::expected<VoiceWorkEstimate, OfflineError> engine_prepare_voice_workers(SynthEngine& engine,
                                                                           std::uint64_t workers);

}  // namespace veltrane::synth
