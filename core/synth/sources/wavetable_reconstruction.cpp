/*
 * Rebuilds each mip level of a wavetable as oversampled periodic tables and bounds, with
 * outward-rounded intervals, what a read of them can give. The build takes a forward transform of
 * each source frame, copies the harmonics a level keeps into a spectrum of the level's length,
 * transforms back and hands the samples to the entry builder, which fills the cells and then tries
 * a certificate. The enclosure table adds a whole-period range per frame, which phase reads fall
 * back on. A frequency read finds the levels its interval touches, each level read blends
 * neighbouring frames, and the pieces are joined by hull.
 */
#include "core/synth/sources/wavetable_reconstruction.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fft/prepared_fft.hpp"
#include "core/interval/packed_kernels.hpp"
#include "core/interval/periodic_hull.hpp"
#include "core/synth/sources/binary64_limits.hpp"
#include "core/synth/sources/wavetable_bank.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;

using binary64::kInfinity;
using binary64::kSmallestSubnormal;

bool finite_ends(const Enclosure& value) noexcept {
  return std::isfinite(value.lower) && std::isfinite(value.upper);
}

Enclosure hull(const Enclosure& a, const Enclosure& b) noexcept {
  return Enclosure{std::min(a.lower, b.lower), std::max(a.upper, b.upper)};
}

// The ordered frame-coordinate interval of a position interval, widened by
// one step outward so that the scaled ends' rounding stays inside.
Enclosure frame_coordinates(const Enclosure& position, double last_frame) noexcept {
  // A NaN end has no order, so the whole line stands in for it; the clamp in level_enclosure_read
  // then makes it cover every frame.
  if (std::isnan(position.lower) || std::isnan(position.upper)) return interval::kWholeLine;
  const double a = std::clamp(position.lower, 0.0, 1.0) * last_frame;
  const double b = std::clamp(position.upper, 0.0, 1.0) * last_frame;
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  return Enclosure{lo == 0.0 ? -kSmallestSubnormal : std::nextafter(lo, -kInfinity),
                   hi == 0.0 ? kSmallestSubnormal : std::nextafter(hi, kInfinity)};
}

// a + w (b - a), outward.
Enclosure blend(const Enclosure& a, const Enclosure& b, const Enclosure& w) noexcept {
  // Because a enters twice, the result encloses every blend but need not be tight: a = b = w = [0,
  // 1] gives about [-1, 2], not [0, 1].
  return interval::interval_add_outward(
      a, interval::interval_mul_outward(w, interval::interval_sub_outward(b, a)));
}

// Keeps a blend weight from extrapolating past either end through rounding; a NaN weight becomes
// [0, 1], which admits every mix of the two.
Enclosure clamp_unit(const Enclosure& w) noexcept {
  if (std::isnan(w.lower) || std::isnan(w.upper)) return Enclosure{0.0, 1.0};
  return Enclosure{std::clamp(w.lower, 0.0, 1.0), std::clamp(w.upper, 0.0, 1.0)};
}

}  // namespace

// Must mirror the aligned new in entry_with_block. No destructors run here, which the assertions
// on trivial destruction below permit.
void PeriodicEntryBlockFree::operator()(interval::CellPolynomial* cells) const noexcept {
  ::operator delete (static_cast<void*>(cells),
                     std::align_val_t{alignof(interval::CellPolynomial)});
}

std::span<const interval::HarmonicCoefficient> PeriodicTableEntry::harmonics() const noexcept {
  // The harmonic slots exist, zeroed, from allocation on, but mean something only once a
  // certificate has filled them, hence the test for both.
  if (!block || !certificate) return {};
  return {reinterpret_cast<const interval::HarmonicCoefficient*>(block.get() + table_length),
          harmonic_limit};
}

