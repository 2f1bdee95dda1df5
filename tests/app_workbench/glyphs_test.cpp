// Module glyphs at the painter seam: accents, the background panel and its
// size limits, the output meter at rest, the unit delay's label, the filter
// modes, the filled polyline and the captions.
#include "app/workbench/glyphs/glyphs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/state/shell/gui_memory_state.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

using Tag = synth::NodeKindTag;
using K = synth::NodeKind;

// Paints one glyph per frame on a test clock and keeps the shapes.
struct GlyphFrame {
  ui::Context context;
  double time = 1.0;
  std::vector<ui::ClippedShape> shapes;

  explicit GlyphFrame(bool dark = true) {
    kit::install_kit_fonts(context);
    kit::install_kit_theme(context, dark ? kit::kit_dark_theme() : kit::kit_light_theme());
  }
  template <class Paint>
  void paint(Paint&& paint_body) {
    // Time moves on before each frame, so the first runs at 1.1 and the next at 1.2, and no two
    // frames share a time.
    time += 0.1;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [&](ui::Context& ctx) {
      // The painter's area of 2000 by 2000 is far larger than the rectangles used here, so a
      // missing shape means the glyph did not draw it, not that it fell outside.
      ui::Painter painter(ctx.graphics(), ui::LayerId::background(), {{0, 0}, {2000, 2000}});
      paint_body(ctx, painter);
    });
    // Replaces the shapes of the frame before. A glyph that draws nothing therefore leaves the
    // list empty, which the size tests rely on.
    shapes = context.graphics().list(ui::LayerId::background());
  }
  // Goes through the packed kind word, so the tests of the drawing also cover how a kind's mode or
  // waveform is packed and read back.
  void glyph(Rect rect, const synth::NodeKind& kind, Color32 accent) {
    paint([&](ui::Context& ctx, ui::Painter& painter) {
      draw_module_glyph(ctx, painter, rect, module_kind_word(kind), accent);
    });
  }
  // Copies the shapes of one type in paint order. Tests that take front() or a fixed index depend
  // on that order.
  template <class Shape>
  std::vector<Shape> all() const {
    std::vector<Shape> out;
    for (const ui::ClippedShape& s : shapes) {
      if (const auto* shape = std::get_if<Shape>(&s.shape)) out.push_back(*shape);
    }
    return out;
  }
  // Knows the panel by its corner radius of exactly 5. Other rectangles, such as meter segments,
  // do not count as a panel.
  bool has_background_panel() const {
    for (const ui::RectShape& r : all<ui::RectShape>()) {
      if (r.radius == ui::CornerRadius::same(5.0f)) return true;
    }
    return false;
  }
};

constexpr Color32 kTeal = Color32::opaque(0x2D, 0xD4, 0xBF);

TEST(ModuleAccent, DarkTableAndLightByIntegerMultiply) {
  struct Case {
    std::uint8_t kind;
    Color32 dark;
    Color32 light;
  };
  // The light colours fit the dark ones scaled by 74, 70 and 76 percent for red, green and blue
  // with the fraction dropped. Teal's 45, 212, 191 gives 33.3, 148.4, 145.16 and so 33, 148, 145.
  // Amber's green, 158, gives 110.6 and must become 110, which rounding would miss.
  const Color32 teal_light = Color32::opaque(0x21, 0x94, 0x91);
  const Color32 amber = Color32::opaque(0xF5, 0x9E, 0x0B);
  const Color32 amber_light = Color32::opaque(0xB5, 0x6E, 0x08);
  const Color32 violet = Color32::opaque(0xA7, 0x8B, 0xFA);
  const Color32 violet_light = Color32::opaque(0x7B, 0x61, 0xBE);
  const Color32 blue = Color32::opaque(0x60, 0xA5, 0xFA);
  const Color32 blue_light = Color32::opaque(0x47, 0x73, 0xBE);
  const Color32 green = Color32::opaque(0x34, 0xD3, 0x99);
  const Color32 green_light = Color32::opaque(0x26, 0x93, 0x74);
  const auto n = [](Tag t) { return static_cast<std::uint8_t>(t); };
  // The kinds are kept as plain bytes so that 38 and 255 can stand beside the named tags. Both
  // expect the same blue as the mixer.
  const Case cases[] = {
      {n(Tag::Oscillator), kTeal, teal_light},
      {n(Tag::Granular), kTeal, teal_light},
      {n(Tag::Noise), kTeal, teal_light},
      {n(Tag::Wavefolder), amber, amber_light},
      {n(Tag::FilterBank), amber, amber_light},
      {n(Tag::Lfo), violet, violet_light},
      {n(Tag::FunctionGenerator), violet, violet_light},
      {n(Tag::StepSequencer), violet, violet_light},
      {n(Tag::Mixer), blue, blue_light},
      {n(Tag::UnitDelay), blue, blue_light},
      {n(Tag::Performance), blue, blue_light},
      {38, blue, blue_light},
      {255, blue, blue_light},
      {n(Tag::Output), green, green_light},
  };
  for (const Case& c : cases) {
    // The cast to int makes a failure print a number, as a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(module_accent_colour(true, c.kind), c.dark) << int{c.kind};
    EXPECT_EQ(module_accent_colour(false, c.kind), c.light) << int{c.kind};
  }
  EXPECT_EQ(module_accent_colour(kit::kit_light_theme(), Tag::Output), green_light);
}

