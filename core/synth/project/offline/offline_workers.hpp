// Offline voice rendering: the background voice workers that render the
// voices of a polyphonic source in parallel when a performance is rendered
// away from the audio device, the engine slot's configuration and hand-out,
// and the chunked block render whose sum equals the serial render bit for
// bit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>

#include "core/synth/engine/engine/offline_workers.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/instruments/source/voice_workers.hpp"

namespace veltrane::synth {

// Blocks shorter than this render serially.
inline constexpr std::size_t kOfflineParallelFrames = 64;

// A work-stealing pool of 1 to 16 threads, the calling thread counted as
// one of them while it waits for a job.
class OfflineWorkerPool final : public VoiceWorkerPool {
 public:
  struct Arena;
  explicit OfflineWorkerPool(std::unique_ptr<Arena> arena, std::uint64_t threads);
  ~OfflineWorkerPool() override;
  OfflineWorkerPool(const OfflineWorkerPool&) = delete;
  OfflineWorkerPool& operator=(const OfflineWorkerPool&) = delete;

  std::uint64_t thread_count() const noexcept override { return threads_; }
  void render_voices(VoiceWorkerVoices& voices, std::span<VoiceWorkerScratch> scratch,
                     std::span<float> left, std::span<float> right) override;

  // Calls `job(context, begin, end)` over ranges covering [0, count) on the
  // pool's threads; returns once every range has finished.
  using RangeJob = void (*)(void* context, std::size_t begin, std::size_t end);
  void run(std::size_t count, RangeJob job, void* context);

 private:
  std::unique_ptr<Arena> arena_;
  std::uint64_t threads_;
};

tl::expected<std::shared_ptr<OfflineWorkerPool>, OfflineError> create_offline_worker_pool(
    std::uint64_t requested);

// Lets the slot build pools of this kind, as every operation below does.
void enable_offline_worker_pools(OfflineWorkerSlot& slot);

// `configure_worker_slot` with this kind of pool.
tl::expected<void, OfflineError> configure_offline_workers(OfflineWorkerSlot& slot,
                                                           std::uint64_t requested,
                                                           bool needed_now);

// `attach_worker_slot` with this kind of pool.
tl::expected<std::optional<OfflineWorkerAttachment>, OfflineError> attach_offline_worker_pool(
    OfflineWorkerSlot& slot, InstrumentSource& source);

// Adds the block's voices into both slices (cleared or pre-filled by the
// caller): serially below 64 frames, with at most one busy voice or on a
// one-thread pool; otherwise in 256-frame chunks, each rendered in parallel
// into the per-voice scratch and then summed on the calling thread in voice
// order. `scratch` holds one record per voice slot.
void render_offline_voices(VoiceWorkerVoices& voices, OfflineWorkerPool& pool,
                           std::span<VoiceWorkerScratch> scratch, std::span<float> left,
                           std::span<float> right);

}  // namespace veltrane::synth
