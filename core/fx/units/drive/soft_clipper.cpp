#include "core/fx/units/drive/soft_clipper.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

constexpr float kSoftClipperDriveLimit = 3.0f;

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
    case SoftClipperMode::Asymmetric:
      // Odd-symmetric despite its name; stored documents rely on its sound.
      y = u > 0.0f ? -math::expm1(-2.0f * u) : math::expm1(2.0f * u);
      break;
  }
  return y * channel.output_gain;
}

SoftClipperUnit soft_clipper_new(SoftClipperMode mode, double drive_db, double level) noexcept {
  SoftClipperUnit unit;
  for (SoftClipperChannel& channel : unit.channels) channel.mode = mode;
  soft_clipper_apply(unit, static_cast<float>(drive_db), static_cast<float>(level));
  return unit;
}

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
