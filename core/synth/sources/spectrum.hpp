// Spectral frame sets: the checks on a patch's spectral assets, their
// prepared form (partials in cartesian form with per-frame phase steps), its
// exact storage size, and the frame-pair lookup the spectral morph reads.
//
// Threads: validation, sizing and construction allocate and run on control
// threads. `prepared_spectrum_frame_pair_at` allocates nothing and runs on the
// audio thread. A `PreparedSpectrum` that holds a budgeted reservation must be
// dropped off the audio thread (dropping it gives the reservation back).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxSpectralFrames = 64;
inline constexpr std::size_t kMaxSpectralPartials = 64;
inline constexpr float kMaxSpectralRatio = 64.0f;
inline constexpr float kMaxSpectralLevel = 4.0f;
inline constexpr float kMaxSpectralPhase = 1.0f;
inline constexpr std::size_t kMaxSpectralBanks = 16;
// Partials counted over all frames of all spectral assets of one patch.
inline constexpr std::uint64_t kMaxSpectralSourcePoints = 4096;

inline constexpr std::string_view kSpectralFrameCountMessage = "expected 1..=64 frames";
inline constexpr std::string_view kSpectralPartialCountMessage =
    "expected 1..=64 equal-length partial frames";
inline constexpr std::string_view kTooManySpectralBanksText = "at most 16 spectral banks";
inline constexpr std::string_view kDuplicateSpectrumText = "duplicate spectrum identity";
inline constexpr std::string_view kTooManySpectralPointsText =
    "at most 4096 spectral source points";
inline constexpr std::string_view kValidatedSpectralShapeText =
    "validated spectral construction shape";
inline constexpr std::string_view kSpectralReservationText =
    "complete spectral payload reservation";

// One partial of one frame, ready for additive rendering: the trigonometry is
// done here so that playing only scales and rotates.
struct PreparedSpectralPartial {
  double level_cos = 0.0;       // level × cos(2π phase_fraction)
  double level_sin = 0.0;       // level × sin(2π phase_fraction)
  double phase_fraction = 0.0;  // phase without its integer part, in (-1, 1)
  // Shortest phase move to the same partial of the next frame, in
  // [-0.5, 0.5); 0 in the last frame.
  double phase_step = 0.0;
  float ratio = 0.0f;
  float level = 0.0f;
  float phase = 0.0f;
};

// The frame table entry and the partial record are what storage is charged
// for: 16 and 48 bytes.
inline constexpr std::uint64_t kSpectralFrameEntryBytes = 16;
inline constexpr std::uint64_t kSpectralPartialBytes = 48;
static_assert(sizeof(PreparedSpectralPartial) == kSpectralPartialBytes);
static_assert(sizeof(storage::ExactArray<PreparedSpectralPartial>) == kSpectralFrameEntryBytes);

// One frame: exactly P partials in one allocation.
using PreparedSpectralFrame = storage::ExactArray<PreparedSpectralPartial>;
// F frames in asset order, the table itself one allocation.
using PreparedSpectralFrames = storage::ExactArray<PreparedSpectralFrame>;

// The prepared spectral set of one asset: immutable once built and shared
// by reference count between programs.
struct PreparedSpectrum {
  PreparedSpectralFrames frames;
  // Pays for `frames` when the set was built under the synthesis budget.
  std::optional<storage::SynthesisReservation> reservation;
  SpectrumId id = 0;
};

// Why the frames of one asset are refused: their counts, or one field of one
// partial.
struct SpectrumFrameError {
  struct Shape {
    std::string_view message;  // kSpectralFrameCountMessage or kSpectralPartialCountMessage
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  struct Field {
    std::string_view field;  // "ratio", "level" or "phase"
    std::size_t frame = 0;
    std::size_t partial = 0;
    friend bool operator==(const Field&, const Field&) = default;
  };

  std::variant<Shape, Field> kind;

  friend bool operator==(const SpectrumFrameError&, const SpectrumFrameError&) = default;
};

// The display text of a frame error.
std::string error_text(const SpectrumFrameError& error);

// The sizing of one prepared set, computed before it is built. `spec` points
// at the caller's asset, which must outlive the shape.
struct SpectrumConstructionShape {
  const SpectrumSpec* spec = nullptr;
  std::uint64_t frame_count = 0;
  std::uint64_t partial_count = 0;
  storage::StorageSize size;
};

// The two frames around a morph position and how far between them it lies.
// The spans view frames of the set they were read from.
struct SpectralFramePair {
  std::span<const PreparedSpectralPartial> lower;
  std::span<const PreparedSpectralPartial> upper;
  double fraction = 0.0;  // in [0, 1); 0 when both are the last frame
};

// Checks counts first, then every field in frame, partial, field order; the
// first failure is returned.
tl::expected<void, SpectrumFrameError> validate_spectrum_frames(
    const std::vector<std::vector<SpectralPartial>>& frames);

// Why a patch's spectral assets are refused: a patch-wide rule (one of the
// fixed texts above) or the frames of one asset.
using SpectrumBankError = std::variant<std::string_view, SpectrumFrameError>;

// Checks the spectral assets of a patch (count, identities, total partials,
// then each asset) and returns them in ascending id order, pointing into
// `spectra`.
tl::expected<std::vector<const SpectrumSpec*>, SpectrumBankError> check_spectrum_banks(
    std::span<const SpectrumSpec> spectra);
// The same, with the refusal as its display text.
tl::expected<std::vector<const SpectrumSpec*>, std::string> prepare_spectrum_banks(
    std::span<const SpectrumSpec> spectra);

// Every asset checked and prepared without storage accounting, in ascending
// id order.
tl::expected<std::vector<std::shared_ptr<const PreparedSpectrum>>, std::string>
build_prepared_spectra(std::span<const SpectrumSpec> spectra);

// The storage a prepared set of `spec` takes: `InvalidShape` for an asset
// that fails validation, `CapacityOverflow` when a total overflows.
tl::expected<SpectrumConstructionShape, storage::StorageLayoutError> spectrum_construction_shape(
    const SpectrumSpec& spec);

// The prepared frames of a validated asset (an invalid one is an internal
// error).
PreparedSpectralFrames build_prepared_spectrum(const SpectrumSpec& spec);

// The prepared frames of a shape's asset, allocated exactly as the shape
// charges.
PreparedSpectralFrames construct_prepared_spectrum(const SpectrumConstructionShape& shape);

// Builds the set under `reservation`, which must hold exactly the shape's
// size (an internal error otherwise); the set keeps it until dropped.
PreparedSpectrum construct_reserved_spectrum(const SpectrumConstructionShape& shape,
                                             storage::SynthesisReservation reservation);

// The frames around morph `position` (clamped to [0, 1]; NaN and infinities
// read as 0). Audio thread.
SpectralFramePair prepared_spectrum_frame_pair_at(const PreparedSpectralFrames& frames,
                                                  double position) noexcept;

}  // namespace veltrane::synth
