/*
 * Renders the voices of a source on a TBB arena and adds them into the caller's stereo block. A
 * block is cut into chunks; for each chunk the pool fills one scratch record per voice slot, and
 * the calling thread then sums the records. The scratch is reused from chunk to chunk, which works
 * because a pool run returns after its last range has finished. The slot functions put this pool's
 * factory into the engine slot under its lock and then hand over to the general slot code.
 */
#include "core/synth/project/offline/offline_workers.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/internal_error.hpp"

// The pool's library is not built with ThreadSanitizer, which therefore
// cannot see a job being handed to a worker or the join; both are told to
// it directly.
#if defined(__SANITIZE_THREAD__)
#define VT_OFFLINE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VT_OFFLINE_TSAN 1
#endif
#endif

#ifdef VT_OFFLINE_TSAN
// Entry points of the ThreadSanitizer runtime. A release on an address makes earlier writes
// visible to a later acquire on the same address, so both sides must name one token.
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace veltrane::synth {
namespace {

constexpr std::string_view kColdScratchText = "cold scratch follows voice capacity";
constexpr std::string_view kPoisonedSlotText = "called `Result::unwrap()` on an `Err` value";

// Empty without the sanitizer, so run() can place its marks without conditional code.
void sanitizer_release([[maybe_unused]] void* token) noexcept {
#ifdef VT_OFFLINE_TSAN
  __tsan_release(token);
#endif
}

void sanitizer_acquire([[maybe_unused]] void* token) noexcept {
#ifdef VT_OFFLINE_TSAN
  __tsan_acquire(token);
#endif
}

// The slot lock failing is an invariant failure, not an error to report.
std::unique_lock<std::mutex> lock_slot(OfflineWorkerSlot& slot) {
  try {
    return std::unique_lock<std::mutex>(slot.lock);
  } catch (const std::system_error&) {
    base::internal_error(kPoisonedSlotText);
  }
}

// Lives on the stack of render_offline_voices and reaches the workers as a bare pointer; it stays
// valid because run() waits for them.
struct ChunkJob {
  VoiceWorkerVoices* voices;
  VoiceWorkerScratch* scratch;
  std::size_t frames;
};

// Ranges do not overlap and a slot writes to its own record alone, so the workers need no lock
// between them.
void render_chunk_range(void* context, std::size_t begin, std::size_t end) {
  const ChunkJob& job = *static_cast<const ChunkJob*>(context);
  for (std::size_t slot = begin; slot < end; ++slot) {
    VoiceWorkerScratch& record = job.scratch[slot];
    if (!job.voices->voice_busy(slot)) {
      // A length of 0 makes the sum skip this record, so the old samples in it need no clearing.
      record.frames = 0;
      continue;
    }
    // The record may still hold the previous chunk's samples, so the part in use is set to silence
    // before the voice renders.
    std::fill_n(record.left.begin(), job.frames, 0.0f);
    std::fill_n(record.right.begin(), job.frames, 0.0f);
    job.voices->render_voice(slot, std::span<float>(record.left.data(), job.frames),
                             std::span<float>(record.right.data(), job.frames));
    record.frames = job.frames;
  }
}

}  // namespace

struct OfflineWorkerPool::Arena {
  tbb::task_arena arena;
  // The address the sanitizer's hand-over and join marks name.
  char token = 0;
};

OfflineWorkerPool::OfflineWorkerPool(std::unique_ptr<Arena> arena, std::uint64_t threads)
    : arena_(std::move(arena)), threads_(threads) {}

// Defined here because the header knows Arena by name only, and destroying the unique_ptr needs
// the complete type.
OfflineWorkerPool::~OfflineWorkerPool() = default;

// The marks form two pairs: the caller's release with the acquire in a range, and the release
// after a job with the caller's acquire at the end. `context` is shared by ranges running at the
// same time.
void OfflineWorkerPool::run(std::size_t count, RangeJob job, void* context) {
  void* token = &arena_->token;
  sanitizer_release(token);
  arena_->arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        sanitizer_acquire(token);
                        job(context, range.begin(), range.end());
                        sanitizer_release(token);
                      });
  });
  sanitizer_acquire(token);
}

