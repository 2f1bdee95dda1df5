// Kit painting and motion costs, each as a ratio to the toolkit operation
// it builds on: the two-colour gradient rect (28 high, radius 6) against a
// plain filled rounded rect through the same painter, with its vertex and
// index counts; a transition step against one GUI-memory get and insert; and
// installing an unchanged theme (the early stop) against a rebuild.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <variant>

#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/theme/surface.hpp"
#include "kit/ui/theme/theme.hpp"

namespace {

using namespace veltrane;
using kit::Color32;
using ui::CornerRadius;
using ui::Rect;

// Measures painting, transition and theme operations beside a simpler or fuller operation of the
// same sort, then prints each pair as a ratio. Painting pairs draw the same 256 rectangles through
// a fresh painter in each iteration. Transition and memory pairs run their whole timed loop inside
// one frame, while theme pairs reuse one context across iterations. The ratios are looked up by
// benchmark name after the run, so those strings must match the function names.
constexpr int kShapes = 256;

// Spreads the shapes by modular steps: i = 30 gives x = 1110 % 1100 = 10 and y = 1590 % 780 = 30.
// The furthest edges are 1195 and 807, so every shape lies within the 1280 by 820 clip rectangle.
Rect shape_rect(int i) {
  const float x = static_cast<float>((i * 37) % 1100);
  const float y = static_cast<float>((i * 53) % 780);
  return {{x, y}, {x + 96.0f, y + 28.0f}};
}

void BM_GradientRect(benchmark::State& state) {
  ui::Graphics graphics;
  const Color32 top = Color32::opaque(40, 44, 58);
  const Color32 bottom = Color32::opaque(28, 31, 41);
  std::size_t vertices = 0;
  std::size_t indices = 0;
  for (auto _ : state) {
    // Without this the shapes of earlier iterations would pile up, and the time would grow with
    // the iteration count.
    graphics.clear();
    ui::Painter painter(graphics, ui::LayerId::background(), Rect{{0, 0}, {1280, 820}});
    for (int i = 0; i < kShapes; ++i) {
      kit::kit_paint_gradient_rect(painter, shape_rect(i), CornerRadius::same(6), top, bottom);
    }
    benchmark::DoNotOptimize(graphics);
  }
  // Reads the counts of the first shape from the last iteration, outside the timing. An empty list
  // leaves both at zero; a first shape other than a mesh would make std::get throw.
  if (const auto* list = graphics.find(ui::LayerId::background()); list && !list->empty()) {
    const auto& mesh = *std::get<ui::MeshShape>(list->front().shape).mesh;
    vertices = mesh.vertices.size();
    indices = mesh.indices.size();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["indices"] = static_cast<double>(indices);
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_GradientRect);

void BM_FilledRectReference(benchmark::State& state) {
  ui::Graphics graphics;
  const Color32 fill = Color32::opaque(40, 44, 58);
  for (auto _ : state) {
    graphics.clear();
    ui::Painter painter(graphics, ui::LayerId::background(), Rect{{0, 0}, {1280, 820}});
    for (int i = 0; i < kShapes; ++i) {
      painter.rect_filled(shape_rect(i), CornerRadius::same(6), fill);
    }
    benchmark::DoNotOptimize(graphics);
  }
  state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_FilledRectReference);

// Transitions and memory reads run inside one long frame, as widgets do.
template <class Body>
void in_frame(benchmark::State& state, Body&& body) {
  ui::Context context;
  ui::FrameInput input;
  input.time = 1.0;
  // A benchmark state can be looped over only once, so this body must run a single time per frame
  // call. Setting up the frame stays outside the timed loop, and the input time remains 1.0
  // throughout.
  context.run_frame(std::move(input), [&](ui::Context& ctx) {
    for (auto _ : state) body(ctx);
  });
}

void BM_TransitionValue(benchmark::State& state) {
  const ui::Id id = ui::Id::make("fader");
  float target = 0.0f;
  in_frame(state, [&](ui::Context& ctx) {
    // Flips between 0 and 1 so that each call meets a new target, not one already requested.
    target = target == 0.0f ? 1.0f : 0.0f;
    benchmark::DoNotOptimize(kit::kit_transition_value(0.14f, kit::TransitionCurve::EaseOutCubic,
                                                       ctx, id, target, false, false));
  });
}
BENCHMARK(BM_TransitionValue);

void BM_MemoryGetInsertReference(benchmark::State& state) {
  const ui::Id id = ui::Id::make("fader").with("reference");
  in_frame(state, [&](ui::Context& ctx) {
    auto value = ctx.memory().get_temp<kit::TransitionState>(id);
    // The first iteration may find nothing stored and then starts from a default state; later ones
    // read back what the previous one inserted.
    kit::TransitionState next = value.value_or(kit::TransitionState{});
    next.to = next.to == 0.0f ? 1.0f : 0.0f;
    ctx.memory().insert_temp<kit::TransitionState>(id, next);
    benchmark::DoNotOptimize(next);
  });
}
BENCHMARK(BM_MemoryGetInsertReference);

void BM_InstallUnchangedTheme(benchmark::State& state) {
  ui::Context context;
  const kit::KitTheme theme = kit::kit_dark_theme();
  // The first install happens before timing, so each timed call finds the same theme already in
  // place.
  kit::install_kit_theme(context, theme);
  for (auto _ : state) kit::install_kit_theme(context, theme);
}
BENCHMARK(BM_InstallUnchangedTheme);

void BM_InstallRebuild(benchmark::State& state) {
  ui::Context context;
  const kit::KitTheme dark = kit::kit_dark_theme();
  kit::KitTheme other = dark;
  // The two themes differ only in this flag, so the rebuild depends on the dark theme having it
  // on.
  other.comfortable = false;
  bool flip = false;
  for (auto _ : state) {
    // Alternates so that no install repeats the one before it; the first timed call installs the
    // changed theme.
    flip = !flip;
    kit::install_kit_theme(context, flip ? other : dark);
  }
}
BENCHMARK(BM_InstallRebuild);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_GradientRect", "BM_FilledRectReference", 28);
  reporter.print_ratio("BM_TransitionValue", "BM_MemoryGetInsertReference", 28);
  reporter.print_ratio("BM_InstallUnchangedTheme", "BM_InstallRebuild", 28);
  benchmark::Shutdown();
  return 0;
}
