/*
 * Builds a snapshot of a replacement request, gives it the recording's identity and the next
 * sequence number, and keeps it in a map under that number. Building happens outside the mutex;
 * the lock covers only the bookkeeping of map, byte total and sequence counter, which have to
 * change together. A later revision takes the place of the snapshot it came from, and lookup needs
 * both identity and sequence. Entries leave the map when they are revised, or when a later store
 * finds them uncommitted and unshared.
 */
#include "core/synth/project/recording/replacement_recording.hpp"

#include <limits>
#include <type_traits>
#include <utility>

#include "core/synth/engine/recording/recording_identity.hpp"

namespace veltrane::synth {
namespace {

using E = ReplacementRecordingError;
// Ceiling for the byte sums, and the one sequence value that is never handed out, so the counter
// cannot wrap to 0 and reuse a key.
constexpr std::uint64_t kLastNumber = std::numeric_limits<std::uint64_t>::max();

tl::unexpected<E> capacity_exhausted() { return tl::unexpected(E{E::CapacityExhausted{}}); }
tl::unexpected<E> identities_exhausted() { return tl::unexpected(E{E::IdentitiesExhausted{}}); }
tl::unexpected<E> rate_differs() { return tl::unexpected(E{E::SampleRateDiffers{}}); }
tl::unexpected<E> scene_error(SceneError error) {
  return tl::unexpected(E{E::Scene{std::move(error)}});
}
// A revision of a snapshot that is not this recording's held source or
// patch replacement.
tl::unexpected<E> foreign_owner() {
  return tl::unexpected(E{
      E::Replacement{TrackReplacementError{TrackReplacementError::InvalidEffectControlBinding{}}}});
}

// A NaN rate is unequal to every recording's.
bool same_rate(const ReplacementRecording& recording, float engine_rate) noexcept {
  // The integer rate is converted to float and compared without tolerance: 48000 matches 48000.0f
  // but not 44100.0f.
  return static_cast<float>(recording.sample_rate()) == engine_rate;
}

// Common tail of the three record functions: a build error becomes the `Scene` variant, and only a
// finished snapshot reaches the store.
ReplacementRecordingResult<SharedSnapshot> store_built(ReplacementRecording& recording,
                                                       SceneResult<SharedSnapshot> built) {
  if (!built) return scene_error(std::move(built.error()));
  return store_replacement_snapshot(recording, std::move(*built));
}

}  // namespace

std::string fmt_replacement_recording_error(const ReplacementRecordingError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::CapacityExhausted>) {
          return "replacement snapshot capacity or byte budget is exhausted";
        } else if constexpr (std::is_same_v<T, E::IdentitiesExhausted>) {
          return "replacement recording identities are exhausted";
        } else if constexpr (std::is_same_v<T, E::SampleRateDiffers>) {
          return "replacement recording sample rate differs from the prepared engine";
        } else if constexpr (std::is_same_v<T, E::Scene>) {
          return scene_error_message(e.error);
        } else if constexpr (std::is_same_v<T, E::Effects>) {
          return fx::fmt_effect_graph_error(e.error);
        } else if constexpr (std::is_same_v<T, E::Recording>) {
          return std::string(fmt_recording_error(e.error));
        } else {
          // Only `Replacement` is left for this branch; a new variant needs its own branch above,
          // or it is treated as a track replacement error.
          return fmt_track_replacement_error(e.error);
        }
      },
      error.kind);
}

ReplacementRecording::Holdings ReplacementRecording::holdings() const {
  // One lock for all three values makes them describe the same moment; separate reads could pair
  // an old count with a new byte total.
  const std::lock_guard lock(mutex_);
  return {held_.size(), total_bytes_, next_sequence_};
}

ReplacementRecordingResult<SharedReplacementRecording> open_replacement_recording(
    std::uint32_t sample_rate, std::uint64_t capacity, std::uint64_t byte_budget) {
  if (sample_rate < kSceneLowestSampleRate || sample_rate > kSceneHighestSampleRate) {
    return tl::unexpected(E{E::Recording{RecordingError::InvalidSampleRate}});
  }
  if (capacity == 0 || capacity > kMaxRecordedSnapshots || byte_budget == 0 ||
      byte_budget > kMaxRecordedSnapshotBytes) {
    return capacity_exhausted();
  }
  // Taken last, so that refused arguments do not use up an identity.
  const auto identity = take_process_recording_identity();
  if (!identity) return identities_exhausted();
  return std::make_shared<ReplacementRecording>(*identity, sample_rate, capacity, byte_budget);
}

ReplacementRecordingResult<SharedSnapshot> record_effects_replacement(
    ReplacementRecording& recording, float engine_rate, const fx::EffectsSetup& setup) {
  // Checked before building, so a mismatch costs no encoding and leaves the store untouched.
  if (!same_rate(recording, engine_rate)) return rate_differs();
  return store_built(recording, build_effects_replacement(setup, recording.sample_rate()));
}

ReplacementRecordingResult<SharedSnapshot> record_mapping_replacement(
    ReplacementRecording& recording, float engine_rate, std::span<const TrackPatch> patches) {
  if (!same_rate(recording, engine_rate)) return rate_differs();
  return store_built(recording, build_mapping_replacement(recording.sample_rate(), patches));
}

ReplacementRecordingResult<SharedSnapshot> record_instrument_replacement(
    ReplacementRecording& recording, float engine_rate, std::span<const SourceRef> refs) {
  if (!same_rate(recording, engine_rate)) return rate_differs();
  return store_built(recording, snapshot_source_refs(recording.sample_rate(), refs));
}

