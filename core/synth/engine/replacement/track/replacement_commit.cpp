#include "core/synth/engine/replacement/track/replacement_commit.hpp"

namespace veltrane::synth {

SourceMember& old_tail_member(PreparedMember& member) {
  return std::get<SourceMember>(member.kind);
}
const SourceMember& old_tail_member(const PreparedMember& member) {
  return std::get<SourceMember>(member.kind);
}
bool source_member_died_away(const SourceMember&) { return true; }

tl::expected<SynthEngine, TrackReplacementError> engine_replacement_setup(SynthEngine engine,
                                                                          std::uint64_t, float) {
  return engine;
}

std::optional<ReplacementProducer> engine_replacement_handle(const SynthEngine&) {
  return std::nullopt;
}

ReplacementPublication publish_replacement(ReplacementProducer&,
                                           std::unique_ptr<PreparedReplacement> group) {
  return {false, std::move(group)};
}

std::optional<CommitOutcome> commit_replacement(SynthEngine&, const TrackReservations*,
                                                std::uint64_t) {
  return std::nullopt;
}

std::uint64_t old_tail_active_voices(const SynthEngine&, std::size_t) { return 0; }
std::optional<GraphWork> old_tail_work(const SynthEngine&, std::size_t) { return std::nullopt; }
bool track_has_activity(const SynthEngine&, std::uint64_t) { return false; }
bool engine_all_sources_quiescent(const SynthEngine&) { return true; }

}  // namespace veltrane::synth
