// The output scope: a lock-free waveform tap on what the device plays. The
// device callback's writer cuts the planar stereo stream into snapshots of
// 256 frames and pushes each full one into a two-slot ring; the engine
// worker's reader takes the newest snapshot of the current generation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sync/spsc_ring.hpp"

namespace veltrane::audio_device {

inline constexpr std::size_t kScopeFrames = 256;
inline constexpr std::uint32_t kScopeLayoutPlanarStereo = 1;
inline constexpr std::uint32_t kScopeMinSampleRate = 8000;
inline constexpr std::uint32_t kScopeMaxSampleRate = 384000;

struct ScopeSnapshot {
  std::array<float, kScopeFrames> left{};
  std::array<float, kScopeFrames> right{};
  std::uint64_t generation = 0;
  std::uint64_t sequence = 0;
  std::uint64_t start_frame = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t layout = kScopeLayoutPlanarStereo;
};

// The smallest step of a 24-bit output (2^-24, -144.5 dBFS): a sample below
// it is the residue of a decayed signal, silence to the listener.
inline constexpr float kScopeSilenceFloor = 1.0f / 16777216.0f;

// Whether every sample of both channels is below the silence floor: the
// device played nothing audible over the snapshot's 256 frames.
bool scope_snapshot_silent(const ScopeSnapshot& snapshot) noexcept;

// Shared by writer and reader; the words are written by the writer alone.
struct OutputScope {
  sync::SpscRing<ScopeSnapshot> ring{2};
  std::atomic<std::uint64_t> current_generation{1};
  std::atomic<std::uint64_t> dropped_snapshots{0};
  std::atomic<std::uint8_t> active{1};
};

enum class ScopeError : std::uint8_t { SampleRate, BlockLengths };

std::string_view fmt_scope_error(ScopeError error) noexcept;

struct ScopeReading {
  bool has_snapshot = false;
  ScopeSnapshot latest;
  std::uint64_t dropped_snapshots = 0;
  bool active = false;
};

struct OutputScopeTestAccess;

class OutputScopeWriter {
 public:
  OutputScopeWriter(std::shared_ptr<OutputScope> scope, std::uint32_t sample_rate) noexcept;

  // Called by the device callback after each rendered chunk; allocates nothing.
  tl::expected<void, ScopeError> capture_write(std::span<const float> left,
                                               std::span<const float> right,
                                               std::uint32_t sample_rate) noexcept;

  // Drops the partial snapshot and starts the next generation, so the
  // reader never joins frames from before a stop to frames after it.
  void reset() noexcept;

  std::uint32_t filled() const noexcept { return filled_; }

 private:
  friend struct OutputScopeTestAccess;
  void switch_rate(std::uint32_t sample_rate) noexcept;
  void next_generation() noexcept;

  std::shared_ptr<OutputScope> scope_;
  ScopeSnapshot pending_;
  std::uint32_t filled_ = 0;
  std::uint64_t frame_counter_ = 0;
  std::uint64_t snapshot_counter_ = 0;
};

class OutputScopeReader {
 public:
  explicit OutputScopeReader(std::shared_ptr<OutputScope> scope) noexcept
      : scope_(std::move(scope)) {}

  ScopeReading snapshot_read() noexcept;

 private:
  bool has_snapshot_ = false;
  ScopeSnapshot latest_;
  std::shared_ptr<OutputScope> scope_;
};

struct OutputScopeEnds {
  OutputScopeWriter writer;
  OutputScopeReader reader;
};

tl::expected<OutputScopeEnds, ScopeError> new_output_scope(std::uint32_t sample_rate);

inline tl::expected<void, ScopeError> output_scope_capture_write(
    OutputScopeWriter& writer, std::span<const float> left, std::span<const float> right,
    std::uint32_t sample_rate) noexcept {
  return writer.capture_write(left, right, sample_rate);
}

inline void output_scope_reset(OutputScopeWriter& writer) noexcept { writer.reset(); }

inline ScopeReading output_scope_snapshot_read(OutputScopeReader& reader) noexcept {
  return reader.snapshot_read();
}

}  // namespace veltrane::audio_device
