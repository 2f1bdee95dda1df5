// Painter cost against plain toolkit draw calls: 1000 stroked rounded rects
// and 100 shadows recorded and tessellated per frame, per shape, as a ratio
// to ImDrawList's AddRectFilled/AddRect of the same rects; text layout of
// 200-character strings wrapped at 300 points against the toolkit's own
// measure; the atlas's build time and texture bytes for the built-in face
// and for the test faces at three sizes.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace {

using namespace veltrane::ui;

// Times the painter and the text layout, each beside an ImGui routine given the same geometry or
// the same string, then reports on the font atlas. The painter benchmark and its reference both
// draw the list from rects(), and both text benchmarks wrap the string from sentence() at 300
// points and size 13. The reporter records times while the benchmarks run, so main asks for ratios
// by benchmark name only afterwards. report_atlas is timed by its own clock, once for each set of
// faces.
constexpr int kRects = 1000;
constexpr int kShadows = 100;

// Spreads the rects by a fixed rule, so each run draws the same ones: number 33 lies at x = 1221 %
// 1200 = 21 and y = 1749 % 780 = 189. The largest possible corner is (1259, 803), so no rect
// leaves the 1280 by 820 clip area.
std::vector<Rect> rects() {
  std::vector<Rect> out;
  for (int i = 0; i < kRects; ++i) {
    const float x = static_cast<float>((i * 37) % 1200);
    const float y = static_cast<float>((i * 53) % 780);
    out.push_back({{x, y}, {x + 60.0f, y + 24.0f}});
  }
  return out;
}

void BM_Painter(benchmark::State& state) {
  const auto rs = rects();
  Graphics graphics;
  std::vector<ClippedPrimitive> meshes;  // kept between frames, as a renderer does
  std::size_t vertices = 0;
  for (auto _ : state) {
    graphics.clear();
    Painter painter(graphics, {Order::Middle, Id::make("bench")}, {{0, 0}, {1280, 820}});
    for (const Rect& r : rs) {
      painter.rect(r, CornerRadius::same(6), Color32::gray(60), Stroke{1, Color32::gray(140)});
    }
    const Shadow shadow{{0, 10}, 30, 0, Color32::from_premultiplied(0, 0, 0, 96)};
    // The shadows reuse the first rects of the list, so kShadows may not exceed kRects.
    for (int i = 0; i < kShadows; ++i)
      painter.shadow(rs[static_cast<std::size_t>(i)], CornerRadius::same(10), shadow);
    tessellate(graphics, {}, meshes);
    // Reset in each iteration, so the counter reports the vertices of one frame and not a running
    // total.
    vertices = 0;
    for (const auto& m : meshes) vertices += m.mesh.vertices.size();
    benchmark::DoNotOptimize(meshes.data());
  }
  // An inverted rate is elapsed seconds divided by the count. With 1000 iterations of 1100 shapes
  // in 0.11 s it is 1e-7, which the console shows as 100n.
  state.counters["ns/shape"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kRects + kShadows),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["vertices/frame"] = static_cast<double>(vertices);
}
BENCHMARK(BM_Painter)->Unit(benchmark::kMicrosecond);

void BM_DrawListReference(benchmark::State& state) {
  const auto rs = rects();
  // The list is used without an ImGui context, so the shared data that a context would normally
  // fill is set by hand.
  ImDrawListSharedData shared;
  shared.InitialFlags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
  shared.SetCircleTessellationMaxError(0.3f);  // as the painter tessellates
  shared.CurveTessellationTol = 1.25f;
  ImDrawList list(&shared);
  for (auto _ : state) {
    // The reset copies InitialFlags into the list and keeps the buffers' capacity, much as
    // BM_Painter keeps its meshes. It also empties the clip and texture stacks, so both are pushed
    // again before any drawing.
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(ImTextureID{});
    for (const Rect& r : rs) {
      // The colours match the painter's: 0x3c is gray 60 and 0x8c, for the outline below, is gray
      // 140.
      list.AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, 0xff3c3c3c, 6.0f);
      list.AddRect({r.min.x, r.min.y}, {r.max.x, r.max.y}, 0xff8c8c8c, 6.0f, 0, 1.0f);
    }
    for (int i = 0; i < kShadows; ++i) {
      const Rect& r = rs[static_cast<std::size_t>(i)];
      // Alpha 0x60 is the 96 of the painter's shadow, but this is a plain fill with no blur, so
      // the ratio includes the cost of the soft edge.
      list.AddRectFilled({r.min.x, r.min.y}, {r.max.x, r.max.y}, 0x60000000, 10.0f);
    }
    benchmark::DoNotOptimize(list.VtxBuffer.Data);
  }
}
BENCHMARK(BM_DrawListReference)->Unit(benchmark::kMicrosecond);

