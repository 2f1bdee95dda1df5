#include "core/synth/engine/replacement/track/track_replacement.hpp"

#include "core/synth/runtime/mapping/mapping_install.hpp"

namespace veltrane::synth {

bool operator==(const TrackReplacementError&, const TrackReplacementError&) { return false; }

std::string fmt_track_replacement_error(const TrackReplacementError&) { return {}; }

PreparedMember::PreparedMember()
    : result(TrackReplacementError{TrackReplacementError::TailCapacity{}}) {}
PreparedMember::PreparedMember(PreparedMember&&) noexcept = default;
PreparedMember& PreparedMember::operator=(PreparedMember&&) noexcept = default;
PreparedMember::~PreparedMember() = default;

void PreparedReplacement::mark_superseded() {}

tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError>
prepare_replacement_from_source_refs(const std::shared_ptr<const ReplacementHandle>&, std::uint64_t,
                                     std::span<const SourceRef>) {
  return tl::unexpected(TrackReplacementError{TrackReplacementError::InvalidPolicy{}});
}

tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError>
prepare_replacement_from_track_patches(const std::shared_ptr<const ReplacementHandle>&,
                                       std::uint64_t, std::span<const TrackPatch>) {
  return tl::unexpected(TrackReplacementError{TrackReplacementError::InvalidPolicy{}});
}

bool replacement_matches_session(const PreparedReplacement&, const ReplacementSessionView&) {
  return false;
}

VoiceWorkEstimate replacement_work_estimate(const PreparedReplacement&) { return {}; }

}  // namespace veltrane::synth
