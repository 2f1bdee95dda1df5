// Preparing a track replacement on a control thread: new instrument sources
// (or mapping continuations of the running modular instrument) are built,
// checked and packed into one group, so that the audio thread only checks
// cheap conditions and swaps when it commits the group at a block start.
// Everything that may allocate, construct or fail for want of storage
// happens here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/graph_work.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/compile/rebind/program_rebind.hpp"
#include "core/synth/engine/effects/effect_controls.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/replacement/track/track_replacement_error.hpp"
#include "core/synth/instruments/factory/instrument_spec.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/runtime/mapping/mapping_install.hpp"

namespace veltrane::synth {

// Built by the replacement setup; preparation only reads it, and its identity
// tells the commit which engine a member was prepared for.
struct ReplacementHandle {
  std::uint64_t track_count = 0;
  std::vector<bool> mpe_tracks;
  // The engine's background voice-worker provision.
  std::shared_ptr<OfflineWorkerSlot> voice_workers;
  std::uint64_t tail_capacity = 1;
  float latency_ceiling = 0.0f;
  std::shared_ptr<storage::SynthesisBudget> budget;
  float sample_rate = 48000.0f;
  // The ceiling plus at least 32 samples.
  float latency_reservation = 32.0f;
};

struct SourceRef {
  std::optional<std::uint64_t> expected_generation;
  InstrumentSpec instrument;
  std::uint64_t track = 0;
};

// The modular instrument a continuation continues: its running program and
// whether it was built with a staged voice set.
struct InstalledModularSource {
  SharedProgram program;
  bool staged = false;
};

struct TrackPatch {
  std::optional<InstalledModularSource> installed_source;
  std::uint64_t expected_generation = 0;
  SharedProgram program;
  std::vector<AuthoredControlUpdate> assets;
  std::uint64_t track = 0;
  std::uint64_t voices = 1;
};

struct SourceMember {
  std::optional<GraphWork> work_model;
  LatencyAlignment alignment;
  std::unique_ptr<InstrumentSource> source;
  GainSmoother gain;
};

struct ContinuationMember {
  std::unique_ptr<PreparedMappingInstall> install;
};

// What the control side reads back: committed with the new generation, or
// the reason the member was not.
struct MemberCommitted {
  std::uint64_t generation = 0;
};
using MemberResult = std::variant<TrackReplacementError, MemberCommitted>;

enum class MemberPlacement : std::uint8_t { Swap = 0, InPlace = 1, NotAdmitted = 2 };

struct PreparedMember {
  PreparedMember();
  PreparedMember(PreparedMember&&) noexcept;
  PreparedMember& operator=(PreparedMember&&) noexcept;
  ~PreparedMember();

  std::optional<std::uint64_t> expected_generation;
  std::variant<SourceMember, ContinuationMember> kind;
  MemberPlacement placement = MemberPlacement::NotAdmitted;
  std::uint64_t new_generation = 0;
  std::uint64_t tail_slot = 0;
  MemberResult result;
  std::uint64_t stream = 0;
  std::uint64_t track = 0;
  std::shared_ptr<const ReplacementHandle> handle;

  bool is_continuation() const noexcept { return std::holds_alternative<ContinuationMember>(kind); }
};

// One group, published whole and committed whole.
struct PreparedReplacement {
  std::vector<PreparedMember> members;
  // A live effect-control batch applied with the members.
  std::shared_ptr<EffectControls> controls;
  // A whole effect replacement installed with the members.
  std::unique_ptr<EffectReplacement> effects;
  // The snapshot a replacement recording keeps of the group, and the control
  // batch that snapshot captured (which must then be the group's `controls`).
  StampedSnapshot recording;
  std::shared_ptr<const EffectControls> recorded_controls;

  std::span<PreparedMember> mailbox_members() noexcept { return members; }
  // A group without a source program has no outcome of its own.
  bool mailbox_group_outcome() const noexcept { return false; }
  // Displaced before the audio thread took it.
  void mark_superseded();
};

tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError>
prepare_replacement_from_source_refs(const std::shared_ptr<const ReplacementHandle>& handle,
                                     std::uint64_t stream, std::span<const SourceRef> refs);

tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError>
prepare_replacement_from_track_patches(const std::shared_ptr<const ReplacementHandle>& handle,
                                       std::uint64_t stream, std::span<const TrackPatch> patches);

struct ReplacementSessionView {
  std::uint64_t stream = 0;
  std::span<const std::uint64_t> generations;
};

// Whether an earlier prepared continuation group still fits the session.
// Stores `effects` in the group, dropping any earlier one.
void set_replacement_effects(PreparedReplacement& group,
                             std::unique_ptr<EffectReplacement> effects);

// A group without effects or controls takes the batch; any other is dropped
// with `InvalidEffectControlBinding`.
tl::expected<std::unique_ptr<PreparedReplacement>, TrackReplacementError> attach_effect_controls(
    std::unique_ptr<PreparedReplacement> group, std::shared_ptr<EffectControls> controls);

bool replacement_matches_session(const PreparedReplacement& group,
                                 const ReplacementSessionView& session);

struct VoiceWorkEstimate {
  std::uint64_t largest = 0;
  std::uint64_t present = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const VoiceWorkEstimate&, const VoiceWorkEstimate&) = default;
};

}  // namespace veltrane::synth
