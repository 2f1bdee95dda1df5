/*
 * Turns decoded sample buffers into interleaved floats and gathers a stream of them under the
 * caller's limits. For each buffer, PcmAccumulator::add checks rate, channel count and sizes
 * first, then grows its storage, and only then has convert_to_interleaved write behind the samples
 * already held. The rate and channel count are shared state: set_known or the first accepted
 * buffer fixes them, and later buffers must match. finish comes last, because it moves the samples
 * out.
 */
#include "core/codec/interleaved/interleave.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <new>

namespace veltrane::codec {
namespace {

using pcm::AudioCodecError;
using pcm::Uint128;

tl::unexpected<AudioCodecError> invalid(std::string text) {
  return tl::unexpected(AudioCodecError{pcm::InvalidInput{std::move(text)}});
}
tl::unexpected<AudioCodecError> over(std::string_view label, Uint128 actual, Uint128 maximum) {
  return tl::unexpected(AudioCodecError{pcm::LimitExceeded{label, actual, maximum}});
}

// Returns true on overflow. The product is written even then, holding just the low 64 bits, so
// callers must test the result before using it.
bool multiply_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  return __builtin_mul_overflow(a, b, &product);
}

// T must be the stored word type of the buffer's format, since the planes are untyped pointers.
// Planar input is walked one channel at a time and scattered with a stride of the channel count:
// with 2 channels, frame 3 of channel 1 lands at out[7]. Packed input is already in output order
// and is read from planes[0] alone.
template <class T, class Convert>
void convert_as(const DecodedBuffer& buffer, float* out, Convert convert) {
  const std::uint64_t frames = buffer.frames;
  const std::uint64_t channels = buffer.channels;
  if (buffer.planar) {
    for (std::uint64_t c = 0; c < channels; ++c) {
      const T* plane = static_cast<const T*>(buffer.planes[c]);
      for (std::uint64_t f = 0; f < frames; ++f) out[f * channels + c] = convert(plane[f]);
    }
  } else {
    const T* packed = static_cast<const T*>(buffer.planes[0]);
    for (std::uint64_t i = 0; i < frames * channels; ++i) out[i] = convert(packed[i]);
  }
}

}  // namespace

void convert_to_interleaved(const DecodedBuffer& buffer, float* out) noexcept {
  switch (buffer.format) {
    case SampleFormat::U8:
      // Unsigned formats are centred on their midpoint: 0 becomes -1.0, 128 becomes 0.0 and 255
      // becomes 0.9921875.
      convert_as<std::uint8_t>(
          buffer, out, [](std::uint8_t x) { return static_cast<float>(x) * 0x1p-7f - 1.0f; });
      break;
    case SampleFormat::U16:
      convert_as<std::uint16_t>(
          buffer, out, [](std::uint16_t x) { return static_cast<float>(x) * 0x1p-15f - 1.0f; });
      break;
    case SampleFormat::U24:
      convert_as<std::uint32_t>(buffer, out, [](std::uint32_t x) {
        // The 32-bit word can hold more than 24 bits, so larger values are capped to keep the
        // result below 1.0. Every capped value fits a float exactly.
        return static_cast<float>(std::min<std::uint32_t>(x, 16777215)) * 0x1p-23f - 1.0f;
      });
      break;
    case SampleFormat::U32:
      convert_as<std::uint32_t>(buffer, out, [](std::uint32_t x) {
        // The arithmetic stays in double until the offset is gone. A float would round 2147483649
        // to 2147483648 and give 0, while this keeps the 2^-31 step above the midpoint.
        return static_cast<float>(static_cast<double>(x) * 0x1p-31 - 1.0);
      });
      break;
    case SampleFormat::S8:
      convert_as<std::int8_t>(buffer, out,
                              [](std::int8_t x) { return static_cast<float>(x) * 0x1p-7f; });
      break;
    case SampleFormat::S16:
      convert_as<std::int16_t>(buffer, out,
                               [](std::int16_t x) { return static_cast<float>(x) * 0x1p-15f; });
      break;
    case SampleFormat::S24:
      convert_as<std::int32_t>(buffer, out, [](std::int32_t x) {
        // Negative samples must arrive sign-extended to 32 bits. The clamp bounds the result to
        // -1.0 up to just under 1.0.
        return static_cast<float>(std::clamp<std::int32_t>(x, -8388608, 8388607)) * 0x1p-23f;
      });
      break;
    case SampleFormat::S32:
      convert_as<std::int32_t>(buffer, out, [](std::int32_t x) {
        // The largest input, 2147483647, rounds to exactly 1.0 in the final float.
        return static_cast<float>(static_cast<double>(x) * 0x1p-31);
      });
      break;
    case SampleFormat::F32:
      // Float input is not clamped, so values beyond ±1.0 pass through unchanged.
      convert_as<float>(buffer, out, [](float x) { return x; });
      break;
    case SampleFormat::F64:
      convert_as<double>(buffer, out, [](double x) { return static_cast<float>(x); });
      break;
  }
}

