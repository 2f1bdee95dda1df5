// A gallery of painted shapes in a real window: the dark style's visuals on
// the left half, the light style's on the right, each with rounded rects and
// their strokes, a shadow, circles, dashes, a gradient mesh, wrapped text
// and a variable face at two weights and several sizes, with Greek letters
// and arrows from a fallback face. Writes "ready" after a few frames and closes on "done", like the
// strips program.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane::ui;

constexpr int kFramesBeforeReady = 10;
// Closes the window by itself if "done" does not appear within a minute.
constexpr double kGiveUpSeconds = 60.0;

// Places everything at fixed distances from the half's corner, 40 points in. The dashed line
// reaches 600 points from the half's left edge, so a narrower half has shapes running past its
// side. The gallery families must have been added to the fonts before the text is laid out.
void paint_half(Context& context, Painter painter, Rect half, const Style& style) {
  const Visuals& v = style.visuals;
  painter.rect_filled(half, {}, v.panel_fill);
  const float x = half.min.x + 40.0f;
  const float y = half.min.y + 40.0f;
  const Rect card{{x, y}, {x + 260.0f, y + 160.0f}};
  // The shadow is painted before the card, which then covers its middle.
  painter.shadow(card, v.window_corner_radius, Shadow{{0, 10}, 30, 0, v.window_shadow.color});
  painter.rect(card, CornerRadius{16, 4, 4, 16}, v.window_fill, v.window_stroke);
  const StrokeKind kinds[] = {StrokeKind::Inside, StrokeKind::Middle, StrokeKind::Outside};
  for (int i = 0; i < 3; ++i) {
    // The boxes are 70 wide and 90 apart, which leaves 20 points between them, enough for the
    // 4-point stroke that lies wholly outside.
    const float bx = x + 300.0f + static_cast<float>(i) * 90.0f;
    painter.rect({{bx, y}, {bx + 70.0f, y + 40.0f}}, CornerRadius::same(6),
                 v.widgets.inactive.bg_fill, Stroke{4, v.selection.bg_fill}, kinds[i]);
  }
  painter.circle({x + 340.0f, y + 120.0f}, 30.0f, v.selection.bg_fill,
                 Stroke{2, v.widgets.active.fg_stroke.color});
  painter.dashed_line({{x + 400.0f, y + 90.0f}, {x + 560.0f, y + 90.0f}, {x + 560.0f, y + 160.0f}},
                      Stroke{2, v.hyperlink_color}, 10.0f, 6.0f);
  Mesh gradient;
  // Each vertex points at a white spot of the texture, so the vertex colours show unchanged and
  // blend across the mesh.
  const Vec2 white = context.graphics().white_uv();
  const Rect g{{x, y + 200.0f}, {x + 540.0f, y + 240.0f}};
  gradient.vertices = {{g.min, white, v.error_fg_color},
                       {{g.max.x, g.min.y}, white, v.hyperlink_color},
                       {g.max, white, v.warn_fg_color},
                       {{g.min.x, g.max.y}, white, v.selection.bg_fill}};
  // Two triangles share the diagonal from the top left to the bottom right corner.
  gradient.indices = {0, 1, 2, 0, 2, 3};
  painter.mesh(gradient);
  TextLayout layout;
  // The text starts 12 points inside a card 260 wide, so a wrap at 240 ends 8 points before the
  // card's right edge.
  layout.wrap_width = 240.0f;
  painter.galley({x + 12.0f, y + 12.0f},
                 layout_text(context.fonts(),
                             "Veltrane gallery: shapes, shadows and wrapped text in the " +
                                 std::string(v.dark_mode ? "dark" : "light") + " style.",
                             {13.0f, "proportional"}, v.text_color(), layout));
  float ty = y + 270.0f;
  // Each row shows both weights side by side, the second starting 24 points after the measured end
  // of the first. Rows advance by one and a half times their size, so they start 0, 16.5, 37.5 and
  // 67.5 points down.
  for (float size : {11.0f, 14.0f, 20.0f, 27.0f}) {
    float tx = x;
    for (const char* family : {"gallery-regular", "gallery-semibold"}) {
      const auto galley =
          layout_text(context.fonts(), "Cutoff 440 Hz \xce\xa9 \xe2\x86\x92 \xce\xbc",
                      {size, family}, v.text_color());
      painter.galley({tx, ty}, galley);
      tx += galley->size.x + 24.0f;
    }
    ty += size * 1.5f;
  }
}

void add_gallery_faces(Fonts& fonts) {
  auto read = [](const char* name) {
    std::ifstream file(std::string(VT_FONT_FIXTURES) + "/" + name, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                             std::istreambuf_iterator<char>());
  };
  // The bytes are read once and shared by the two weights, which differ only in their variation
  // setting.
  const auto variable = read("fixture-variable.ttf");
  const auto fallback = read("fixture-fallback.ttf");
  auto add = [&](const char* name, const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                 std::vector<FontVariation> variations, std::vector<FamilyPlacement> families) {
    // A face that cannot be made and one that cannot be added end in the same error value, so one
    // message reports both. The gallery then goes on without that face.
    auto face = FontFace::from_bytes(bytes, std::move(variations));
    auto added = face ? fonts.add_face(name, std::move(*face), families)
                      : tl::expected<void, std::string>(tl::unexpect, face.error());
    if (!added) std::fprintf(stderr, "gallery: %s: %s\n", name, added.error().c_str());
  };
  add("regular", variable, {{"wght", 400}}, {{"gallery-regular", FontPriority::First}});
  add("semibold", variable, {{"wght", 600}}, {{"gallery-semibold", FontPriority::First}});
  // Placed last in both families, so that it supplies only the characters the variable face lacks.
  add("greek", fallback, {},
      {{"gallery-regular", FontPriority::Last}, {"gallery-semibold", FontPriority::Last}});
}

class GalleryApp : public NativeApp {
 public:
  explicit GalleryApp(std::filesystem::path work) : work_(std::move(work)) {}

  void update(Context& context) override {
    central_panel(context, "centre", [] {});
    const Rect screen = context.screen_rect();
    const float mid = screen.center().x;
    // Above the central panel's window, which would cover the background layer.
    Painter painter(context.graphics(), LayerId::foreground(), screen);
    paint_half(context, painter, {screen.min, {mid, screen.max.y}}, Style::for_mode(true));
    paint_half(context, painter, {{mid, screen.min.y}, screen.max}, Style::for_mode(false));
    // A frame may run more than one pass; each must paint, but only the first counts the frame and
    // looks for the files.
    if (context.pass_index() != 0) return;
    // Testing for equality writes the file once. The temporary stream closes at the end of the
    // statement, so the text is on its way out before the next check.
    if (++frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ViewportCommand::Close);
    }
    // Keeps frames coming without input; otherwise the count could stall and "done" would go
    // unnoticed.
    context.request_repaint_after(0.05);
  }

 private:
  std::filesystem::path work_;
  int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vt_window_gallery WORK_FOLDER\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  NativeOptions options;
  options.window.title = "Veltrane gallery";
  options.window.app_id = "veltrane-gallery-test";
  // The faces are added before the app exists, so its first update already finds both families.
  auto result = run_native_loop("veltrane-gallery-test", options, [&](CreationContext& creation) {
    add_gallery_faces(creation.context.fonts());
    return std::make_unique<GalleryApp>(work);
  });
  if (!result) {
    std::fprintf(stderr, "gallery: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