// Each limit is tried with the other side large enough: 31 wide at 40 high, then 19 high at 32
// wide. The last size, 32 by 20, meets both exactly, so the panel's limits are inclusive.
TEST(ModuleGlyph, SizeLimitsOfTheGlyphAndItsPanel) {
  GlyphFrame frame;
  const synth::NodeKind filter{K::Filter{}};
  frame.glyph({{0, 0}, {7, 40}}, filter, kTeal);
  EXPECT_TRUE(frame.shapes.empty()) << "7 wide: nothing";
  frame.glyph({{0, 0}, {40, 4.5f}}, filter, kTeal);
  EXPECT_TRUE(frame.shapes.empty()) << "under 5 high: nothing";
  frame.glyph({{0, 0}, {31, 40}}, filter, kTeal);
  EXPECT_FALSE(frame.has_background_panel()) << "31 wide: icon only";
  EXPECT_FALSE(frame.all<ui::MeshShape>().empty());
  frame.glyph({{0, 0}, {32, 19}}, filter, kTeal);
  EXPECT_FALSE(frame.has_background_panel()) << "19 high: icon only";
  frame.glyph({{0, 0}, {32, 20}}, filter, kTeal);
  EXPECT_TRUE(frame.has_background_panel());
  // The panel is painted before any other rectangle, which is why front() finds it.
  const ui::RectShape panel = frame.all<ui::RectShape>().front();
  EXPECT_EQ(panel.fill, Color32::opaque(0x0C, 0x0F, 0x16));
  EXPECT_EQ(panel.stroke, (ui::Stroke{0.75f, Color32::from_premultiplied(15, 15, 15, 15)}));

  GlyphFrame light(false);
  light.glyph({{0, 0}, {80, 40}}, filter, kTeal);
  ASSERT_TRUE(light.has_background_panel());
  EXPECT_EQ(light.all<ui::RectShape>().front().fill, Color32::opaque(0xED, 0xF1, 0xF7));
  // The centre line sits at half of the 40 high panel and stops 3 short of either side of its
  // width of 80, hence 3 to 77.
  const ui::SegmentShape centre = light.all<ui::SegmentShape>().front();
  EXPECT_EQ(centre.a, (Vec2{3, 20}));
  EXPECT_EQ(centre.b, (Vec2{77, 20}));
  EXPECT_EQ(centre.stroke.color, Color32::from_premultiplied(0, 0, 0, 16));
}

// Counts the segments of one meter row in one colour. The row is found by comparing its top
// exactly, so callers have to derive that top with the same float arithmetic as the drawing.
int lit_segments(const std::vector<ui::RectShape>& rects, float top, Color32 lit) {
  int count = 0;
  for (const ui::RectShape& r : rects) count += r.rect.min.y == top && r.fill == lit ? 1 : 0;
  return count;
}

