/*
 * Clips each sample through a memoryless curve: drive gain, a limit, the curve for the channel's
 * mode, then output gain. Construction and update both set the gains through one helper, which
 * also records the pair they came from so that an unchanged update can return early. The block
 * path vectorises the case where both channels use tanh and otherwise calls the per-sample
 * function.
 */
#include "core/fx/units/drive/soft_clipper.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// This matters for the tanh and exponential modes, which stop at about 0.995 and 0.998 of full
// scale; the cubic and hard modes are already flat from 1.
constexpr float kSoftClipperDriveLimit = 3.0f;

// The drive is in decibels, the level a plain factor: 6 dB of drive gives a gain of about 2.
void soft_clipper_apply(SoftClipperUnit& unit, float drive_db, float level) noexcept {
  const float gain = math::pow(10.0f, drive_db / 20.0f);
  for (SoftClipperChannel& channel : unit.channels) {
    channel.drive_gain = gain;
    channel.output_gain = level;
  }
  unit.drive_db = drive_db;
  unit.level = level;
}

}  // namespace

float soft_clipper_process(const SoftClipperChannel& channel, float x) noexcept {
  const float u =
      std::clamp(x * channel.drive_gain, -kSoftClipperDriveLimit, kSoftClipperDriveLimit);
  float y = 0.0f;
  switch (channel.mode) {
    case SoftClipperMode::Cubic: {
      // Beyond +-1 the cubic would turn back down; held there, it stays at +-2/3 and joins with
      // zero slope.
      const float q = std::clamp(u, -1.0f, 1.0f);
      y = q - q * q * q / 3.0f;
      break;
    }
    case SoftClipperMode::Tanh:
      y = math::tanh(u);
      break;
    case SoftClipperMode::Hard:
      y = std::clamp(u, -1.0f, 1.0f);
      break;
    // The slope at zero is 2, against 1 in the other modes, so quiet signals come out twice as
    // loud; u = 1 gives about 0.865.
    case SoftClipperMode::Asymmetric:
      // Odd-symmetric despite its name; stored documents rely on its sound.
      y = u > 0.0f ? -math::expm1(-2.0f * u) : math::expm1(2.0f * u);
      break;
  }
  return y * channel.output_gain;
}

void soft_clipper_process_block(const SoftClipperUnit& unit, float* interleaved,
                                std::size_t frames) noexcept {
  const SoftClipperChannel& left = unit.channels[0];
  const SoftClipperChannel& right = unit.channels[1];
  if (left.mode != SoftClipperMode::Tanh || right.mode != SoftClipperMode::Tanh) {
    for (std::size_t f = 0; f < frames; ++f) {
      interleaved[2 * f] = soft_clipper_process(left, interleaved[2 * f]);
      interleaved[2 * f + 1] = soft_clipper_process(right, interleaved[2 * f + 1]);
    }
    return;
  }
  const math::MathIsa isa = unit_math_isa();
  // A few hundred samples at a time, so the scratch stays small.
  constexpr std::size_t kChunk = 256;
  std::array<float, kChunk> driven;
  // Counts samples, not frames, so the parity of at + i selects the channel.
  for (std::size_t at = 0; at < 2 * frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, 2 * frames - at);
    float* x = interleaved + at;
    for (std::size_t i = 0; i < count; ++i) {
      const SoftClipperChannel& channel = (at + i) % 2 == 0 ? left : right;
      driven[i] =
          std::clamp(x[i] * channel.drive_gain, -kSoftClipperDriveLimit, kSoftClipperDriveLimit);
    }
    const std::span<float> block(driven.data(), count);
    math::tanh_block(isa, block, block);
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = driven[i] * ((at + i) % 2 == 0 ? left : right).output_gain;
    }
  }
}

SoftClipperUnit soft_clipper_new(SoftClipperMode mode, double drive_db, double level) noexcept {
  SoftClipperUnit unit;
  for (SoftClipperChannel& channel : unit.channels) channel.mode = mode;
  soft_clipper_apply(unit, static_cast<float>(drive_db), static_cast<float>(level));
  return unit;
}

// Comparing after narrowing ignores changes too small for a float. Comparing bits lets a repeated
// NaN count as unchanged, while 0 and -0 differ. The mode stays as constructed.
void soft_clipper_update(SoftClipperUnit& unit, double drive_db, double level) noexcept {
  const float drive = static_cast<float>(drive_db);
  const float out = static_cast<float>(level);
  if (std::bit_cast<std::uint32_t>(drive) == std::bit_cast<std::uint32_t>(unit.drive_db) &&
      std::bit_cast<std::uint32_t>(out) == std::bit_cast<std::uint32_t>(unit.level)) {
    return;
  }
  soft_clipper_apply(unit, drive, out);
}

}  // namespace veltrane::fx
