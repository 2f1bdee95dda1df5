// Value texts against the examples and an exact decimal expansion of the
// stored double; the fader handle's place and colours at the painter.
#include "kit/ui/controls/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace veltrane::kit {
namespace {

// Checks the text of formatted values and the geometry and colours of the fader handle. Formatting
// is compared with handwritten examples and with a reference built here: exact_decimal expands the
// stored double into all its decimal digits, and reference_fixed rounds those as a string, so no
// floating-point rounding enters the expected text. The handle tests paint onto a HandleCanvas and
// pick shapes by their place at the end of the paint list, so they depend on paint order.
TEST(KitFormatValue, Examples) {
  struct Case {
    double value;
    std::uint16_t decimals;
    const char* unit;
    bool plus;
    const char* text;
  };
  // The plus depends on the value, not on the rounded text: at 3 decimals 0.0005 prints 0.001
  // without a sign, while 0.0006 gets one. A minus stays even when every printed digit is zero, as
  // in -0.00.
  const Case cases[] = {
      {3.14159, 2, "dB", true, "+3.14 dB"},   {0.0004, 3, "", true, "0.000"},
      {-1.5, 1, "st", false, "-1.5 st"},      {2.0, 0, "", false, "2"},
      {0.0005, 3, "", true, "0.001"},  // exactly 0.0005: no sign
      {0.0006, 3, "", true, "+0.001"},        {-0.001, 2, "", true, "-0.00"},
      {0.0, 1, "ms", true, "0.0 ms"},         {NAN, 2, "", true, "NaN"},
      {INFINITY, 2, "Hz", true, "+inf Hz"},   {-INFINITY, 0, "", false, "-inf"},
      {1234567.0, 1, "", false, "1234567.0"}, {1e22, 0, "", false, "10000000000000000000000"},
  };
  for (const Case& c : cases) {
    ValueFormat f;
    f.decimals = c.decimals;
    f.unit = c.unit;
    f.show_plus = c.plus;
    EXPECT_EQ(kit_format_value(c.value, f), c.text) << c.text;
  }
}

TEST(KitFormatValue, CustomFormatterAloneDecidesEvenWhenEmpty) {
  ValueFormat f;
  f.decimals = 3;
  f.unit = "dB";
  f.show_plus = true;
  // With the settings above, 5.0 would otherwise read +5.000 dB. An empty result must not bring
  // that text back.
  f.custom = [](double) { return std::string(); };
  EXPECT_EQ(kit_format_value(5.0, f), "");
  f.custom = [](double v) { return v > 0 ? std::string("on") : std::string("off"); };
  EXPECT_EQ(kit_format_value(1.0, f), "on");
}

// The exact decimal digits of a finite double: digits and where the point goes.
struct Exact {
  bool negative = false;
  std::string digits;    // no leading zeros beyond one
  std::size_t fraction;  // digits after the point
};

// Writes the value as an integer m times a power of two, then turns that into decimal digits. For
// 2.5, m is 0.625 · 2^53 and the exponent is 2 - 53 = -51, so m is multiplied by 5 51 times. The
// digits are 25 and fifty zeros, with 51 of them after the point.
Exact exact_decimal(double value) {
  Exact out;
  out.negative = std::signbit(value);
  int exponent = 0;
  // frexp returns a fraction from 0.5 up to 1, or 0 for zero. A double has at most 53 significant
  // bits, so scaling by 2^53 gives a whole number and the cast loses nothing.
  const double mantissa = std::frexp(std::fabs(value), &exponent);
  auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  exponent -= 53;
  // Little-endian base 10^9 limbs.
  std::vector<std::uint64_t> limbs{m % 1000000000u, m / 1000000000u % 1000000000u,
                                   m / 1000000000000000000u};
  const auto multiply = [&](std::uint64_t by) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
      // Limbs stay below 10^9 and the factor is 2 or 5, so the product plus carry fits easily in
      // 64 bits.
      const std::uint64_t v = limb * by + carry;
      limb = v % 1000000000u;
      carry = v / 1000000000u;
    }
    // A carry left after the top limb becomes a new limb; dropping it would lose the leading
    // digits.
    while (carry != 0) {
      limbs.push_back(carry % 1000000000u);
      carry /= 1000000000u;
    }
  };
  out.fraction = 0;
  if (exponent >= 0) {
    for (int i = 0; i < exponent; ++i) multiply(2);
  } else {
    // m / 2^k = m · 5^k / 10^k.
    for (int i = 0; i < -exponent; ++i) multiply(5);
    out.fraction = static_cast<std::size_t>(-exponent);
  }
  std::string digits;
  for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
    std::string part = std::to_string(*it);
    // Only the top limb is written unpadded. The others need their inner zeros: limbs 5 and 1 give
    // 1000000005, not 15.
    digits += digits.empty() ? part : std::string(9 - part.size(), '0') + part;
  }
  while (digits.size() <= out.fraction) digits.insert(0, "0");
  // The digits now outnumber the fraction, so at least one stands before the point.
  // reference_fixed relies on this when it reads the last kept digit.
  out.digits = digits;
  return out;
}

