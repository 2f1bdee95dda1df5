// Colours of the GUI. `Color32` holds premultiplied RGBA8 in sRGB space, as
// themes and widgets write them; `Rgba` is linear premultiplied floats, where
// fades and blends are exact. The painter converts to the toolkit's straight
// alpha once, at its boundary.
#pragma once

#include <cstdint>

namespace veltrane::ui {

struct Rgba;

struct Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Color32 from_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                              std::uint8_t a) {
    return {r, g, b, a};
  }
  static constexpr Color32 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
  }
  static constexpr Color32 gray(std::uint8_t l) { return {l, l, l, 255}; }
  // Premultiplies with rounding to nearest.
  static Color32 from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  static constexpr Color32 transparent() { return {}; }
  static constexpr Color32 white() { return {255, 255, 255, 255}; }
  static constexpr Color32 black() { return {0, 0, 0, 255}; }

  // Undoes the premultiplication with rounding; fully transparent gives zeros.
  Color32 to_straight() const;
  // Scales opacity in linear premultiplied space: every channel, alpha too.
  Color32 linear_multiply(float factor) const;
  // Same colour, opacity 0..1 replaced (the colour is first made straight).
  Color32 with_alpha(std::uint8_t alpha) const;
  // The toolkit's packed straight-alpha colour (ImU32 layout: R in the low byte).
  std::uint32_t to_toolkit() const;

  friend bool operator==(const Color32&, const Color32&) = default;
};

// Linear premultiplied RGBA.
struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  static Rgba from(Color32 c);
  Color32 to_color32() const;
  Rgba operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
};

float linear_from_srgb(float srgb);  // both 0..1
float srgb_from_linear(float linear);
float linear_from_srgb_u8(std::uint8_t srgb);
std::uint8_t srgb_u8_from_linear(float linear);

}  // namespace veltrane::ui
