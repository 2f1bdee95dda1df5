// Colour arithmetic shared by kit widgets. Colours are the toolkit's
// premultiplied `Color32`; rounding is half away from zero unless a function
// says otherwise.
#pragma once

#include <cstdint>

#include "kit/ui/toolkit/color.hpp"

namespace veltrane::kit {

using ui::Color32;

// Red, green and blue mixed as a·(1−t) + b·t, rounded and clamped; always
// opaque. `t` is not clamped, so factors outside 0..1 extrapolate.
Color32 kit_mix_opaque(Color32 a, Color32 b, float t);

// The general mix: t clamped to 0..1, all four bytes mixed. The mixed bytes
// are read as straight components, so a mix towards transparent black fades
// to transparent black instead of leaving a premultiplication artefact.
Color32 kit_color_lerp(Color32 a, Color32 b, float t);

// Straight components: each channel × 255 / alpha, plus 0.5 and truncated,
// clamped; opaque and fully transparent colours are returned as they are.
Color32 kit_to_straight(Color32 c);
// The toolkit's premultiplication of straight components.
Color32 kit_from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// Straight components with a new alpha: 0 gives transparent, 255 opaque.
Color32 kit_with_straight_alpha(Color32 c, std::uint8_t alpha);

// All four bytes multiplied by `p` and rounded (a premultiplied opacity).
Color32 kit_color_scaled(Color32 c, float p);
// Opacity scaled in linear premultiplied form.
Color32 kit_color_faded(Color32 c, float factor);

// Premultiplied source-over: `top` composited onto `bottom`.
Color32 kit_blend_over(Color32 bottom, Color32 top);

// Half away from zero, clamped to 0..255 (NaN gives 0).
std::uint8_t kit_round_byte(double v);

}  // namespace veltrane::kit