ReplacementRecordingResult<SharedSnapshot> store_replacement_snapshot(
    ReplacementRecording& recording, SharedSnapshot snapshot) {
  // A null snapshot is reported as exhausted capacity too, so that error does not by itself prove
  // the store is full.
  if (!snapshot) return capacity_exhausted();
  const std::lock_guard lock(recording.mutex_);
  // Uncommitted snapshots that only the store still holds were never
  // installed and never will be.
  for (auto it = recording.held_.begin(); it != recording.held_.end();) {
    // A count of 1 means that the map's pointer is the only one left. New references are handed
    // out by lookup under this same mutex, so the count cannot rise between the test and the
    // erase. A snapshot still carried by a prepared group has a higher count and stays.
    if (it->second.use_count() == 1 && !it->second->stamp.committed()) {
      // The cost is subtracted before the erase, which destroys the snapshot it is read from.
      recording.total_bytes_ -= it->second->byte_cost;
      it = recording.held_.erase(it);
    } else {
      ++it;
    }
  }
  const std::uint64_t cost = snapshot->byte_cost;
  // The first test keeps the sum in the third from wrapping. With a budget of 1000 and 900 bytes
  // held, a cost of 100 just fits and 101 is refused. The count uses `>=` because one entry is
  // about to be added. A refusal does not bring back what the sweep above removed.
  if (cost > kLastNumber - recording.total_bytes_ ||
      recording.held_.size() >= recording.capacity_ ||
      recording.total_bytes_ + cost > recording.byte_budget_) {
    return capacity_exhausted();
  }
  // Tested after capacity, and the counter advances only when the snapshot will be kept, so
  // refusals leave no gaps in the sequence.
  if (recording.next_sequence_ == kLastNumber) return identities_exhausted();
  const std::uint64_t sequence = recording.next_sequence_++;
  // Stamped before it enters the map, so that lookup cannot return a snapshot without its identity
  // and sequence.
  snapshot->stamp.stamp_recorded(recording.identity_, sequence);
  recording.held_.emplace(sequence, snapshot);
  recording.total_bytes_ += cost;
  return snapshot;
}

ReplacementRecordingResult<SharedSnapshot> record_control_revision(
    ReplacementRecording& recording, const SharedSnapshot& snapshot,
    std::shared_ptr<const EffectControlRevision> revision) {
  if (!snapshot) return foreign_owner();
  if (snapshot_sample_rate(*snapshot) != recording.sample_rate()) return rate_differs();
  // A snapshot of kind `TracksWithEffects` is refused here as well, so one that already has
  // effects cannot be wrapped a second time.
  if (snapshot->stamp.recording_identity() != recording.identity() ||
      (snapshot->kind != SnapshotKind::SourceTracks &&
       snapshot->kind != SnapshotKind::PatchTracks)) {
    return foreign_owner();
  }
  // Built before the lock is taken, so other threads are not held up by it. The store may change
  // meanwhile, which is why the old entry is looked up only after locking.
  auto built = snapshot_tracks_with_effects(snapshot, std::move(revision));
  if (!built) return scene_error(std::move(built.error()));
  SharedSnapshot revised = std::move(*built);

  const std::lock_guard lock(recording.mutex_);
  const std::uint64_t old_sequence = snapshot->stamp.sequence();
  const auto held = recording.held_.find(old_sequence);
  // Compares pointers, not contents: the entry under the old number must be this very object. A
  // snapshot that has been committed, or already replaced by an earlier revision, is refused.
  if (snapshot->stamp.committed() || held == recording.held_.end() || held->second != snapshot) {
    return foreign_owner();
  }
  const std::uint64_t old_cost = snapshot->byte_cost;
  const std::uint64_t new_cost = revised->byte_cost;
  // Guards the subtraction below, which would wrap around if the old cost exceeded the total.
  if (old_cost > recording.total_bytes_) return capacity_exhausted();
  const std::uint64_t rest = recording.total_bytes_ - old_cost;
  // The old cost is taken off first, since the revision replaces that entry. With a budget of
  // 1000, 900 held, an old cost of 200 and a new one of 250, `rest` is 700 and 950 fits; a new
  // cost of 350 gives 1050 and is refused with the old entry still held. The count uses `>`, not
  // `>=`, because it does not grow.
  if (new_cost > kLastNumber - rest || recording.held_.size() > recording.capacity_ ||
      rest + new_cost > recording.byte_budget_) {
    return capacity_exhausted();
  }
  if (recording.next_sequence_ == kLastNumber) return identities_exhausted();
  const std::uint64_t sequence = recording.next_sequence_++;
  revised->stamp.stamp_recorded(recording.identity_, sequence);
  // Nothing below the checks returns an error, so the old entry is given up only when the new one
  // takes its place.
  recording.held_.erase(held);
  recording.held_.emplace(sequence, revised);
  recording.total_bytes_ = rest + new_cost;
  return revised;
}

SharedSnapshot find_recorded_snapshot(const ReplacementRecording& recording, std::uint64_t identity,
                                      std::uint64_t sequence) {
  // Sequences start at 0 in each recording, so the number alone could match an unrelated snapshot.
  // The identity is const and needs no lock.
  if (identity != recording.identity_) return nullptr;
  const std::lock_guard lock(recording.mutex_);
  const auto held = recording.held_.find(sequence);
  // The returned pointer raises the use count, which keeps the snapshot from being swept while the
  // caller has it.
  return held == recording.held_.end() ? nullptr : held->second;
}

}  // namespace veltrane::synth