namespace {

static_assert(std::is_trivially_destructible_v<interval::CellPolynomial>);
static_assert(std::is_trivially_destructible_v<interval::HarmonicCoefficient>);
// The harmonics start right after the M cells, so this keeps their offset a multiple of their
// alignment for every M.
static_assert(sizeof(interval::CellPolynomial) % alignof(interval::HarmonicCoefficient) == 0);

// The entry's one allocation: M cells, then b harmonics.
PeriodicTableEntry entry_with_block(std::uint64_t table_length, std::uint32_t harmonic_limit) {
  PeriodicTableEntry entry;
  entry.table_length = table_length;
  entry.harmonic_limit = harmonic_limit;
  const std::size_t bytes = table_length * sizeof(interval::CellPolynomial) +
                            std::size_t{harmonic_limit} * sizeof(interval::HarmonicCoefficient);
  // With neither cells nor harmonics the block stays null; cells() then reports an empty span.
  if (bytes == 0) return entry;
  void* block = ::operator new (bytes, std::align_val_t{alignof(interval::CellPolynomial)});
  auto* cells = static_cast<interval::CellPolynomial*>(block);
  for (std::uint64_t e = 0; e < table_length; ++e)
    ::new (static_cast<void*>(cells + e)) interval::CellPolynomial{};
  auto* harmonics = reinterpret_cast<interval::HarmonicCoefficient*>(cells + table_length);
  for (std::uint32_t h = 0; h < harmonic_limit; ++h)
    ::new (static_cast<void*>(harmonics + h)) interval::HarmonicCoefficient{};
  entry.block.reset(cells);
  return entry;
}

// Needs a non-null block with its cells already filled, since the certificate is computed from the
// entry's own view and its harmonics are written into the tail of the same block. Without a
// certificate the magnitude stays 0, so test the certificate before reading 0 as silence.
void certify_entry(PeriodicTableEntry& entry, const fft::PreparedFft<double>& plan,
                   interval::HarmonicCertificateScratch& scratch) {
  auto* harmonics =
      reinterpret_cast<interval::HarmonicCoefficient*>(entry.block.get() + entry.table_length);
  const std::span<interval::HarmonicCoefficient> list(harmonics, entry.harmonic_limit);
  entry.certificate = interval::harmonic_certificate_into(entry_view(entry), list, plan, scratch);
  if (entry.certificate) {
    // Negative zero compares equal to 0.0, so it counts as silent too.
    const bool silent = std::all_of(list.begin(), list.end(),
                                    [](const auto& c) { return c.re == 0.0 && c.im == 0.0; });
    entry.magnitude = silent ? 0.0 : entry.certificate->amplitude_sum;
  }
}

// Whether harmonic_certificate would try a certificate of a harmonics over n
// cells (a length that is not a power of two stops as it does there).
bool certificate_possible(std::uint64_t n, std::uint64_t a) {
  // Harmonics must stay strictly below half the table length: n = 64 admits a up to 31.
  if (a == 0 || a >= n / 2) return false;
  // Called only for that stop; the counts it returns are not used.
  fft::prepared_fft_storage_counts(n);
  return n <= 65536;
}

}  // namespace

PeriodicTableEntry periodic_table_entry_build(std::uint64_t table_length,
                                              std::uint64_t /*entry_bytes*/,
                                              std::span<const double> samples,
                                              std::uint32_t harmonic_limit,
                                              const fft::PreparedFft<double>& plan,
                                              interval::HarmonicCertificateScratch& scratch) {
  base::ensure(samples.size() == table_length, "periodic table sample count");
  PeriodicTableEntry entry = entry_with_block(table_length, harmonic_limit);
  // Filling comes before certification, which reads these cells.
  if (entry.block) {
    interval::fill_periodic_table({entry.block.get(), table_length}, samples);
  }
  if (certificate_possible(table_length, harmonic_limit)) certify_entry(entry, plan, scratch);
  return entry;
}

PeriodicTableEntry periodic_table_entry_build(std::uint64_t table_length, std::uint64_t entry_bytes,
                                              std::span<const double> samples,
                                              std::uint32_t harmonic_limit) {
  base::ensure(samples.size() == table_length, "periodic table sample count");
  // No transform is planned when no certificate will be tried. The empty plan is never used,
  // because the overload called here repeats the same test and skips certify_entry.
  if (!certificate_possible(table_length, harmonic_limit)) {
    const fft::PreparedFft<double> none;
    interval::HarmonicCertificateScratch scratch;
    return periodic_table_entry_build(table_length, entry_bytes, samples, harmonic_limit, none,
                                      scratch);
  }
  const fft::PreparedFft<double> plan = fft::prepared_fft_plan<double>(table_length);
  interval::HarmonicCertificateScratch scratch;
  return periodic_table_entry_build(table_length, entry_bytes, samples, harmonic_limit, plan,
                                    scratch);
}