// Rounded to `decimals` places, ties to even, as fixed notation.
std::string reference_fixed(double value, std::size_t decimals) {
  Exact e = exact_decimal(value);
  std::string digits = e.digits;
  if (e.fraction < decimals) {
    digits.append(decimals - e.fraction, '0');
  } else if (e.fraction > decimals) {
    // Keeps the integer part and the wanted decimals; rest is what gets rounded away. For 0.125 at
    // 2 decimals the kept digits end in 12 and rest is 5 followed by zeros, a tie. The 2 is even,
    // so it stays 0.12, while 0.375 ends in an odd 7 and goes up to 0.38.
    const std::size_t keep = digits.size() - (e.fraction - decimals);
    const std::string rest = digits.substr(keep);
    digits.resize(keep);
    const char first = rest[0];
    const bool beyond_half = rest.find_first_not_of('0', 1) != std::string::npos;
    bool up = first > '5' || (first == '5' && beyond_half);
    if (first == '5' && !beyond_half) up = (digits.back() - '0') % 2 == 1;
    if (up) {
      std::size_t i = digits.size();
      // Carries through trailing nines: 099 becomes 100. If all digits were nines, a new 1 goes in
      // front.
      while (i > 0) {
        --i;
        if (digits[i] == '9') {
          digits[i] = '0';
        } else {
          ++digits[i];
          break;
        }
        if (i == 0) digits.insert(0, "1");
      }
    }
  }
  std::string integer = digits.substr(0, digits.size() - decimals);
  // Removes leading zeros left by empty top limbs or padding, but keeps a single 0 for values
  // below one.
  const std::size_t nonzero = integer.find_first_not_of('0');
  integer = nonzero == std::string::npos ? "0" : integer.substr(nonzero);
  // The sign comes from the stored value, so -0.5 at 0 decimals gives -0.
  std::string text = (e.negative ? "-" : "") + integer;
  if (decimals > 0) text += "." + digits.substr(digits.size() - decimals);
  return text;
}

TEST(KitFormatValue, RoundsTheExactStoredValue) {
  struct Case {
    double value;
    std::uint16_t decimals;
    const char* text;
  };
  // 1.005 and 2.675 are stored just below their ties; 0.125 and 2.5 are exact ties.
  const Case cases[] = {
      {1.005, 2, "1.00"}, {2.675, 2, "2.67"}, {0.125, 2, "0.12"}, {0.375, 2, "0.38"},
      {2.5, 0, "2"},      {3.5, 0, "4"},      {-0.5, 0, "-0"},    {1.0000005, 6, "1.000001"}};
  for (const Case& c : cases) {
    ValueFormat f;
    f.decimals = c.decimals;
    // The reference is itself checked against handwritten texts before the random values below
    // rely on it.
    EXPECT_EQ(reference_fixed(c.value, c.decimals), c.text) << c.text;
    EXPECT_EQ(kit_format_value(c.value, f), c.text) << c.text;
  }
  std::mt19937_64 random(75);
  std::uniform_real_distribution<double> magnitude(-12.0, 12.0);
  for (int i = 0; i < 2000; ++i) {
    // Drawing the exponent evenly covers tiny and huge magnitudes alike. The sign alternates while
    // the decimals cycle through 0 to 8, so each count meets both signs.
    const double v = std::pow(10.0, magnitude(random)) * (i % 2 == 0 ? 1.0 : -1.0);
    ValueFormat f;
    f.decimals = static_cast<std::uint16_t>(i % 9);
    ASSERT_EQ(kit_format_value(v, f), reference_fixed(v, f.decimals)) << v << " " << f.decimals;
  }
  // Many decimals of a tiny value: every digit exact, no exponent.
  ValueFormat wide;
  // The smallest positive double has its first nonzero digit at the 324th decimal, so 400 decimals
  // show 77 significant digits.
  wide.decimals = 400;
  EXPECT_EQ(kit_format_value(5e-324, wide), reference_fixed(5e-324, 400));
}