tl::expected<void, AudioCodecError> check_rate(std::uint32_t rate, const DecodeLimits& limits) {
  if (rate < limits.min_sample_rate || rate > limits.max_sample_rate) {
    return invalid(fmt::format("decoded sample rate {} Hz is outside {}..={} Hz", rate,
                               limits.min_sample_rate, limits.max_sample_rate));
  }
  return {};
}

tl::expected<void, AudioCodecError> check_channels(std::uint64_t channels,
                                                   const DecodeLimits& limits) {
  if (channels == 0) return invalid("decoded audio contains no channels");
  if (channels > limits.max_channels) {
    return over("decoded channel count", channels, limits.max_channels);
  }
  return {};
}

// An unknown rate or channel count skips the check that needs it. A duration product too large for
// 64 bits also counts as no duration limit, as no 64-bit frame count could exceed it.
tl::expected<void, AudioCodecError> check_declared_frames(std::uint64_t frames,
                                                          std::optional<std::uint32_t> rate,
                                                          std::optional<std::uint64_t> channels,
                                                          const DecodeLimits& limits) {
  if (frames > limits.max_frames) return over("decoded frame count", frames, limits.max_frames);
  std::uint64_t duration_frames = 0;
  if (rate && !multiply_overflows(*rate, limits.max_duration_seconds, duration_frames) &&
      duration_frames < frames) {
    return over("decoded duration frame count", frames, duration_frames);
  }
  if (channels) {
    // Widened to 128 bits so that a huge declared count is compared and reported at its true size
    // instead of wrapping under the limit.
    const Uint128 samples = Uint128{frames} * *channels;
    if (samples > limits.max_samples)
      return over("decoded sample count", samples, limits.max_samples);
  }
  return {};
}