interval::PeriodicTableView entry_view(const PeriodicTableEntry& entry) noexcept {
  // The length comes from cells(), not table_length, so a null block gives an empty view. The view
  // owns nothing and must not outlive the entry.
  return {entry.block.get(), entry.cells().size()};
}

Enclosure periodic_entry_range(const PeriodicTableEntry& entry) {
  return interval::periodic_table_hull(entry_view(entry));
}

Enclosure periodic_entry_phase_enclosure(const PeriodicTableEntry& entry, const Enclosure& phase,
                                         const Enclosure& prior) {
  // The fallback has to hold for any phase, so callers pass the whole-period range of the same
  // entry.
  const std::optional<Enclosure> range = interval::periodic_hull_between(entry_view(entry), phase);
  return range ? *range : prior;
}

std::shared_ptr<const WavetableReconstructionStorage> build_reconstruction_storage(
    const WavetableReconstructionShape& shape,
    std::optional<storage::SynthesisReservation> resource_lease) {
  // Checked before any work, so that the reservation held for the storage's lifetime is exactly
  // what the shape accounts for.
  base::ensure(!resource_lease || resource_lease->size() == shape.size, kReconstructionLeaseText);
  base::ensure(shape.spec != nullptr && !shape.spec->frames.empty(),
               kValidatedReconstructionShapeText);
  const WavetableSpec& spec = *shape.spec;
  // The first frame sets the source length; the loop below holds the others to it.
  const std::size_t n = spec.frames.front().size();

  base::ensure(shape.levels.size() <= kMaximumReconstructionLevels,
               kValidatedReconstructionShapeText);
  const std::size_t frames = spec.frames.size();

  // Source spectra, unscaled: frame f's real part at 2 f N, its imaginary
  // part at (2 f + 1) N.
  std::vector<double> spectra(2 * frames * n);
  {
    const fft::PreparedFft<double> plan = fft::prepared_fft_plan<double>(n);
    for (std::size_t f = 0; f < frames; ++f) {
      base::ensure(spec.frames[f].size() == n, kValidatedReconstructionShapeText);
      const std::span<double> real(spectra.data() + 2 * f * n, n);
      // Already zero from the vector's construction, as the transform of real samples needs.
      const std::span<double> imaginary(spectra.data() + (2 * f + 1) * n, n);
      std::copy(spec.frames[f].begin(), spec.frames[f].end(), real.begin());
      fft::prepared_fft_forward(plan, real, imaginary);
    }
  }

  // The record is the level list's one allocation; each level adds its entry
  // list and each entry its block. Working arrays are sized by the richest
  // level first and reused by the rest.
  auto storage = std::make_shared<WavetableReconstructionStorage>();
  std::vector<double> real;
  std::vector<double> imaginary;
  interval::HarmonicCertificateScratch scratch;
  for (const ReconstructionLevelShape& level_shape : shape.levels) {
    const std::size_t m = level_shape.table_length;
    const std::uint32_t b = level_shape.harmonic_limit;
    // b below n / 2 keeps source bins h and n - h apart and within the spectrum; m above 2 b does
    // the same for the target bins h and m - h, so no copy overwrites another.
    base::ensure(b >= 1 && 2 * static_cast<std::size_t>(b) < n && m > 2 * b &&
                     level_shape.frame_count == frames,
                 kValidatedReconstructionShapeText);
    const fft::PreparedFft<double> plan = fft::prepared_fft_plan<double>(m);
    // Both factors are powers of two, so the scaling is exact.
    const double widen = static_cast<double>(m) / static_cast<double>(n);
    // With widen this divides by n whatever m is, which keeps amplitudes equal across levels: n =
    // 2048 and m = 64 give 1/32 times 1/64 = 1/2048.
    const double scale = 1.0 / static_cast<double>(m);

    ReconstructionLevel level;
    level.harmonic_limit = b;
    level.entries.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      const double* source_real = spectra.data() + 2 * f * n;
      const double* source_imaginary = spectra.data() + (2 * f + 1) * n;
      // Both arrays still hold the previous frame's inverse transform, so every bin has to be
      // cleared, not just those copied below.
      real.assign(m, 0.0);
      imaginary.assign(m, 0.0);
      // Starting at 1 leaves bin 0 at zero, which drops the frame's mean; bins above b stay zero,
      // which limits the band.
      for (std::size_t h = 1; h <= b; ++h) {
        real[h] = widen * source_real[h];
        imaginary[h] = widen * source_imaginary[h];
        // The mirrored bins carry the negative frequencies, for example source bin 2047 to target
        // bin 63 when n = 2048 and m = 64. With both halves present the inverse is real up to
        // rounding, so only the real array is used afterwards.
        real[m - h] = widen * source_real[n - h];
        imaginary[m - h] = widen * source_imaginary[n - h];
      }
      fft::prepared_fft_inverse(plan, real, imaginary);
      for (double& sample : real) sample *= scale;
      level.entries.push_back(
          periodic_table_entry_build(m, level_shape.entry_bytes, real, b, plan, scratch));
    }
    storage->levels.push_back(std::move(level));
  }
  storage->resource_lease = std::move(resource_lease);
  storage->id = spec.id;
  storage->kernel_level = interval::packed_kernel_level();
  return storage;
}

