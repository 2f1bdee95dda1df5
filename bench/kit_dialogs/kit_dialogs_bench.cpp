// Headless frame cost of the about dialog with a five-toast stack open over
// a plain workspace, against the same workspace without them in the same
// run; the vertices they add to a frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/chrome/toast_stack.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;

// Drives a headless screen frame by frame, with or without an about dialog and toasts over the
// same workspace rows. The constructor sets up the content and runs warm-up frames, after which
// the benchmarks time only further calls to frame. One flag selects the variant, so the ratio of
// the two benchmarks gives the relative cost of the overlays. Vertex counts are taken from the
// last frame drawn, after timing.
struct DialogScreen {
  ui::Context context;
  double time = 0.0;
  bool open;
  kit::AboutDialog about;
  std::vector<kit::Toast> toasts;

  explicit DialogScreen(bool with_dialogs) : open(with_dialogs) {
    kit::install_kit_fonts(context);
    about.id = ui::Id::make("bench-about");
    about.product_slug = "veltrane";
    about.product_name = "Veltrane";
    about.version = "1.0.0";
    about.description = "A modular software synthesizer.";
    about.facts = {{"Engine", "binary64", true}, {"Audio", "48000 Hz", false}};
    about.path_row = kit::AboutPathRow{"Library", "/home/alex/Music"};
    for (std::uint64_t i = 0; i < 5; ++i) {
      kit::Toast toast;
      toast.id = i + 1;
      toast.title = "Notification " + std::to_string(i + 1);
      toast.message = "Something happened\nand this is why.";
      // Gives each of the five toasts a different kind, 0 to 4, so the cast needs an enumerator
      // for each of those values.
      toast.kind = static_cast<kit::ToastKind>(i % 5);
      toast.dismissible = true;
      toasts.push_back(toast);
    }
    // Past the measuring frames and the entrance.
    for (int i = 0; i < 40; ++i) frame();
  }

  void frame() {
    // The clock advances by hand, so animation depends on the number of frames and not on how fast
    // they run.
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [this](ui::Context& c) {
      kit::install_kit_theme(c, kit::kit_dark_theme());
      ui::central_panel(c, "workspace", [&] {
        for (int i = 0; i < 20; ++i) ui::label(c, "Workspace row");
      });
      // The plain variant leaves here, after the same theme and panel work, so only the overlays
      // separate the two.
      if (!open) return;
      kit::kit_about_show(c, about);
      kit::toast_stack_show(
          {"Dismiss", std::nullopt, 0xb0a7, 360.0f, kit::ToastPlacement::BottomRight}, c, toasts);
    });
  }

  std::size_t vertices() const {
    std::size_t count = 0;
    // Tessellates the stored graphics again on each call, which is why this is kept out of the
    // timed loop.
    for (const ui::ClippedPrimitive& p : ui::tessellate(context.graphics(), {})) {
      count += p.mesh.vertices.size();
    }
    return count;
  }
};

void BM_AboutAndToastsFrame(benchmark::State& state) {
  DialogScreen screen(true);
  for (auto _ : state) screen.frame();
  DialogScreen plain(false);
  // Converts before subtracting, because an unsigned difference would wrap if the plain frame had
  // more vertices.
  state.counters["vertices_added"] =
      static_cast<double>(screen.vertices()) - static_cast<double>(plain.vertices());
}
BENCHMARK(BM_AboutAndToastsFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainWorkspaceReference(benchmark::State& state) {
  DialogScreen screen(false);
  for (auto _ : state) screen.frame();
}
BENCHMARK(BM_PlainWorkspaceReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_AboutAndToastsFrame", "BM_PlainWorkspaceReference", 34);
  benchmark::Shutdown();
  return 0;
}