void OfflineWorkerPool::render_voices(VoiceWorkerVoices& voices,
                                      std::span<VoiceWorkerScratch> scratch, std::span<float> left,
                                      std::span<float> right) {
  render_offline_voices(voices, *this, scratch, left, right);
}

tl::expected<std::shared_ptr<OfflineWorkerPool>, OfflineError> create_offline_worker_pool(
    std::uint64_t requested) {
  const auto threads = resolve_offline_worker_count(requested);
  if (!threads) return tl::unexpected(threads.error());
  try {
    auto arena = std::make_unique<OfflineWorkerPool::Arena>();
    // One place in the arena is reserved for the calling thread, so a count of 4 means the caller
    // and up to three workers.
    arena->arena.initialize(static_cast<int>(*threads), 1);
    return std::make_shared<OfflineWorkerPool>(std::move(arena), *threads);
  } catch (const std::exception& error) {
    return tl::unexpected(OfflineError{OfflineError::Kind::Workers, error.what()});
  }
}

namespace {

tl::expected<std::shared_ptr<VoiceWorkerPool>, OfflineError> offline_pool_factory(
    std::uint64_t threads) {
  auto created = create_offline_worker_pool(threads);
  if (!created) return tl::unexpected(created.error());
  return std::shared_ptr<VoiceWorkerPool>(std::move(*created));
}

}  // namespace

// The lock is held for this assignment and released on return. Repeating the call stores the same
// pointer again.
void enable_offline_worker_pools(OfflineWorkerSlot& slot) {
  std::unique_lock<std::mutex> held = lock_slot(slot);
  slot.factory = &offline_pool_factory;
}

tl::expected<void, OfflineError> configure_offline_workers(OfflineWorkerSlot& slot,
                                                           std::uint64_t requested,
                                                           bool needed_now) {
  // The factory goes in first, so that the slot has one when it is asked for a pool.
  enable_offline_worker_pools(slot);
  return configure_worker_slot(slot, requested, needed_now);
}

tl::expected<std::optional<OfflineWorkerAttachment>, OfflineError> attach_offline_worker_pool(
    OfflineWorkerSlot& slot, InstrumentSource& source) {
  enable_offline_worker_pools(slot);
  return attach_worker_slot(slot, source);
}

void render_offline_voices(VoiceWorkerVoices& voices, OfflineWorkerPool& pool,
                           std::span<VoiceWorkerScratch> scratch, std::span<float> left,
                           std::span<float> right) {
  // Sides of unequal length are rendered up to the shorter one; the rest of the longer side stays
  // untouched.
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames < kOfflineParallelFrames || voices.busy_voices() <= 1 || pool.thread_count() == 1) {
    voices.render_serial(left.first(frames), right.first(frames));
    return;
  }
  const std::size_t capacity = voices.voice_capacity();
  // The workers index the scratch by voice slot up to the capacity, so a shorter span would be
  // overrun.
  base::ensure(scratch.size() == capacity, kColdScratchText);
  // With 256-frame chunks, a block of 600 frames runs as 256, 256 and 88.
  for (std::size_t start = 0; start < frames; start += kVoiceWorkerChunkFrames) {
    ChunkJob job{&voices, scratch.data(), std::min(kVoiceWorkerChunkFrames, frames - start)};
    // Finishes before the next chunk starts, so a voice renders its chunks in time order and the
    // records are complete when summed.
    pool.run(capacity, &render_chunk_range, &job);
    // Summed here in voice order, as the serial render adds its voices.
    for (const VoiceWorkerScratch& record : scratch) {
      for (std::size_t j = 0; j < record.frames; ++j) {
        // Float addition depends on order, so adding on one thread keeps the result independent of
        // which worker finished first.
        left[start + j] += record.left[j];
        right[start + j] += record.right[j];
      }
    }
  }
}

}  // namespace veltrane::synth
