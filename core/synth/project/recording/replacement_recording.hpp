// The replacement recording: the store, bounded in count and in bytes, that
// keeps a snapshot of every graph replacement prepared while a performance
// is recorded, so that the ones the engine committed can be saved with the
// take. Shared by reference; safe to use from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/recording/replacement_stream.hpp"
#include "core/synth/engine/replacement/track/track_replacement.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/snapshot/replacement_snapshot.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kMaxRecordedSnapshots = 1000000;
inline constexpr std::uint64_t kMaxRecordedSnapshotBytes = 268435456;

struct ReplacementRecordingError {
  struct CapacityExhausted {};
  struct IdentitiesExhausted {};
  struct SampleRateDiffers {};
  struct Scene {
    SceneError error;
  };
  struct Effects {
    fx::EffectGraphError error;
  };
  struct Recording {
    RecordingError error;
  };
  struct Replacement {
    TrackReplacementError error;
  };
  std::variant<CapacityExhausted, IdentitiesExhausted, SampleRateDiffers, Scene, Effects, Recording,
               Replacement>
      kind;

  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(kind);
  }
};

std::string fmt_replacement_recording_error(const ReplacementRecordingError& error);

template <class T>
using ReplacementRecordingResult = tl::expected<T, ReplacementRecordingError>;

class ReplacementRecording;
using SharedReplacementRecording = std::shared_ptr<ReplacementRecording>;

ReplacementRecordingResult<SharedReplacementRecording> open_replacement_recording(
    std::uint32_t sample_rate, std::uint64_t capacity, std::uint64_t byte_budget);

// Each builds its snapshot at the recording's rate, which `engine_rate` must
// equal exactly, and stores it.
ReplacementRecordingResult<SharedSnapshot> record_effects_replacement(
    ReplacementRecording& recording, float engine_rate, const fx::EffectsSetup& setup);
ReplacementRecordingResult<SharedSnapshot> record_mapping_replacement(
    ReplacementRecording& recording, float engine_rate, std::span<const TrackPatch> patches);
ReplacementRecordingResult<SharedSnapshot> record_instrument_replacement(
    ReplacementRecording& recording, float engine_rate, std::span<const SourceRef> refs);

// Replaces a held, uncommitted source or patch snapshot of this recording by
// the same replacement with effects, under a new sequence number.
ReplacementRecordingResult<SharedSnapshot> record_control_revision(
    ReplacementRecording& recording, const SharedSnapshot& snapshot,
    std::shared_ptr<const EffectControlRevision> revision);

// Drops the uncommitted snapshots nobody else holds, then stamps and keeps
// `snapshot` when it fits.
ReplacementRecordingResult<SharedSnapshot> store_replacement_snapshot(
    ReplacementRecording& recording, SharedSnapshot snapshot);

// The held snapshot, or null (also for another recording's identity).
SharedSnapshot find_recorded_snapshot(const ReplacementRecording& recording, std::uint64_t identity,
                                      std::uint64_t sequence);

// New programs for running modular tracks as a `PatchTracks` snapshot: each
// must be rebindable onto the track's running program; its saved controls are
// the values it holds.
SceneResult<SharedSnapshot> build_mapping_replacement(std::uint32_t sample_rate,
                                                      std::span<const TrackPatch> patches);

class ReplacementRecording final : public ReplacementRecordingView {
 public:
  ReplacementRecording(std::uint64_t identity, std::uint32_t sample_rate, std::uint64_t capacity,
                       std::uint64_t byte_budget) noexcept
      : identity_(identity),
        sample_rate_(sample_rate),
        capacity_(capacity),
        byte_budget_(byte_budget) {}
  ReplacementRecording(const ReplacementRecording&) = delete;
  ReplacementRecording& operator=(const ReplacementRecording&) = delete;

  std::uint64_t identity() const noexcept override { return identity_; }
  std::uint32_t sample_rate() const noexcept override { return sample_rate_; }
  std::uint64_t capacity() const noexcept { return capacity_; }
  std::uint64_t byte_budget() const noexcept { return byte_budget_; }

  // The guarded state, read under the lock.
  struct Holdings {
    std::uint64_t held = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t next_sequence = 0;
  };
  Holdings holdings() const;

 private:
  friend ReplacementRecordingResult<SharedSnapshot> store_replacement_snapshot(
      ReplacementRecording&, SharedSnapshot);
  friend ReplacementRecordingResult<SharedSnapshot> record_control_revision(
      ReplacementRecording&, const SharedSnapshot&, std::shared_ptr<const EffectControlRevision>);
  friend SharedSnapshot find_recorded_snapshot(const ReplacementRecording&, std::uint64_t,
                                               std::uint64_t);

  const std::uint64_t identity_;
  const std::uint32_t sample_rate_;
  const std::uint64_t capacity_;
  const std::uint64_t byte_budget_;

  mutable std::mutex mutex_;
  std::map<std::uint64_t, SharedSnapshot> held_;
  std::uint64_t total_bytes_ = 0;
  std::uint64_t next_sequence_ = 0;
};

}  // namespace veltrane::synth
