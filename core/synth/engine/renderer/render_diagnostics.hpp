// Render diagnostics: how the renderer tells the control side about blocks
// that did not render normally. Abnormal outcomes travel through a small
// ring; a published word says how many there were and whether the latest
// block was abnormal (its low bit), so a reader can tell at a glance.
//
// Threads: the publisher on the rendering thread (never waits, allocates or
// frees), the reader on one control thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sync/spsc_ring.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kMaxRenderDiagnosticsCapacity = 64;

struct RenderDiagnosticsEntry {
  BlockOutcome outcome;
  // The first abnormal outcome is 1.
  std::uint64_t sequence = 0;
  std::uint64_t block_start = 0;
  std::uint64_t frames = 0;
};

namespace render_diagnostics_detail {

struct Shared {
  explicit Shared(std::uint64_t requested) : ring(requested), capacity(requested) {}
  sync::SpscRing<RenderDiagnosticsEntry> ring;
  // Never more than this many entries wait, whatever the ring could hold.
  const std::uint64_t capacity;
  std::atomic<std::uint64_t> published_word{0};
  std::atomic<std::uint64_t> dropped{0};
};

}  // namespace render_diagnostics_detail

class RenderDiagnosticsPublisher {
 public:
  explicit RenderDiagnosticsPublisher(std::shared_ptr<render_diagnostics_detail::Shared> shared)
      : shared_(std::move(shared)) {}

  // After every block: `block_start` is the scheduler's position when the
  // block began, `frames` the frames asked for.
  void publish(std::uint64_t block_start, std::uint64_t frames,
               const BlockOutcome& outcome) noexcept;

  std::uint64_t sequence() const noexcept { return sequence_; }
  bool exhausted() const noexcept { return exhausted_; }

 private:
  friend struct RenderDiagnosticsTestAccess;
  void exhaust() noexcept;

  std::shared_ptr<render_diagnostics_detail::Shared> shared_;
  std::uint64_t sequence_ = 0;
  std::uint64_t dropped_ = 0;
  bool exhausted_ = false;
};

class RenderDiagnosticsReader {
 public:
  explicit RenderDiagnosticsReader(std::shared_ptr<render_diagnostics_detail::Shared> shared)
      : shared_(std::move(shared)) {}

  // 2n after n abnormal outcomes once a block rendered in full; 2n + 1 right
  // after the n-th; all ones / all ones but the low bit once exhausted.
  std::uint64_t published_word() const noexcept {
    return shared_->published_word.load(std::memory_order_relaxed);
  }
  bool latest_abnormal() const noexcept { return (published_word() & 1u) != 0; }
  std::uint64_t dropped() const noexcept {
    return shared_->dropped.load(std::memory_order_relaxed);
  }
  // The oldest waiting entry, if any.
  std::optional<RenderDiagnosticsEntry> next() noexcept;

 private:
  std::shared_ptr<render_diagnostics_detail::Shared> shared_;
};

struct RenderDiagnostics {
  RenderDiagnosticsPublisher publisher;
  RenderDiagnosticsReader reader;
};

struct RenderDiagnosticsCapacityError {};

inline constexpr std::string_view kRenderDiagnosticsCapacityText =
    "render diagnostics require a capacity in 1..=64";

// Control side: refused unless 1 <= capacity <= 64.
tl::expected<RenderDiagnostics, RenderDiagnosticsCapacityError> render_diagnostics_new(
    std::uint64_t capacity);

}  // namespace veltrane::synth
