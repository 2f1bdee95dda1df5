// Brings every track of an engine to one common latency: plans and builds a
// track's delay line (whole-sample, or windowed-sinc fractional) and runs it
// frame by frame inside the mix. Built off the audio thread; running it
// never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::synth {

inline constexpr float kMaxTrackLatency = 65536.0f;
inline constexpr std::size_t kAlignmentKernelTaps = 64;

enum class AlignmentKind : std::uint8_t { Whole = 0, Fractional = 1, None = 2 };

struct AlignmentPlan {
  AlignmentKind kind = AlignmentKind::None;
  float fraction = 0.0f;
  std::uint64_t length = 0;
  std::uint64_t bytes = 0;
  std::uint64_t tap_offset = 0;
  float latency = 0.0f;
  float delay = 0.0f;
  friend bool operator==(const AlignmentPlan&, const AlignmentPlan&) = default;
};

struct LatencyAlignment {
  // `length` stereo frames, left then right.
  std::vector<float> ring;
  std::uint64_t length = 0;
  std::uint64_t cursor = 0;
  // Frames in the ring with a non-zero channel: zero means drained.
  std::uint64_t nonzero = 0;
  std::uint64_t tap_offset = 0;
  AlignmentKind kind = AlignmentKind::None;
  std::array<float, kAlignmentKernelTaps> kernel{};
  float latency = 0.0f;
  float delay = 0.0f;
  std::optional<storage::SynthesisReservation> reservation;
};

inline bool alignment_holds_samples(const LatencyAlignment& alignment) noexcept {
  return alignment.nonzero != 0;
}

// Sources are validated before they reach the engine: a latency that is not
// finite or outside 0..=65536 is an internal error.
float validated_track_latency(float latency);

// The common target of the given latencies: the largest when every other
// differs from it by whole samples, else 32 samples more so that every
// fractional delay is long enough for its kernel.
float aligned_latency(std::span<const float> latencies);

tl::expected<AlignmentPlan, storage::SynthesisStorageError> plan_alignment(float latency,
                                                                           float target);

LatencyAlignment realize_alignment(const AlignmentPlan& plan,
                                   std::optional<storage::SynthesisReservation> reservation);

tl::expected<LatencyAlignment, storage::SynthesisStorageError> build_alignment(
    float latency, float target, const std::shared_ptr<storage::SynthesisBudget>& budget);

// Without a budget; the engine asks only for targets that plan cleanly.
LatencyAlignment build_track_alignment(float latency, float target);

std::pair<float, float> alignment_process_frame(LatencyAlignment& alignment, float left,
                                                float right);

}  // namespace veltrane::synth
