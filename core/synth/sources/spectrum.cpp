/*
 * Validates spectral assets, sizes and builds their prepared tables, and looks up the two frames
 * around a morph position. Control flows from the patch-wide checks to the per-asset checks, then
 * through a construction shape, which records the counts and the storage size, to the nested
 * arrays. Building goes through that shape with or without a reservation, so both routes give the
 * same table. The lookup only borrows from a finished table.
 */
#include "core/synth/sources/spectrum.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"
#include "core/synth/sources/asset_order.hpp"

namespace veltrane::synth {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Finite and within [lower, upper]; a NaN fails both comparisons.
bool within(float value, float lower, float upper) {
  return std::isfinite(value) && value >= lower && value <= upper;
}

// Returns the name of the first field out of range, or an empty view when all three pass. Ratio
// may not be negative, while level and phase may.
std::string_view first_bad_field(const SpectralPartial& partial) {
  if (!within(partial.ratio, 0.0f, kMaxSpectralRatio)) return "ratio";
  if (!within(partial.level, -kMaxSpectralLevel, kMaxSpectralLevel)) return "level";
  if (!within(partial.phase, -kMaxSpectralPhase, kMaxSpectralPhase)) return "phase";
  return {};
}

double phase_fraction_of(float phase) {
  const double value = phase;
  // Truncation keeps the sign: 1 becomes 0, and -0.25 stays -0.25 rather than turning into 0.75.
  return value - std::trunc(value);
}

// The phase move from `from` to `to` wrapped into [-0.5, 0.5).
double wrapped_phase_step(double from, double to) {
  // Both inputs lie in (-1, 1), so the raw difference can reach almost two turns; dropping whole
  // turns leaves less than one, and the branches then pick the shorter way round. From 0.9 to 0.1
  // the raw -0.8 becomes 0.2.
  double step = to - from;
  step -= std::trunc(step);
  // An exact half turn forward is taken as -0.5, which keeps the upper bound exclusive.
  if (step >= 0.5) {
    step -= 1.0;
  } else if (step < -0.5) {
    step += 1.0;
  }
  return step;
}

// Folds level and phase into one cartesian pair: level 2 at phase 0.25 gives a cosine part of
// about 0 and a sine part of about 2. Only the phase of the next frame's partial is used, for the
// step.
PreparedSpectralPartial prepare_partial(const SpectralPartial& partial,
                                        const SpectralPartial& next) {
  const double fraction = phase_fraction_of(partial.phase);
  const double angle = fraction * kTwoPi;
  const double level = partial.level;
  return PreparedSpectralPartial{
      .level_cos = math::cos(angle) * level,
      .level_sin = math::sin(angle) * level,
      .phase_fraction = fraction,
      .phase_step = wrapped_phase_step(fraction, phase_fraction_of(next.phase)),
      .ratio = partial.ratio,
      .level = partial.level,
      .phase = partial.phase,
  };
}

}  // namespace

std::string error_text(const SpectrumFrameError& error) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        // The branch is resolved at compile time because the two kinds have different members; an
        // ordinary if would not compile for either.
        if constexpr (std::is_same_v<Kind, SpectrumFrameError::Shape>) {
          return fmt::format("invalid spectral frame shape: {}", kind.message);
        } else {
          return fmt::format("invalid spectral {} at frame {}, partial {}", kind.field, kind.frame,
                             kind.partial);
        }
      },
      error.kind);
}