tl::expected<void, AudioCodecError> PcmAccumulator::add(const DecodedBuffer& buffer) {
  const std::uint32_t r = buffer.sample_rate;
  const std::uint64_t h = buffer.channels;
  if (auto ok = check_rate(r, limits_); !ok) return ok;
  if (auto ok = check_channels(h, limits_); !ok) return ok;
  // Values given to set_known count here too, so even the first buffer fails if it contradicts
  // them.
  if ((rate_ && *rate_ != r) || (channels_ && *channels_ != h)) {
    return tl::unexpected(AudioCodecError{
        pcm::DecodeError{"decoded stream changed sample rate or channel count between packets"}});
  }
  // Stored before the size checks, so a buffer rejected below still leaves its rate and channel
  // count in force.
  rate_ = r;
  channels_ = h;

  std::uint64_t capacity_samples = 0;
  // The packet's capacity is limited as well as its filled frames, so a packet can be refused even
  // when it carries few frames.
  if (multiply_overflows(buffer.frame_capacity, h, capacity_samples)) {
    return invalid("decoded packet capacity multiplication overflowed");
  }
  if (buffer.frame_capacity > limits_.max_frames) {
    return over("decoded packet frame capacity", buffer.frame_capacity, limits_.max_frames);
  }
  if (capacity_samples > limits_.max_samples) {
    return over("decoded packet sample capacity", capacity_samples, limits_.max_samples);
  }

  std::uint64_t added_samples = 0;
  if (multiply_overflows(buffer.frames, h, added_samples)) {
    return invalid("decoded packet frame/channel multiplication overflowed");
  }
  std::uint64_t total_frames = 0;
  if (__builtin_add_overflow(frames_, buffer.frames, &total_frames)) {
    return invalid("decoded frame count overflowed");
  }
  std::uint64_t total_samples = 0;
  if (__builtin_add_overflow(std::uint64_t{samples_.size()}, added_samples, &total_samples)) {
    return invalid("decoded sample count overflowed");
  }

  if (total_frames > limits_.max_frames) {
    return over("decoded frame count", total_frames, limits_.max_frames);
  }
  std::uint64_t duration_frames = 0;
  const bool duration_known = !multiply_overflows(r, limits_.max_duration_seconds, duration_frames);
  if (duration_known && duration_frames < total_frames) {
    return over("decoded duration frame count", total_frames, duration_frames);
  }
  const Uint128 frame_samples = Uint128{total_frames} * h;
  if (frame_samples > limits_.max_samples) {
    return over("decoded sample count", frame_samples, limits_.max_samples);
  }

  // The most samples the limits could ever admit at this rate and layout.
  std::uint64_t ceiling = limits_.max_samples;
  // The tighter of the frame and duration limits, turned into samples below. For stereo with 65536
  // frames allowed and a longer duration limit, that gives 131072 samples.
  const std::uint64_t frame_ceiling =
      duration_known ? std::min(limits_.max_frames, duration_frames) : limits_.max_frames;
  std::uint64_t layout_ceiling = 0;
  if (!multiply_overflows(h, frame_ceiling, layout_ceiling)) {
    ceiling = std::min(ceiling, layout_ceiling);
  }
  // With the total at or below the ceiling, capping the growth can never reserve less than the
  // resize below needs.
  if (total_samples > ceiling) return over("decoded sample capacity", total_samples, ceiling);
  // Doubling keeps reallocations rare, and the ceiling stops the last step from overshooting: at
  // capacity 80000 with 90000 samples needed and a ceiling of 131072, it reserves 131072, not
  // 160000.
  if (samples_.capacity() < total_samples) {
    const std::uint64_t grown = std::min<std::uint64_t>(
        ceiling, std::max<std::uint64_t>(2 * samples_.capacity(), total_samples));
    try {
      // Reserving first keeps allocation failure inside this try block, as the later resize fits
      // the reserved capacity. The error reports bytes, at 4 per float.
      samples_.reserve(static_cast<std::size_t>(grown));
    } catch (const std::bad_alloc&) {
      return tl::unexpected(
          AudioCodecError{pcm::AllocationFailed{"decoded audio samples", Uint128{grown} * 4}});
    } catch (const std::length_error&) {
      return tl::unexpected(
          AudioCodecError{pcm::AllocationFailed{"decoded audio samples", Uint128{grown} * 4}});
    }
  }
  const std::size_t start = samples_.size();
  samples_.resize(static_cast<std::size_t>(total_samples));
  convert_to_interleaved(buffer, samples_.data() + start);
  // Updated last, so any earlier failure leaves the frame count and the gathered samples as they
  // were.
  frames_ = total_frames;
  return {};
}

// If nothing was declared or added, the result is an empty buffer at 44100 Hz with 2 channels, and
// those defaults must still pass the limits. frames_ is not reset, so the accumulator serves a
// single stream.
tl::expected<pcm::PcmBuffer, AudioCodecError> PcmAccumulator::finish() {
  const std::uint32_t rate = rate_.value_or(44100);
  const std::uint64_t channels = channels_.value_or(2);
  if (auto ok = check_rate(rate, limits_); !ok) return tl::unexpected(ok.error());
  if (auto ok = check_channels(channels, limits_); !ok) return tl::unexpected(ok.error());
  pcm::PcmBuffer result;
  result.layout = pcm::layout_for_channels(channels);
  result.samples = std::move(samples_);
  result.sample_rate = rate;
  result.arrangement = pcm::SampleArrangement::Interleaved;
  return result;
}

}  // namespace veltrane::codec
