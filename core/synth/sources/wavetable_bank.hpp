// Wavetable banks: the frames of a wavetable asset rebuilt at a falling series
// of band limits (mip levels), so that a read at any pitch can take a level
// whose highest harmonic stays under the alias limit.
//
// Threads: validation, sizing and construction allocate and run on the
// control side. `wavetable_mip_read`, `wavetable_bank_read` and
// `wavetable_bank_sample_bytes` allocate nothing and may run on the audio
// thread. A built bank is immutable and shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::synth {

// Asset limits of a patch's wavetables.
inline constexpr std::size_t kMaximumWavetableBanks = 16;
inline constexpr std::size_t kMaximumWavetableFrames = 32;
inline constexpr std::size_t kMinimumWavetableFrameLength = 256;
inline constexpr std::size_t kMaximumWavetableFrameLength = 4096;
inline constexpr std::uint64_t kMaximumWavetableSourceSamples = 65536;
inline constexpr float kMaximumWavetableSampleMagnitude = 4.0f;

// Validation texts, in the order the checks run.
inline constexpr std::string_view kTooManyWavetableBanksText = "at most 16 wavetable banks";
inline constexpr std::string_view kDuplicateWavetableIdentityText = "duplicate wavetable identity";
inline constexpr std::string_view kWavetableFrameCountText = "expected 1..=32 wavetable frames";
inline constexpr std::string_view kWavetableFrameSizeText =
    "wavetable frame size must be a power of two in 256..=4096";
inline constexpr std::string_view kWavetableSourceSamplesText =
    "at most 65536 wavetable source samples";
inline constexpr std::string_view kWavetableFrameShapeText =
    "wavetable frames must have equal sizes and finite samples in +/-4";

// Internal-error texts: callers validate and size before building.
inline constexpr std::string_view kValidatedWavetableShapeText =
    "validated wavetable construction shape";
inline constexpr std::string_view kCompleteWavetableReservationText =
    "complete wavetable payload reservation";

// Storage charges of a bank, per the accounting rule of its shape.
inline constexpr std::uint64_t kWavetableSampleBytes = 4;
inline constexpr std::uint64_t kWavetableFrameRecordBytes = 16;
inline constexpr std::uint64_t kWavetableLevelRecordBytes = 32;

// One band limit of a bank: every source frame, full length, holding
// harmonics 1..=harmonic_limit only (no DC, nothing above the limit).
struct WavetableMipLevel {
  std::vector<std::vector<float>> frames;
  std::uint32_t harmonic_limit = 0;
};

// A prepared bank: levels from the richest (0) to the poorest. A reserved bank
// gives its storage back to the budget when the last holder drops it.
struct WavetableBank {
  std::vector<WavetableMipLevel> levels;
  std::optional<storage::SynthesisReservation> reservation;
  WavetableId id = 0;
};

// The sizing of one bank before it is built. `spec` is the asset it was
// computed from; the caller keeps it alive until the bank is built.
struct WavetableConstructionShape {
  const WavetableSpec* spec = nullptr;
  std::uint64_t level_count = 0;
  std::uint64_t frame_count = 0;
  std::uint64_t frame_length = 0;
  storage::StorageSize size;
};

// Checks a patch's wavetables; returns them in ascending id order (pointing
// into `specs`) or the text of the first failing check.
tl::expected<std::vector<const WavetableSpec*>, std::string> validate_wavetable_frames(
    std::span<const WavetableSpec> specs);

// Validates, then builds one unreserved bank per asset in ascending id order.
tl::expected<std::vector<std::shared_ptr<const WavetableBank>>, std::string> build_wavetable_banks(
    std::span<const WavetableSpec> specs);

// Sizes one bank: `InvalidShape` for an asset that fails validation,
// `CapacityOverflow` when a total does not fit 64 bits.
tl::expected<WavetableConstructionShape, storage::StorageLayoutError> wavetable_construction_shape(
    const WavetableSpec& spec);

// Builds a bank without reservation; an invalid asset is an internal error.
WavetableBank build_wavetable_bank(const WavetableSpec& spec);

// Builds the bank under `reservation`, which must hold exactly the shape's
// totals (an internal error otherwise); the bank keeps it.
WavetableBank reserve_wavetable_payload(const WavetableConstructionShape& shape,
                                        storage::SynthesisReservation reservation);

// The construction both builders share: allocates exactly what the shape
// charges.
WavetableBank build_wavetable_mip_levels(const WavetableConstructionShape& shape,
                                         std::optional<storage::SynthesisReservation> reservation);

// Bytes of sample data over all levels and frames. Audio-thread safe.
std::uint64_t wavetable_bank_sample_bytes(const WavetableBank& bank) noexcept;

// One level at `phase` (cycles) and `position` (0 = first frame, 1 = last):
// a Catmull-Rom read of the two neighbouring frames, blended by position.
// A non-finite phase reads 0; a non-finite position counts as 0.
// Audio-thread safe.
float wavetable_mip_read(const WavetableMipLevel& level, double phase, float position) noexcept;

// The band-limited read: picks the richest level whose harmonics stay under
// 0.45 x `sample_rate` at `frequency` and blends toward the next level across
// that level's band. A non-finite phase or a sample rate that is not finite
// and positive reads 0; a non-finite frequency counts as 0. Audio-thread safe.
float wavetable_bank_read(const WavetableBank& bank, double phase, float position, float frequency,
                          float sample_rate) noexcept;

}  // namespace veltrane::synth