tl::expected<void, SpectrumFrameError> validate_spectrum_frames(
    const std::vector<std::vector<SpectralPartial>>& frames) {
  using Shape = SpectrumFrameError::Shape;
  // The empty test must precede the call to front() below.
  if (frames.empty() || frames.size() > kMaxSpectralFrames) {
    return tl::unexpected(SpectrumFrameError{Shape{kSpectralFrameCountMessage}});
  }
  const std::size_t partial_count = frames.front().size();
  const bool equal_lengths = std::all_of(frames.begin(), frames.end(), [&](const auto& frame) {
    return frame.size() == partial_count;
  });
  // Every frame is compared with the first, so after this check one partial count describes the
  // whole asset and the loops can index any frame with it.
  if (partial_count == 0 || partial_count > kMaxSpectralPartials || !equal_lengths) {
    return tl::unexpected(SpectrumFrameError{Shape{kSpectralPartialCountMessage}});
  }
  for (std::size_t m = 0; m < frames.size(); ++m) {
    for (std::size_t j = 0; j < partial_count; ++j) {
      const std::string_view field = first_bad_field(frames[m][j]);
      if (!field.empty()) {
        return tl::unexpected(SpectrumFrameError{SpectrumFrameError::Field{field, m, j}});
      }
    }
  }
  return {};
}

tl::expected<std::vector<const SpectrumSpec*>, SpectrumBankError> check_spectrum_banks(
    std::span<const SpectrumSpec> spectra) {
  if (spectra.size() > kMaxSpectralBanks) return tl::unexpected(kTooManySpectralBanksText);
  // Yields pointers into the caller's span, so the assets must outlive the returned list.
  auto unique = ordered_unique_identities(spectra);
  if (!unique) return tl::unexpected(kDuplicateSpectrumText);
  std::vector<const SpectrumSpec*> ordered = std::move(*unique);

  // The patch-wide budget comes before any asset's own checks, so a patch
  // that is too large says so even when one of its assets is also malformed.
  std::uint64_t points = 0;
  for (const SpectrumSpec* spec : ordered) {
    // Frame sizes are added one by one because equal lengths have not been checked yet.
    for (const auto& frame : spec->frames) points += frame.size();
  }
  // One asset of 64 frames with 64 partials uses the whole budget of 4096 and passes; any further
  // partial in the patch is refused.
  if (points > kMaxSpectralSourcePoints) return tl::unexpected(kTooManySpectralPointsText);
  for (const SpectrumSpec* spec : ordered) {
    if (auto valid = validate_spectrum_frames(spec->frames); !valid) {
      // Assets are visited in ascending id order, so the error comes from the lowest id that
      // fails, not the first in the input.
      return tl::unexpected(valid.error());
    }
  }
  return ordered;
}

tl::expected<std::vector<const SpectrumSpec*>, std::string> prepare_spectrum_banks(
    std::span<const SpectrumSpec> spectra) {
  auto ordered = check_spectrum_banks(spectra);
  if (ordered) return std::move(*ordered);
  if (const auto* text = std::get_if<std::string_view>(&ordered.error())) {
    return tl::unexpected(std::string(*text));
  }
  return tl::unexpected(error_text(std::get<SpectrumFrameError>(ordered.error())));
}

tl::expected<std::vector<std::shared_ptr<const PreparedSpectrum>>, std::string>
build_prepared_spectra(std::span<const SpectrumSpec> spectra) {
  auto ordered = prepare_spectrum_banks(spectra);
  if (!ordered) return tl::unexpected(std::move(ordered.error()));
  std::vector<std::shared_ptr<const PreparedSpectrum>> prepared;
  prepared.reserve(ordered->size());
  for (const SpectrumSpec* spec : *ordered) {
    // Without a reservation the set charges nothing to a budget. The builder validates the asset
    // again while sizing it.
    prepared.push_back(std::make_shared<const PreparedSpectrum>(
        PreparedSpectrum{build_prepared_spectrum(*spec), std::nullopt, spec->id}));
  }
  return prepared;
}