tl::expected<std::shared_ptr<const WavetableReconstructionStorage>, std::string>
prepare_wavetable_reconstruction(const WavetableSpec& spec) {
  auto validated = validate_wavetable_frames(std::span<const WavetableSpec>(&spec, 1));
  if (!validated) return tl::unexpected(std::move(validated.error()));
  auto shape = reconstruction_storage_shape(spec);
  // A spec that passed validation must have a shape, so its absence is a broken invariant and not
  // an error for the caller.
  if (!shape) base::internal_error(kValidatedReconstructionShapeText);
  return build_reconstruction_storage(*shape, std::nullopt);
}

std::optional<ReconstructionEnclosureTable> build_reconstruction_enclosure_table(
    std::shared_ptr<const WavetableReconstructionStorage> storage,
    std::span<const std::uint64_t> frame_counts) {
  // Reads index ranges and entries with the same level and frame numbers, so the counts must agree
  // before anything is built.
  if (!storage || frame_counts.size() != storage->levels.size()) return std::nullopt;
  ReconstructionEnclosureTable table;
  table.ranges.reserve(storage->levels.size());
  for (std::size_t k = 0; k < storage->levels.size(); ++k) {
    const ReconstructionLevel& level = storage->levels[k];
    if (frame_counts[k] != level.entries.size()) return std::nullopt;
    std::vector<Enclosure> ranges;
    ranges.reserve(level.entries.size());
    for (const PeriodicTableEntry& entry : level.entries) {
      if (entry.cells().empty()) return std::nullopt;
      const Enclosure range = periodic_entry_range(entry);
      if (!interval::is_finite_ordered(range)) return std::nullopt;
      ranges.push_back(range);
    }
    table.ranges.push_back(std::move(ranges));
  }
  // Moved last, because the loop above still reads through the pointer.
  table.storage = std::move(storage);
  return table;
}

std::optional<Enclosure> level_enclosure_read(const ReconstructionEnclosureTable& table,
                                              std::size_t level, const Enclosure& phase,
                                              const Enclosure& position) {
  const ReconstructionLevel& entries = table.storage->levels.at(level);
  const std::vector<Enclosure>& ranges = table.ranges.at(level);
  const std::size_t frames = entries.entries.size();
  if (frames == 0) return std::nullopt;
  const double last = static_cast<double>(frames - 1);
  const Enclosure coordinates = frame_coordinates(position, last);
  // Clamping undoes the outward step at the ends of the frame range, so no coordinate falls
  // outside the frames.
  const double lo = std::clamp(coordinates.lower, 0.0, last);
  const double hi = std::clamp(coordinates.upper, 0.0, last);

  std::optional<Enclosure> result;
  // Step i covers coordinates i to i + 1, and the last frame only its own point. With 4 frames and
  // position 0.5 the coordinate is 1.5 give or take a step, so just i = 1 contributes, with a
  // weight near 0.5. A coordinate on a whole number is widened across it, so the segments on both
  // sides count.
  for (std::size_t i = 0; i < frames; ++i) {
    const double index = static_cast<double>(i);
    const double next = std::min(index + 1.0, last);
    const double begin = std::max(lo, index);
    const double end = std::min(hi, next);
    if (!(begin <= end)) continue;
    const Enclosure a = periodic_entry_phase_enclosure(entries.entries[i], phase, ranges[i]);
    Enclosure contribution = a;
    if (i + 1 < frames) {
      const Enclosure b =
          periodic_entry_phase_enclosure(entries.entries[i + 1], phase, ranges[i + 1]);
      // These subtractions are exact, since begin and end lie between index and index + 1, so the
      // weight needs no outward rounding.
      const Enclosure weight = clamp_unit(Enclosure{begin - index, end - index});
      contribution = blend(a, b, weight);
    }
    result = result ? hull(*result, contribution) : contribution;
  }
  return result;
}