// ---- the handle ------------------------------------------------------------

struct HandleCanvas {
  ui::Graphics graphics;
  // Must be declared after graphics, which it is built from.
  ui::Painter painter{graphics, ui::LayerId::background(), {{-1000, -1000}, {1000, 1000}}};
  const std::vector<ui::ClippedShape>& shapes() { return graphics.list(ui::LayerId::background()); }
  // The value line: the last shape, a segment 1.8 wide.
  ui::SegmentShape value_line() { return std::get<ui::SegmentShape>(shapes().back().shape); }
  ui::RectShape border() {
    const auto& s = shapes();
    return std::get<ui::RectShape>(s[s.size() - 2].shape);
  }
};

TEST(KitFaderHandle, ClampedIntoTheTrackAndCentredOnANarrowOne) {
  const KitTheme theme = kit_dark_theme();
  const ui::Rect track{{100, 50}, {300, 60}};
  struct Case {
    ui::Rect track;
    float value_x;
    float centre;
  };
  // The handle is 18 wide, so its centre stays 9 inside either end: 109 to 291 on this track. A
  // track only 10 wide cannot hold it, and the handle sits on its middle, 105, whatever the value.
  const Case cases[] = {{track, 20.0f, 109.0f},
                        {track, 900.0f, 291.0f},
                        {track, 180.0f, 180.0f},
                        {track, NAN, 109.0f},
                        {{{100, 50}, {110, 60}}, 104.0f, 105.0f}};
  for (const Case& c : cases) {
    HandleCanvas canvas;
    kit_paint_fader_handle(canvas.painter, theme, c.track, 55.0f, c.value_x, ui::Response{});
    const ui::SegmentShape line = canvas.value_line();
    EXPECT_FLOAT_EQ(line.a.x, c.centre) << c.value_x;
    EXPECT_FLOAT_EQ(line.stroke.width, 1.8f);
    EXPECT_FLOAT_EQ(line.a.y, 55.0f - 8.5f + 2.0f);
    const ui::RectShape border = canvas.border();
    EXPECT_FLOAT_EQ(border.rect.width(), 18.0f);
    EXPECT_FLOAT_EQ(border.rect.height(), 17.0f);
  }
}

TEST(KitFaderHandle, DragAndHoverColours) {
  for (bool dark : {true, false}) {
    const KitTheme t = dark ? kit_dark_theme() : kit_light_theme();
    ui::Response dragged;
    // Hovered is set as well, so the test shows that the drag colours win over the hover ones.
    dragged.hovered = true;
    dragged.dragged = true;
    ui::Response hovered;
    hovered.hovered = true;
    HandleCanvas a;
    kit_paint_fader_handle(a.painter, t, {{0, 0}, {200, 10}}, 5, 100, dragged);
    EXPECT_EQ(a.value_line().stroke.color, t.accent) << dark;
    EXPECT_EQ(a.border().stroke.color, t.accent) << dark;
    HandleCanvas b;
    kit_paint_fader_handle(b.painter, t, {{0, 0}, {200, 10}}, 5, 100, hovered);
    EXPECT_EQ(b.border().stroke.color, t.accent.linear_multiply(0.82f)) << dark;
    EXPECT_EQ(b.value_line().stroke.color,
              dark ? kit_color_lerp(t.accent, Color32::white(), 0.35f) : t.accent);
    HandleCanvas c;
    kit_paint_fader_handle(c.painter, t, {{0, 0}, {200, 10}}, 5, 100, ui::Response{});
    EXPECT_EQ(c.value_line().stroke.color,
              dark ? Color32::from_straight(0xF5, 0xF8, 0xFC, 235) : t.text);
  }
}

}  // namespace
}  // namespace veltrane::kit