tl::expected<SpectrumConstructionShape, storage::StorageLayoutError> spectrum_construction_shape(
    const SpectrumSpec& spec) {
  if (!validate_spectrum_frames(spec.frames)) {
    return tl::unexpected(storage::StorageLayoutError::InvalidShape);
  }
  const std::uint64_t frame_count = spec.frames.size();
  const std::uint64_t partial_count = spec.frames.front().size();
  // Sizes the frame table first, then one frame, then all frames. For 4 frames of 8 partials that
  // is 64 bytes of table plus 4 times 384 bytes of partials, 1600 in total.
  const auto table = storage::array_storage_size(frame_count, kSpectralFrameEntryBytes);
  if (!table) return tl::unexpected(table.error());
  const auto frame = storage::array_storage_size(partial_count, kSpectralPartialBytes);
  if (!frame) return tl::unexpected(frame.error());
  const auto all_frames = storage::array_storage_size(frame_count, frame->bytes);
  if (!all_frames) return tl::unexpected(all_frames.error());
  // Only the byte count of the combined size is used. Each frame is its own array, so the
  // allocations are those of one frame times the frame count.
  const storage::StorageSize partial_arrays{all_frames->bytes, frame_count * frame->allocations};
  const auto total = storage::checked_add(*table, partial_arrays);
  if (!total) return tl::unexpected(total.error());
  return SpectrumConstructionShape{&spec, frame_count, partial_count, *total};
}

PreparedSpectralFrames build_prepared_spectrum(const SpectrumSpec& spec) {
  const auto shape = spectrum_construction_shape(spec);
  // Callers must have validated the asset; a failure here is treated as an internal fault, not a
  // user error.
  if (!shape) base::internal_error(kValidatedSpectralShapeText);
  return construct_prepared_spectrum(*shape);
}

PreparedSpectralFrames construct_prepared_spectrum(const SpectrumConstructionShape& shape) {
  // Reading past the asset's frames would be worse than stopping: a shape
  // that does not describe its asset is refused before anything is built.
  const SpectrumSpec* spec = shape.spec;
  // The shape only points at its asset, so the counts are compared again at build time. The null
  // test comes first because the later terms dereference the pointer.
  base::ensure(
      spec != nullptr && spec->frames.size() == shape.frame_count &&
          std::all_of(spec->frames.begin(), spec->frames.end(),
                      [&](const auto& frame) { return frame.size() == shape.partial_count; }),
      kValidatedSpectralShapeText);
  const auto& frames = spec->frames;
  const std::size_t frame_count = frames.size();
  const std::size_t partial_count = static_cast<std::size_t>(shape.partial_count);
  return storage::fill_exact<PreparedSpectralFrame>(
      frame_count, storage::no_source(), [&](std::size_t m) {
        // The last frame pairs with itself, so its steps are 0.
        const std::size_t n = std::min(m + 1, frame_count - 1);
        // Each outer element is itself an exactly sized array, which matches the one table and one
        // array per frame that the shape counted.
        return storage::fill_exact<PreparedSpectralPartial>(
            partial_count, storage::no_source(),
            [&](std::size_t j) { return prepare_partial(frames[m][j], frames[n][j]); });
      });
}

PreparedSpectrum construct_reserved_spectrum(const SpectrumConstructionShape& shape,
                                             storage::SynthesisReservation reservation) {
  // Checked before building, so a reservation of the wrong size stops the work before any frame is
  // allocated.
  base::ensure(reservation.size() == shape.size, kSpectralReservationText);
  PreparedSpectralFrames frames = construct_prepared_spectrum(shape);
  // The id may be read through the pointer here because construction has already refused a null
  // asset.
  return PreparedSpectrum{std::move(frames), std::move(reservation), shape.spec->id};
}

SpectralFramePair prepared_spectrum_frame_pair_at(const PreparedSpectralFrames& frames,
                                                  double position) noexcept {
  // An empty table never comes out of construction; it reads as silence
  // rather than out of bounds.
  if (frames.empty()) return {};
  const double x = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.0;
  const std::size_t last = frames.size() - 1;
  // The position is spread over the gaps between frames. With 5 frames, 0.3 scales to 1.2, giving
  // frames 1 and 2 and a fraction of 0.2.
  const double scaled = static_cast<double>(last) * x;
  const double whole = std::floor(scaled);
  const std::size_t lower = std::min(static_cast<std::size_t>(whole), last);
  // At position 1, or with a single frame, lower is already the last frame; upper then repeats it
  // and the fraction is 0.
  const std::size_t upper = std::min(lower + 1, last);
  return SpectralFramePair{frames[lower].span(), frames[upper].span(), scaled - whole};
}

}  // namespace veltrane::synth
