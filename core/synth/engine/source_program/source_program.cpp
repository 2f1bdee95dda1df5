#include "core/synth/engine/source_program/source_program.hpp"

namespace veltrane::synth {

void TrackReservations::reserve(std::uint8_t track) noexcept {
  if (!flags_[track]) ++count_;
  flags_[track] = true;
}

void TrackReservations::release(std::uint8_t track) noexcept {
  if (flags_[track]) --count_;
  flags_[track] = false;
}

bool source_program_admits(const TrackReservations&, const EngineCommand&) noexcept { return true; }

std::unique_ptr<SourceProgram> new_source_program(SourceProgramOwner owner,
                                                  std::uint64_t generation, SourceProgramMode mode,
                                                  std::optional<SourceTimeline> timeline,
                                                  std::vector<std::uint8_t> tracks) {
  auto program = std::make_unique<SourceProgram>();
  program->owner = owner;
  program->generation = generation;
  program->mode = mode;
  program->timeline = std::move(timeline);
  program->tracks = std::move(tracks);
  program->events.resize(kSourceBlockEventCapacity);
  return program;
}

std::shared_ptr<SourceProgramStatus> new_source_program_status(
    std::array<std::uint64_t, 2> policy) {
  auto status = std::make_shared<SourceProgramStatus>();
  status->policy = policy;
  return status;
}

void refuse_source_program(SourceProgramStatus& status, SourceProgramRefusal refusal) noexcept {
  status.state.store(source_program_state_byte(refusal), std::memory_order_relaxed);
}

tl::expected<void, SourceProgramError> check_source_program_binding(
    SourceProgramSlot&, SourceProgram&, std::span<const SourceProgramTrack>, std::uint64_t,
    const SourceProgramEngine&) {
  return tl::unexpected(SourceProgramError{SourceProgramError::Kind::NotEnabled});
}

tl::expected<SourceProgramCommit, SourceProgramError> commit_source_program(
    SourceProgramSlot&, std::unique_ptr<SourceProgram>&, std::span<const SourceProgramTrack>,
    SourceProgramEngine&) {
  return tl::unexpected(SourceProgramError{SourceProgramError::Kind::NotEnabled});
}

tl::expected<std::uint32_t, SourceProgramRefusal> source_program_render_block(SourceProgramSlot&,
                                                                              std::uint64_t,
                                                                              std::uint64_t) {
  return 0u;
}

std::span<const SourceEvent> source_program_block_events(const SourceProgramSlot&) { return {}; }

bool commit_source_program_cursor(SourceProgramSlot&, std::uint64_t, std::uint64_t) noexcept {
  return true;
}

}  // namespace veltrane::synth
