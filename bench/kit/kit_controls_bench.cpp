// Kit control costs, each as a ratio to what it builds on: a headless frame
// of 200 Secondary text buttons with leading icons (a tenth of them in a
// running hover fade) against 200 plain toolkit buttons with the same
// labels, with allocations per frame; and `kit_readable_on` in its longest
// run of mixing steps against one `kit_relative_luminance`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/palette_row.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;
using kit::Color32;
using ui::Context;
using ui::Rect;

constexpr int kButtons = 200;
constexpr int kColumns = 10;

const std::vector<std::string>& labels() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kButtons; ++i) out.push_back("Button " + std::to_string(i));
    return out;
  }();
  return names;
}

struct ButtonScreen {
  Context context;
  double time = 0.0;
  bool kit_buttons = true;

  explicit ButtonScreen(bool kit) : kit_buttons(kit) {
    kit::install_kit_fonts(context);
    for (int i = 0; i < 10; ++i) frame();
  }

  void frame() {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    input.events.push_back(input::PointerMoved{{300.0f, 200.0f}});
    context.run_frame(std::move(input), [&](Context& c) {
      kit::install_kit_theme(c, kit::kit_dark_theme());
      ui::central_panel(c, "centre", [&] {
        if (!kit_buttons) {
          for (const std::string& name : labels()) benchmark::DoNotOptimize(ui::button(c, name));
          return;
        }
        ui::Ui ui(c, ui::LayerId::background(), ui::Id::make("bench"), c.screen_rect());
        for (int i = 0; i < kButtons; ++i) show_kit_button(ui, i);
      });
    });
  }

  void show_kit_button(ui::Ui& ui, int i) {
    const float x = 10.0f + 126.0f * static_cast<float>(i % kColumns);
    const float y = 10.0f + 36.0f * static_cast<float>(i / kColumns);
    const ui::Id salt = ui::Id::from_value(static_cast<std::uint64_t>(i) + 1);
    ui.scope(salt, Rect{{x, y}, {x + 120.0f, y + 34.0f}}, [&](ui::Ui& cell) {
      const std::string& label = labels()[static_cast<std::size_t>(i)];
      if (i % 10 == 0) keep_fading(cell.id().with(label).with("hover"));
      kit::KitButton button;
      button.label = label;
      button.leading_icon = kit::KitIcon::Plus;
      button.variant = kit::ButtonVariant::Secondary;
      benchmark::DoNotOptimize(kit::kit_button_show(cell, button));
    });
  }

  // Restarts the button's hover fade half-way, so it is moving every frame.
  void keep_fading(ui::Id hover) {
    kit::TransitionState state;
    state.start = time - 0.05;
    state.from = 0.0f;
    state.to = 1.0f;
    state.duration = 0.1f;
    context.memory().insert_temp(hover.with("vevud-transition"), state);
  }
};

void run_buttons(benchmark::State& state, bool kit) {
  ButtonScreen screen(kit);
  for (auto _ : state) screen.frame();
  bench::AllocationCounter counter;
  constexpr int kCounted = 10;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  const bench::AllocationTally tally = counter.finish();
  state.counters["allocations/frame"] = static_cast<double>(tally.allocations) / kCounted;
  state.counters["bytes/frame"] = static_cast<double>(tally.bytes) / kCounted;
}

void BM_KitButtons200(benchmark::State& state) { run_buttons(state, true); }
void BM_ToolkitButtons200(benchmark::State& state) { run_buttons(state, false); }
BENCHMARK(BM_KitButtons200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitButtons200)->Unit(benchmark::kMicrosecond);

// The mixing steps `kit_readable_on` takes for a pair, counted the same way.
int readable_steps(Color32 f, Color32 background) {
  const float lb = kit::kit_relative_luminance(background);
  const Color32 target = lb > 0.4f ? Color32::black() : Color32::white();
  int steps = 0;
  for (; steps < 32; ++steps) {
    const float lf = kit::kit_relative_luminance(f);
    if ((std::max(lf, lb) + 0.05f) / (std::min(lf, lb) + 0.05f) >= 4.5f) break;
    const Color32 next = kit::kit_color_lerp(f, target, 0.15f);
    if (next == f) break;
    f = next;
  }
  return steps;
}

// The grey pair with the longest run: a foreground too close to the
// background, pulled toward an end it never contrasts enough with, until a
// step no longer changes it.
struct WorstPair {
  Color32 foreground;
  Color32 background;
  int steps = -1;
};
const WorstPair& worst_pair() {
  static const WorstPair worst = [] {
    WorstPair best;
    for (int b = 0; b < 256; ++b) {
      for (int f = 0; f < 256; ++f) {
        const Color32 fg = Color32::gray(static_cast<std::uint8_t>(f));
        const Color32 bg = Color32::gray(static_cast<std::uint8_t>(b));
        const int steps = readable_steps(fg, bg);
        if (steps > best.steps) best = {fg, bg, steps};
      }
    }
    return best;
  }();
  return worst;
}

void BM_ReadableOnWorst(benchmark::State& state) {
  const WorstPair& worst = worst_pair();
  Color32 foreground = worst.foreground;
  for (auto _ : state) {
    benchmark::DoNotOptimize(foreground);
    benchmark::DoNotOptimize(kit::kit_readable_on(foreground, worst.background));
  }
  state.counters["steps"] = worst.steps;
}
BENCHMARK(BM_ReadableOnWorst);

void BM_RelativeLuminance(benchmark::State& state) {
  Color32 c = Color32::opaque(120, 200, 40);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(kit::kit_relative_luminance(c));
  }
}
BENCHMARK(BM_RelativeLuminance);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_KitButtons200", "BM_ToolkitButtons200", 24);
  reporter.print_ratio("BM_ReadableOnWorst", "BM_RelativeLuminance", 24);
  benchmark::Shutdown();
  return 0;
}