std::optional<Enclosure> reconstruction_enclosure_read(const ReconstructionEnclosureTable& table,
                                                       const Enclosure& phase,
                                                       const Enclosure& position,
                                                       const Enclosure& frequency,
                                                       double sample_rate) {
  if (!finite_ends(phase) || !finite_ends(position) || !finite_ends(frequency) ||
      !std::isfinite(sample_rate) || !(sample_rate > 0.0)) {
    return std::nullopt;
  }
  double e = frequency.lower;
  double f = frequency.upper;
  // Only the size of the frequency matters from here on, so [e, f] becomes the interval of its
  // absolute value: [-300, -200] turns into [200, 300], and [-100, 300] into [0, 300].
  if (e >= 0.0) {
  } else if (f <= 0.0) {
    std::swap(e, f);
    e = -e;
    f = -f;
  } else {
    f = std::max(-e, f);
    e = 0.0;
  }

  // Level k serves frequencies from limit / previous to limit / b, fading into level k + 1 on the
  // way. At 48000 Hz the limit is 21600, so a level of limit 31 after one of 63 serves about 343
  // to 697 Hz, and 440 Hz gets a weight of about 0.27 towards the next level.
  const double limit = 0.45 * sample_rate;
  const LevelList<ReconstructionLevel>& levels = table.storage->levels;
  const std::size_t count = levels.size();
  std::optional<Enclosure> result;
  for (std::size_t k = 0; k < count; ++k) {
    const bool last = k + 1 == count;
    const double b = levels[k].harmonic_limit;
    // Even the lowest frequency is past this level's band, where the fade to the next level is
    // complete.
    if (!last && limit < b * e) continue;
    const double previous = k > 0 ? levels[k - 1].harmonic_limit : 0.0;
    // The highest frequency does not pass the start of this band, so the level before covers it;
    // at the shared edge its weight of 1 already gives this level.
    if (k > 0 && limit >= f * previous) continue;
    const Enclosure limit_point = interval::point_enclosure(limit);
    // The part of [e, f] inside this band. Neighbouring bands round their common edge outward in
    // opposite directions, so the pieces overlap and leave no gap between them.
    const double w = k == 0 ? e
                            : std::max(e, interval::interval_div_outward(
                                              limit_point, interval::point_enclosure(previous))
                                              .lower);
    const double v =
        last ? f
             : std::min(
                   f,
                   interval::interval_div_outward(limit_point, interval::point_enclosure(b)).upper);
    if (!std::isfinite(w) || !std::isfinite(v) || !(w <= v)) continue;

    const std::optional<Enclosure> s = level_enclosure_read(table, k, phase, position);
    // One level that cannot be read voids the whole result, since a hull of the remaining pieces
    // would not enclose every value.
    if (!s) return std::nullopt;
    Enclosure level_range = *s;
    // The last level has nothing to fade into and serves every higher frequency unblended.
    if (!last) {
      const double upper = limit / b;
      // The first level has no predecessor to mark its start, so its fade takes the upper half of
      // its band; below that the clamped weight is 0.
      const double lower = k == 0 ? upper / 2.0 : limit / previous;
      Enclosure weight{0.0, 0.0};
      // A band without positive width keeps weight 0, and so this level alone, instead of dividing
      // by zero.
      if (upper - lower > 0.0) {
        weight = clamp_unit(interval::interval_div_outward(
            interval::interval_sub_outward(Enclosure{w, v}, interval::point_enclosure(lower)),
            interval::point_enclosure(upper - lower)));
      }
      const std::optional<Enclosure> t = level_enclosure_read(table, k + 1, phase, position);
      if (!t) return std::nullopt;
      level_range = blend(*s, *t, weight);
    }
    result = result ? hull(*result, level_range) : level_range;
  }
  if (!result || !finite_ends(*result)) return std::nullopt;
  return result;
}

}  // namespace veltrane::synth