std::string sentence() {
  std::string s;
  while (s.size() < 200) s += "Veltrane modular synth voices ";
  // The phrase has 30 characters, so the loop stops at 210 and the cut brings the text to exactly
  // 200.
  s.resize(200);
  return s;
}

void BM_LayoutText(benchmark::State& state) {
  Fonts fonts;
  const std::string text = sentence();
  TextLayout layout;
  layout.wrap_width = 300.0f;
  for (auto _ : state) {
    auto galley = layout_text(fonts, text, {13.0f, "proportional"}, Color32::white(), layout);
    benchmark::DoNotOptimize(galley->size);
  }
}
BENCHMARK(BM_LayoutText);

void BM_CalcTextSizeReference(benchmark::State& state) {
  ImFontAtlas atlas;
  ImFont* font = atlas.AddFontDefault();
  // The glyph widths that CalcTextSizeA adds up exist only once the atlas is built.
  atlas.Build();
  const std::string text = sentence();
  for (auto _ : state) {
    // The huge maximum width means that only the wrap width of 300 breaks lines.
    ImVec2 size = font->CalcTextSizeA(13.0f, 1e9f, 300.0f, text.data(), text.data() + text.size());
    benchmark::DoNotOptimize(size);
  }
}
BENCHMARK(BM_CalcTextSizeReference);

std::shared_ptr<const std::vector<std::uint8_t>> read_fixture(const char* name) {
  // A file that cannot be opened yields an empty byte list, not a null pointer; the caller then
  // depends on the result of from_bytes.
  std::ifstream file(std::string(VT_FONT_FIXTURES) + "/" + name, std::ios::binary);
  return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                           std::istreambuf_iterator<char>());
}

// Registration, first layout at 13, 16 and 20 points, and the atlas build.
void report_atlas(const char* what, bool test_faces) {
  // The clock starts before the fixtures are read, so the figure for the test faces includes file
  // access as well as parsing and layout.
  const auto start = std::chrono::steady_clock::now();
  Fonts fonts;
  if (test_faces) {
    const auto variable = read_fixture("fixture-variable.ttf");
    // Both weights come from the same shared bytes: 400 is registered as "regular" and 600 as
    // "semibold". A face that fails to load is left out.
    for (float weight : {400.0f, 600.0f}) {
      auto face = FontFace::from_bytes(variable, {{"wght", weight}});
      if (face)
        (void)fonts.add_face(weight < 500 ? "regular" : "semibold", std::move(*face),
                             {{weight < 500 ? "regular" : "semibold", FontPriority::First}});
    }
    if (auto face = FontFace::from_bytes(read_fixture("fixture-fallback.ttf"))) {
      (void)fonts.add_face("fallback", std::move(*face), {{"regular", FontPriority::Last}});
    }
  }
  for (float size : {13.0f, 16.0f, 20.0f}) {
    for (const char* family : {"proportional", "regular", "semibold"}) {
      // Without the test faces only "proportional" is laid out, which makes three layouts instead
      // of nine.
      if (!test_faces && family[0] != 'p') continue;
      (void)layout_text(fonts, "Veltrane \xce\xa9\xe2\x86\x92", {size, family}, Color32::white());
    }
  }
  fonts.update_atlas();
  const TextureDelta atlas = fonts.atlas_delta();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("atlas (%s): built in %.2f ms, %dx%d, %zu texture bytes\n", what, ms, atlas.width,
              atlas.height, atlas.rgba.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_Painter", "BM_DrawListReference", 24);
  reporter.print_ratio("BM_LayoutText", "BM_CalcTextSizeReference", 24);
  report_atlas("built-in face", false);
  report_atlas("test faces", true);
  return 0;
}
