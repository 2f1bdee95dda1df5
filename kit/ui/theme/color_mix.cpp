/*
 * Mixes, scales and composites colours in double precision, narrowing to bytes at the end through
 * `kit_round_byte`, which also absorbs results out of range. Scaling and source-over work directly
 * on premultiplied bytes, while replacing an alpha first recovers the straight components and then
 * premultiplies them again.
 */
#include "kit/ui/theme/color_mix.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::kit {

std::uint8_t kit_round_byte(double v) {
  // Written as a negation so that NaN lands here too; converting NaN to an integer would be
  // undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(std::round(v));
}

namespace {

double mix_channel(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<double>(a) * (1.0 - t) + static_cast<double>(b) * t;
}

}  // namespace

Color32 kit_mix_opaque(Color32 a, Color32 b, float t) {
  // With channels 100 and 200, t = 1.5 gives 250, and t = 2 gives 300, which is clamped to 255.
  const double f = t;
  return Color32::opaque(kit_round_byte(mix_channel(a.r, b.r, f)),
                         kit_round_byte(mix_channel(a.g, b.g, f)),
                         kit_round_byte(mix_channel(a.b, b.b, f)));
}

Color32 kit_color_lerp(Color32 a, Color32 b, float t) {
  // `std::clamp` would let NaN through, so it is mapped to 0, which selects `a`.
  double f = std::isnan(t) ? 0.0 : std::clamp(static_cast<double>(t), 0.0, 1.0);
  const std::uint8_t r = kit_round_byte(mix_channel(a.r, b.r, f));
  const std::uint8_t g = kit_round_byte(mix_channel(a.g, b.g, f));
  const std::uint8_t bl = kit_round_byte(mix_channel(a.b, b.b, f));
  const std::uint8_t al = kit_round_byte(mix_channel(a.a, b.a, f));
  if (al == 0) return Color32::transparent();
  if (al == 255) return Color32::opaque(r, g, bl);
  return kit_from_straight(r, g, bl, al);
}

Color32 kit_to_straight(Color32 c) {
  // Alpha 0 would divide by zero, and at 255 both forms are equal.
  if (c.a == 255 || c.a == 0) return c;
  auto un = [&](std::uint8_t v) {
    // For value 64 at alpha 128: 127.5 + 0.5 gives 128. The minimum covers a channel larger than
    // its alpha, which would pass 255.
    const double x = static_cast<double>(v) * 255.0 / static_cast<double>(c.a) + 0.5;
    return static_cast<std::uint8_t>(std::min(255.0, std::floor(x)));
  };
  return {un(c.r), un(c.g), un(c.b), c.a};
}

Color32 kit_from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color32::from_straight(r, g, b, a);
}

Color32 kit_with_straight_alpha(Color32 c, std::uint8_t alpha) {
  if (alpha == 0) return Color32::transparent();
  const Color32 s = kit_to_straight(c);
  if (alpha == 255) return Color32::opaque(s.r, s.g, s.b);
  return kit_from_straight(s.r, s.g, s.b, alpha);
}

Color32 kit_color_scaled(Color32 c, float p) {
  const double f = p;
  return {kit_round_byte(c.r * f), kit_round_byte(c.g * f), kit_round_byte(c.b * f),
          kit_round_byte(c.a * f)};
}

Color32 kit_color_faded(Color32 c, float factor) { return c.linear_multiply(factor); }

Color32 kit_blend_over(Color32 bottom, Color32 top) {
  // The share of `bottom` that shows through. A top of red 64 and alpha 128 over red 200 gives 64
  // + 200 × 127/255 = 163.6, so 164.
  const double keep = (255.0 - top.a) / 255.0;
  return {kit_round_byte(top.r + bottom.r * keep), kit_round_byte(top.g + bottom.g * keep),
          kit_round_byte(top.b + bottom.b * keep), kit_round_byte(top.a + bottom.a * keep)};
}

}  // namespace veltrane::kit