TEST(ModuleGlyph, OutputMeterAtRestAndPulsed) {
  const Color32 green = Color32::opaque(0x34, 0xD3, 0x99);
  // Inner box of 100 × 50 (insets 8 and 6).
  const Rect rect{{0, 0}, {116, 62}};
  // The row tops come to 6 + 8 = 14 and 6 + 28 = 34 in the inner box.
  const float upper = 6.0f + 0.16f * 50.0f;
  const float lower = 6.0f + 0.56f * 50.0f;
  GlyphFrame frame;
  frame.glyph(rect, synth::NodeKind{K::Output{}}, green);
  std::vector<ui::RectShape> segments = frame.all<ui::RectShape>();
  EXPECT_EQ(lit_segments(segments, upper, green), 6);
  EXPECT_EQ(lit_segments(segments, lower, green), 5);
  EXPECT_EQ(segments.size(), 17u);  // the panel and sixteen segments
  // The same frame again: still at rest while audio is stopped.
  frame.glyph(rect, synth::NodeKind{K::Output{}}, green);
  EXPECT_EQ(lit_segments(frame.all<ui::RectShape>(), upper, green), 6);

  // Calls the icon directly, because glyph() has no way to pass the last argument, which moves the
  // levels.
  frame.paint([&](ui::Context&, ui::Painter& painter) {
    draw_output_meter_icon(painter, rect, green, true, 0.08f);
  });
  segments = frame.all<ui::RectShape>();
  // Counted in eighths, 0.86 reaches six steps (0.75) but not the seventh (0.875), and 0.604
  // reaches four (0.5) but not the fifth (0.625).
  EXPECT_EQ(lit_segments(segments, upper, green), 6);  // 0.86
  EXPECT_EQ(lit_segments(segments, lower, green), 4);  // 0.604
  frame.paint([&](ui::Context&, ui::Painter& painter) {
    draw_output_meter_icon(painter, rect, green, true, 0.1f);
  });
  EXPECT_EQ(lit_segments(frame.all<ui::RectShape>(), upper, Color32::opaque(0xF5, 0x9E, 0x0B)), 1)
      << "a segment above 0.85 lights amber";
  // The direct call paints no panel, so the first rectangle is a segment. Eight segments with
  // seven gaps of 0.32 segment widths make 8 + 2.24 = 10.24 widths across the 100, and the height
  // is 0.28 of 50.
  const ui::RectShape first = frame.all<ui::RectShape>().front();
  EXPECT_FLOAT_EQ(first.rect.width(), 100.0f / 10.24f);
  EXPECT_FLOAT_EQ(first.rect.height(), 14.0f);
}

TEST(ModuleGlyph, UnitDelayLabelFrom48By22) {
  struct Case {
    Rect rect;
    bool label;
  };
  const Case cases[] = {
      {{{0, 0}, {48, 22}}, true},
      {{{0, 0}, {47.5f, 22}}, false},
      {{{0, 0}, {48, 21.5f}}, false},
      {{{0, 0}, {120, 60}}, true},
  };
  GlyphFrame frame;
  for (const Case& c : cases) {
    frame.glyph(c.rect, synth::NodeKind{K::UnitDelay{}}, kTeal);
    EXPECT_EQ(frame.all<ui::TextShape>().size(), c.label ? 1u : 0u)
        << c.rect.width() << " x " << c.rect.height();
    // The drawing itself stays at every size listed; only the text depends on the limits.
    EXPECT_GE(frame.all<ui::RectShape>().size(), 4u);
  }
}

