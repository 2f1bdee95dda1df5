/*
 * Converts colours between premultiplied sRGB bytes, straight bytes and linear floats. Scaling
 * goes through Rgba and back, while alpha replacement and packing for the toolkit go through
 * straight bytes. Each return to bytes rounds, so repeated conversions can drift.
 */
#include "kit/ui/toolkit/color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace veltrane::ui {
namespace {

// The negated test also sends NaN to 0, and the upper test keeps the cast within a byte.
std::uint8_t round_u8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

// Exact division of the 8-bit product with round-to-nearest.
std::uint8_t mul_div_255(unsigned x, unsigned a) {
  return static_cast<std::uint8_t>((x * a + 127) / 255);
}

// Built once on first use; a byte index cannot leave its 256 entries.
const std::array<float, 256>& srgb_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = linear_from_srgb(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

}  // namespace

float linear_from_srgb(float s) {
  if (s <= 0.04045f) return s / 12.92f;
  return std::pow((s + 0.055f) / 1.055f, 2.4f);
}

float srgb_from_linear(float l) {
  if (l <= 0.0031308f) return l * 12.92f;
  return 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

float linear_from_srgb_u8(std::uint8_t s) { return srgb_table()[s]; }

std::uint8_t srgb_u8_from_linear(float l) {
  if (!(l > 0.0f)) return 0;
  if (l >= 1.0f) return 255;
  return round_u8(srgb_from_linear(l) * 255.0f);
}

Color32 Color32::from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 255) return {r, g, b, a};
  return {mul_div_255(r, a), mul_div_255(g, a), mul_div_255(b, a), a};
}

Color32 Color32::to_straight() const {
  if (a == 255) return *this;
  if (a == 0) return {};
  auto un = [this](std::uint8_t c) {
    // A channel can exceed its alpha, so the quotient is capped: 200 at alpha 100 gives 510,
    // stored as 255.
    return static_cast<std::uint8_t>(std::min(255u, (c * 255u + a / 2u) / a));
  };
  return {un(r), un(g), un(b), a};
}

Color32 Color32::linear_multiply(float factor) const {
  if (!(factor > 0.0f)) return {};
  if (factor >= 1.0f) return *this;
  // White at factor 0.5 becomes 188 per channel with alpha 128, because only the channels pass
  // through the sRGB curve.
  return (Rgba::from(*this) * factor).to_color32();
}

Color32 Color32::with_alpha(std::uint8_t alpha) const {
  // A colour with alpha 0 has lost its channels, so raising its alpha gives black.
  const Color32 s = to_straight();
  return from_straight(s.r, s.g, s.b, alpha);
}

std::uint32_t Color32::to_toolkit() const {
  const Color32 s = to_straight();
  return static_cast<std::uint32_t>(s.r) | (static_cast<std::uint32_t>(s.g) << 8) |
         (static_cast<std::uint32_t>(s.b) << 16) | (static_cast<std::uint32_t>(s.a) << 24);
}

Rgba Rgba::from(Color32 c) {
  return {linear_from_srgb_u8(c.r), linear_from_srgb_u8(c.g), linear_from_srgb_u8(c.b),
          static_cast<float>(c.a) / 255.0f};
}

Color32 Rgba::to_color32() const {
  return {srgb_u8_from_linear(r), srgb_u8_from_linear(g), srgb_u8_from_linear(b),
          round_u8(a * 255.0f)};
}

}  // namespace veltrane::ui
