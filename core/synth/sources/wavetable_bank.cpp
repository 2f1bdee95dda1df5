/*
 * Turns wavetable assets into banks of band-limited copies and reads them back as interpolated
 * samples. An accepted asset is first sized into exact storage totals, then every frame is
 * transformed once and each level is cut from that one spectrum. Both builders end in
 * build_wavetable_mip_levels, one with a reservation and one without. Reading works on a finished
 * bank: wavetable_bank_read picks a level by frequency and, except at the last level, blends it
 * with the next, while wavetable_mip_read interpolates inside a level.
 */
#include "core/synth/sources/wavetable_bank.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fft/prepared_fft.hpp"
#include "core/synth/sources/asset_order.hpp"

namespace veltrane::synth {
namespace {

// The minimum also rules out zero. The level count and the index masks in the reads depend on the
// power of two, which leaves 256, 512, 1024, 2048 and 4096.
bool valid_frame_length(std::uint64_t length) noexcept {
  return length >= kMinimumWavetableFrameLength && length <= kMaximumWavetableFrameLength &&
         std::has_single_bit(length);
}

bool sample_in_range(float sample) noexcept {
  return std::isfinite(sample) && std::fabs(sample) <= kMaximumWavetableSampleMagnitude;
}

// The checks of one asset, in order. `total_samples` runs over all the
// patch's wavetables, so the one that crosses the limit is the one refused.
std::optional<std::string_view> check_frames(const WavetableSpec& spec,
                                             std::uint64_t& total_samples) {
  if (spec.frames.empty() || spec.frames.size() > kMaximumWavetableFrames) {
    return kWavetableFrameCountText;
  }
  // The first frame sets the length the others must match; front() needs the empty check above.
  const std::uint64_t length = spec.frames.front().size();
  if (!valid_frame_length(length)) return kWavetableFrameSizeText;
  for (const std::vector<float>& frame : spec.frames) {
    // The total grows before the shape test, so an overfull asset is reported as such even if the
    // same frame is also misshapen. The limit is inclusive: 16 frames of 4096 samples make exactly
    // 65536 and pass, one more frame does not.
    total_samples += frame.size();
    if (total_samples > kMaximumWavetableSourceSamples) return kWavetableSourceSamplesText;
    if (frame.size() != length) return kWavetableFrameShapeText;
    if (!std::all_of(frame.begin(), frame.end(), sample_in_range)) return kWavetableFrameShapeText;
  }
  return std::nullopt;
}

// Unsigned arithmetic would wrap silently; an empty result lets the sizing below give up instead.
std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

std::optional<std::uint64_t> checked_plus(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

// The shape must describe its asset; anything else means the caller skipped
// sizing.
void check_shape_matches_spec(const WavetableConstructionShape& shape) {
  // Only sizes are compared; sample values and the totals in `size` are not looked at again. A
  // length of 256 has 8 trailing zero bits, so 7 levels are expected.
  const WavetableSpec* spec = shape.spec;
  base::ensure(
      spec != nullptr && spec->frames.size() == shape.frame_count && shape.frame_count >= 1 &&
          valid_frame_length(shape.frame_length) &&
          shape.level_count == static_cast<std::uint64_t>(std::countr_zero(shape.frame_length)) - 1,
      kValidatedWavetableShapeText);
  for (const std::vector<float>& frame : spec->frames) {
    base::ensure(frame.size() == shape.frame_length, kValidatedWavetableShapeText);
  }
}

// Catmull-Rom through four neighbouring samples, evaluated in single precision.
float catmull_rom(float s0, float s1, float s2, float s3, float u) noexcept {
  // The curve passes through the middle samples: u = 0 gives s1 and u = 1 gives s2. For 0, 0, 1, 1
  // at u = 0.5 the three terms are 1, 3 and -2 and the result is 0.5.
  const float c1 = s2 - s0;
  const float c2 = 2.0f * s0 - 5.0f * s1 + 4.0f * s2 - s3;
  const float c3 = 3.0f * (s1 - s2) + s3 - s0;
  return s1 + (u / 2.0f) * (c1 + u * (c2 + u * c3));
}

}  // namespace

tl::expected<std::vector<const WavetableSpec*>, std::string> validate_wavetable_frames(
    std::span<const WavetableSpec> specs) {
  if (specs.size() > kMaximumWavetableBanks) {
    return tl::unexpected(std::string(kTooManyWavetableBanksText));
  }
  auto unique = ordered_unique_identities(specs);
  if (!unique) return tl::unexpected(std::string(kDuplicateWavetableIdentityText));
  std::vector<const WavetableSpec*> ordered = std::move(*unique);
  std::uint64_t total_samples = 0;
  // Assets are checked in id order, so with several bad ones the text belongs to the lowest id,
  // not to the first in the caller's list.
  for (const WavetableSpec* spec : ordered) {
    if (auto failure = check_frames(*spec, total_samples)) {
      return tl::unexpected(std::string(*failure));
    }
  }
  return ordered;
}

tl::expected<std::vector<std::shared_ptr<const WavetableBank>>, std::string> build_wavetable_banks(
    std::span<const WavetableSpec> specs) {
  // Every asset is validated before the first bank is built, so a failure never returns a partial
  // list.
  auto ordered = validate_wavetable_frames(specs);
  if (!ordered) return tl::unexpected(std::move(ordered.error()));
  std::vector<std::shared_ptr<const WavetableBank>> banks;
  banks.reserve(ordered->size());
  for (const WavetableSpec* spec : *ordered) {
    banks.push_back(std::make_shared<const WavetableBank>(build_wavetable_bank(*spec)));
  }
  return banks;
}

tl::expected<WavetableConstructionShape, storage::StorageLayoutError> wavetable_construction_shape(
    const WavetableSpec& spec) {
  using storage::StorageLayoutError;
  // The sum starts afresh, so the sample limit applies to this asset alone; the total over a patch
  // is enforced by validate_wavetable_frames.
  std::uint64_t total_samples = 0;
  if (check_frames(spec, total_samples)) return tl::unexpected(StorageLayoutError::InvalidShape);

  const std::uint64_t frames = spec.frames.size();
  const std::uint64_t length = spec.frames.front().size();
  // Harmonic limits start at N/2 - 1 and halve down to 1. For N = 256 they are 127, 63, 31, 15, 7,
  // 3 and 1, hence seven levels.
  const std::uint64_t levels = static_cast<std::uint64_t>(std::countr_zero(length)) - 1;

  // bytes = L x F x (4 N + 16) + 32 L; allocations = L (F + 1) + 1.
  std::optional<std::uint64_t> frame_bytes = checked_mul(kWavetableSampleBytes, length);
  // Each step runs only if the one before gave a value, so an overflow carries through to the
  // final test. One frame of 256 samples gives (1024 + 16) x 1 x 7 + 32 x 7 = 7504 bytes.
  if (frame_bytes) frame_bytes = checked_plus(*frame_bytes, kWavetableFrameRecordBytes);
  if (frame_bytes) frame_bytes = checked_mul(*frame_bytes, frames);
  if (frame_bytes) frame_bytes = checked_mul(*frame_bytes, levels);
  std::optional<std::uint64_t> level_bytes = checked_mul(kWavetableLevelRecordBytes, levels);
  std::optional<std::uint64_t> bytes;
  if (frame_bytes && level_bytes) bytes = checked_plus(*frame_bytes, *level_bytes);
  // The level list is one allocation; each level adds its frame list and one buffer per frame. One
  // frame at seven levels gives 2 x 7 + 1 = 15.
  std::optional<std::uint64_t> allocations = checked_plus(frames, 1);
  if (allocations) allocations = checked_mul(*allocations, levels);
  if (allocations) allocations = checked_plus(*allocations, 1);
  if (!bytes || !allocations) return tl::unexpected(StorageLayoutError::CapacityOverflow);

  return WavetableConstructionShape{&spec, levels, frames, length,
                                    storage::StorageSize{*bytes, *allocations}};
}

WavetableBank build_wavetable_bank(const WavetableSpec& spec) {
  auto shape = wavetable_construction_shape(spec);
  if (!shape) base::internal_error(kValidatedWavetableShapeText);
  return build_wavetable_mip_levels(*shape, std::nullopt);
}

WavetableBank reserve_wavetable_payload(const WavetableConstructionShape& shape,
                                        storage::SynthesisReservation reservation) {
  // Both totals must match exactly, so a larger reservation is refused as well as a smaller one.
  base::ensure(reservation.bytes() == shape.size.bytes &&
                   reservation.allocations() == shape.size.allocations,
               kCompleteWavetableReservationText);
  return build_wavetable_mip_levels(shape, std::move(reservation));
}

WavetableBank build_wavetable_mip_levels(const WavetableConstructionShape& shape,
                                         std::optional<storage::SynthesisReservation> reservation) {
  // Must run first: the dereference and the copies into `length`-sized buffers below rely on a
  // non-null spec and equal frame sizes.
  check_shape_matches_spec(shape);
  const WavetableSpec& spec = *shape.spec;
  const std::size_t frames = static_cast<std::size_t>(shape.frame_count);
  const std::size_t length = static_cast<std::size_t>(shape.frame_length);
  const fft::PreparedFft<float> plan = fft::prepared_fft_plan<float>(length);

  // Working memory only; the bank keeps nothing of it.
  std::vector<std::vector<float>> spectrum_real(frames);
  std::vector<std::vector<float>> spectrum_imaginary(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    spectrum_real[f] = spec.frames[f];
    spectrum_imaginary[f].assign(length, 0.0f);
    fft::prepared_fft_forward(plan, spectrum_real[f], spectrum_imaginary[f]);
  }

  std::vector<float> real(length);
  std::vector<float> imaginary(length);
  const float scale = 1.0f / static_cast<float>(length);
  WavetableBank bank;
  bank.levels.reserve(static_cast<std::size_t>(shape.level_count));
  std::size_t limit = length / 2 - 1;
  for (std::uint64_t k = 0; k < shape.level_count; ++k) {
    WavetableMipLevel level;
    level.harmonic_limit = static_cast<std::uint32_t>(limit);
    level.frames.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      // The inverse overwrites its input, so each level starts again from the kept spectrum.
      std::copy(spectrum_real[f].begin(), spectrum_real[f].end(), real.begin());
      std::copy(spectrum_imaginary[f].begin(), spectrum_imaginary[f].end(), imaginary.begin());
      // Keep bins 1..=limit and their mirrors; DC and Nyquist always go.
      real[0] = 0.0f;
      imaginary[0] = 0.0f;
      // Clearing bins together with their mirrors keeps the spectrum symmetric, so the inverse is
      // real up to rounding and `imaginary` can be dropped. For N = 256 and limit 63, bins 64 to
      // 192 are cleared; at limit 127 only bin 128 is.
      std::fill(real.begin() + static_cast<std::ptrdiff_t>(limit + 1),
                real.begin() + static_cast<std::ptrdiff_t>(length - limit), 0.0f);
      std::fill(imaginary.begin() + static_cast<std::ptrdiff_t>(limit + 1),
                imaginary.begin() + static_cast<std::ptrdiff_t>(length - limit), 0.0f);
      fft::prepared_fft_inverse(plan, real, imaginary);
      // One new buffer per frame, moved into a list reserved in advance, keeps the allocations at
      // the charged count.
      std::vector<float> samples(length);
      for (std::size_t i = 0; i < length; ++i) samples[i] = real[i] * scale;
      level.frames.push_back(std::move(samples));
    }
    bank.levels.push_back(std::move(level));
    // The guard stops the limit from reaching 0 after the last level.
    if (limit != 1) limit >>= 1;
  }
  bank.reservation = std::move(reservation);
  bank.id = spec.id;
  return bank;
}

// Frame and level records are left out, so one 256-sample frame counts 7168 bytes against the 7504
// charged.
std::uint64_t wavetable_bank_sample_bytes(const WavetableBank& bank) noexcept {
  std::uint64_t bytes = 0;
  for (const WavetableMipLevel& level : bank.levels) {
    for (const std::vector<float>& frame : level.frames) {
      bytes += kWavetableSampleBytes * static_cast<std::uint64_t>(frame.size());
    }
  }
  return bytes;
}

float wavetable_mip_read(const WavetableMipLevel& level, double phase, float position) noexcept {
  const std::size_t frames = level.frames.size();
  // The empty test must precede `frames - 1`, which would wrap.
  if (frames == 0 || !std::isfinite(phase)) return 0.0f;

  if (!std::isfinite(position)) position = 0.0f;
  position = std::clamp(position, 0.0f, 1.0f);
  // With 5 frames, position 0.6 gives p = 2.4: frames 2 and 3 at weight 0.4. At position 1 both
  // indices name the last frame.
  const float p = position * static_cast<float>(frames - 1);
  const std::size_t i = std::min(static_cast<std::size_t>(std::floor(p)), frames - 1);
  const std::size_t j = std::min(i + 1, frames - 1);
  const float w = p - static_cast<float>(i);

  double r = std::fmod(phase, 1.0);
  // fmod keeps the sign, so -0.25 becomes 0.75. A tiny negative phase can round up to exactly 1.0;
  // the mask below then brings index `length` back to 0.
  if (r < 0.0) r += 1.0;

  auto read_frame = [r](const std::vector<float>& frame) noexcept {
    const std::size_t length = frame.size();
    if (length == 0) return 0.0f;
    const double x = r * static_cast<double>(length);
    const double whole = std::floor(x);
    const float u = static_cast<float>(x - whole);
    // Frame lengths are powers of two, so masking wraps the taps.
    const std::size_t mask = length - 1;
    const std::size_t n = static_cast<std::size_t>(whole);
    return catmull_rom(frame[(n + mask) & mask], frame[n & mask], frame[(n + 1) & mask],
                       frame[(n + 2) & mask], u);
  };
  const float a = read_frame(level.frames[i]);
  const float b = read_frame(level.frames[j]);
  return a + (b - a) * w;
}

float wavetable_bank_read(const WavetableBank& bank, double phase, float position, float frequency,
                          float sample_rate) noexcept {
  if (!std::isfinite(phase) || !std::isfinite(sample_rate) || !(sample_rate > 0.0f)) return 0.0f;
  if (bank.levels.empty()) return 0.0f;
  const float f = std::isfinite(frequency) ? std::fabs(frequency) : 0.0f;
  const float limit = 0.45f * sample_rate;

  const std::size_t last = bank.levels.size() - 1;
  std::size_t k = last;
  // Limits fall with the index, so the first fit is the richest; the last level is the untested
  // fallback. At 48000 and 440 with 256-sample frames, 63 x 440 exceeds 21600 but 31 x 440 = 13640
  // fits, so k = 2.
  for (std::size_t level = 0; level < last; ++level) {
    if (limit >= static_cast<float>(bank.levels[level].harmonic_limit) * f) {
      k = level;
      break;
    }
  }
  const float a = wavetable_mip_read(bank.levels[k], phase, position);
  if (k == last) return a;

  // The band ends where this level stops fitting and begins where the richer one did, so the blend
  // reaches the next level just as that level takes over. Level 0 has no richer neighbour and
  // starts at half its upper edge. In the example above the edges are about 343 and 697, and t is
  // about 0.27.
  const float upper = limit / static_cast<float>(bank.levels[k].harmonic_limit);
  const float lower =
      k == 0 ? upper / 2.0f : limit / static_cast<float>(bank.levels[k - 1].harmonic_limit);
  const float span = upper - lower;
  const float t = span > 0.0f ? std::clamp((f - lower) / span, 0.0f, 1.0f) : 0.0f;
  const float b = wavetable_mip_read(bank.levels[k + 1], phase, position);
  return a + (b - a) * t;
}

}  // namespace veltrane::synth