TEST(ModuleGlyph, FilterModesPickTheirIcon) {
  const Rect rect{{0, 0}, {100, 40}};
  struct Case {
    const char* name;
    synth::NodeKind kind;
    bool bell;
    float marker_x;
  };
  // On a width of 100 the lowpass and highpass markers mirror each other about the middle, at 49
  // and 51. The bell has no marker, so its 0 is never compared. A state variable filter without
  // arguments draws the lowpass picture.
  const Case cases[] = {
      {"lowpass", synth::NodeKind{K::Filter{synth::FilterMode::Lowpass}}, false, 49.0f},
      {"bandpass", synth::NodeKind{K::Filter{synth::FilterMode::Bandpass}}, true, 0.0f},
      {"highpass", synth::NodeKind{K::Filter{synth::FilterMode::Highpass}}, false, 51.0f},
      {"ladder highpass", synth::NodeKind{K::LadderFilter{synth::LadderMode::Highpass}}, false,
       51.0f},
      {"state variable", synth::NodeKind{K::StateVariableFilter{}}, false, 49.0f},
  };
  GlyphFrame frame;
  for (const Case& c : cases) {
    frame.glyph(rect, c.kind, kTeal);
    const std::vector<ui::CircleShape> circles = frame.all<ui::CircleShape>();
    std::vector<ui::CircleShape> markers;
    for (const auto& circle : circles) {
      // Picks the marker's circles by their exact radius, because the icon may also hold circles
      // of other sizes.
      if (circle.radius == 4.0f || circle.radius == 2.0f) markers.push_back(circle);
    }
    const std::vector<ui::PathShape> lines = frame.all<ui::PathShape>();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    ASSERT_EQ(lines[0].points.size(), 29u) << c.name;
    if (c.bell) {
      EXPECT_TRUE(markers.empty()) << c.name;
      // The bell's peak: 0.86 − 0.68 at the middle.
      EXPECT_FLOAT_EQ(lines[0].points[14].y, 0.18f * 40.0f) << c.name;
      EXPECT_EQ(lines[0].points.front().x, 0.0f) << c.name;
    } else {
      ASSERT_EQ(markers.size(), 2u) << c.name;
      EXPECT_FLOAT_EQ(markers[0].center.x, c.marker_x) << c.name;
      EXPECT_FLOAT_EQ(markers[0].center.y, 0.24f * 40.0f) << c.name;
      EXPECT_EQ(markers[0].radius, 4.0f) << c.name;
      EXPECT_EQ(markers[1].fill, kTeal) << c.name;
      EXPECT_FLOAT_EQ(lines[0].points.front().x, 3.0f) << c.name;
    }
  }
}

TEST(FilledPolyline, FadingFillDiscsAndStroke) {
  const std::vector<Vec2> three{{0, 10}, {10, 0}, {20, 10}};
  GlyphFrame frame;
  frame.paint([&](ui::Context&, ui::Painter& painter) {
    // A span of one point has no segment to fill or stroke, so not even a disc may appear.
    draw_filled_polyline(painter, std::span(three).first(1), 30.0f, kTeal, true, 1.65f);
  });
  EXPECT_TRUE(frame.shapes.empty()) << "one point draws nothing";

  struct Case {
    bool dark;
    float upper;
    std::size_t discs;
  };
  for (const Case c : {Case{true, 0.24f, 2}, Case{false, 0.14f, 0}}) {
    frame.paint([&](ui::Context&, ui::Painter& painter) {
      draw_filled_polyline(painter, three, 30.0f, kTeal, c.dark, 1.65f);
    });
    const std::vector<ui::MeshShape> meshes = frame.all<ui::MeshShape>();
    ASSERT_EQ(meshes.size(), 1u);
    const ui::Mesh& mesh = *meshes[0].mesh;
    EXPECT_TRUE(mesh.is_valid());
    // Three points make two segments, each with four vertices and two triangles: 2 × 4 = 8
    // vertices and 2 × 6 = 12 indices.
    ASSERT_EQ(mesh.vertices.size(), 8u);
    EXPECT_EQ(mesh.indices.size(), 12u);
    // Premultiplied colours scale alpha along with the channels. At 0.24 teal's red is 45 × 0.24 =
    // 10.8, so 11, and alpha is 61.2, so 61.
    const auto scaled = [](std::uint8_t byte, float p) {
      return static_cast<std::uint8_t>(std::lround(byte * p));
    };
    EXPECT_EQ(mesh.vertices[0].color,
              Color32::from_premultiplied(scaled(0x2D, c.upper), scaled(0xD4, c.upper),
                                          scaled(0xBF, c.upper), scaled(255, c.upper)));
    // The third vertex lies on the base line under the second point, at y 30. Its colour fits teal
    // at one percent (0.45, 2.12, 1.91 and 2.55, rounded) and is the same for dark and light.
    EXPECT_EQ(mesh.vertices[2].pos, (Vec2{10, 30}));
    EXPECT_EQ(mesh.vertices[2].color, Color32::from_premultiplied(0, 2, 2, 3));
    const std::vector<ui::CircleShape> discs = frame.all<ui::CircleShape>();
    EXPECT_EQ(discs.size(), c.discs);
    if (!discs.empty()) {
      EXPECT_FLOAT_EQ(discs[0].radius, 2.4f * 1.65f);
    }
    const std::vector<ui::PathShape> lines = frame.all<ui::PathShape>();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points, three);
    EXPECT_EQ(lines[0].stroke, (ui::Stroke{1.65f, kTeal}));
  }
  frame.paint([&](ui::Context&, ui::Painter& painter) {
    draw_filled_polyline(painter, three, 30.0f, kTeal, false, 0.0f);
  });
  EXPECT_TRUE(frame.all<ui::PathShape>().empty()) << "no stroke at width 0";
}

TEST(ModuleGlyph, KindWordAndCaptions) {
  // The tag fills the lowest byte and the kind's own values the bytes above. For the unison that
  // is 6, then its count of 5, then 2 for the waveform: 6 + 1280 + 131072 = 132358.
  EXPECT_EQ(module_kind_word(synth::NodeKind{K::Unison{synth::Waveform::Pulse, 5}}),
            6u | 5u << 8 | 2u << 16);
  EXPECT_EQ(module_kind_word(synth::NodeKind{K::Filter{synth::FilterMode::Highpass}}),
            12u | 2u << 8);
  // An empty optional means the kind has no caption, which differs from a caption without text.
  struct Case {
    synth::NodeKind kind;
    std::optional<std::string> caption;
  };
  const Case cases[] = {
      {synth::NodeKind{K::Oscillator{synth::Waveform::Saw}}, "Saw waveform"},
      {synth::NodeKind{K::SyncOscillator{synth::Waveform::Triangle}}, "Triangle waveform"},
      {synth::NodeKind{K::Unison{synth::Waveform::Pulse, 5}}, "Pulse waveform"},
      {synth::NodeKind{K::Lfo{synth::LfoShape::Triangle}}, "Triangle waveform"},
      {synth::NodeKind{K::Additive{12}}, "12 partials"},
      {synth::NodeKind{K::Filter{synth::FilterMode::Bandpass}}, "Bandpass mode"},
      {synth::NodeKind{K::LadderFilter{synth::LadderMode::Highpass}}, "Highpass mode"},
      {synth::NodeKind{K::ContourEnvelope{}}, "Delay, attack, hold, decay, sustain and release"},
      {synth::NodeKind{K::Mixer{}}, std::nullopt},
      {synth::NodeKind{K::Output{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(module_glyph_caption(module_kind_word(c.kind)), c.caption)
        << synth::node_kind_tag_name(c.kind.tag());
  }
}

TEST(ModuleGlyph, EveryKindDrawsInsideItsRectangle) {
  GlyphFrame frame;
  // The rectangle starts at 100, 100 and not at the origin, so a glyph that forgot to add the
  // rectangle's corner would leave it and fail.
  const Rect rect{{100, 100}, {220, 160}};
  for (std::uint8_t tag = 0; tag < synth::kNodeKindCount; ++tag) {
    frame.glyph(rect, synth::default_node_kind(static_cast<Tag>(tag)), kTeal);
    // At 120 by 60 the panel is drawn too, so more than one shape is needed to show that the kind
    // has an icon of its own.
    EXPECT_GT(frame.shapes.size(), 1u) << int{tag};
    for (const ui::PathShape& line : frame.all<ui::PathShape>()) {
      // The check covers the points of the path shapes. Stroke width, circles and meshes are not
      // measured.
      for (const Vec2& p : line.points) {
        EXPECT_TRUE(p.x >= 100.0f && p.x <= 220.0f && p.y >= 100.0f && p.y <= 160.0f)
            << int{tag} << ": " << p.x << ", " << p.y;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::workbench
