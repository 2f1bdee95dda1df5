// Headless frame cost of the kit's input controls: an open select of 1000
// options with a two-letter search text against the same popup without one;
// allocations per select frame; and a framed text field against the
// toolkit's bare single-line editor.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/text_edit.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;

constexpr int kOptions = 1000;
constexpr std::uint64_t kSalt = 41;

// Built once on the first call and shared afterwards, so later frames do not pay for making the
// strings.
const std::vector<kit::KitSelectOption>& many_options() {
  static const std::vector<kit::KitSelectOption> options = [] {
    static const char* const kWords[] = {"Abyss", "Glass", "Tabla", "Warm", "Cabinet", "Drone"};
    std::vector<kit::KitSelectOption> out;
    for (int i = 0; i < kOptions; ++i) {
      kit::KitSelectOption o;
      // Words cycle by six and a detail goes to every third option: i = 300 gives "Abyss preset
      // 301" with "Factory bank 4", and i = 301 gives "Glass preset 302" without a detail. Abyss,
      // Tabla and Cabinet contain the letters "ab" in some case, which makes 500 of the 1000
      // labels.
      o.label = std::string(kWords[i % 6]) + " preset " + std::to_string(i + 1);
      if (i % 3 == 0) o.detail = "Factory bank " + std::to_string(i / 100 + 1);
      out.push_back(std::move(o));
    }
    return out;
  }();
  return options;
}

// One context whose body runs `show` in a central panel under the kit theme.
struct InputScreen {
  ui::Context context;
  double time = 0.0;
  std::function<void(ui::Ui&)> show;

  explicit InputScreen(std::function<void(ui::Ui&)> body) : show(std::move(body)) {
    kit::install_kit_fonts(context);
  }
  // Advances the clock by a sixtieth of a second and passes no input events, so repeated calls
  // time an idle redraw. The theme is installed on each call and is therefore part of both sides
  // of a ratio.
  void frame() {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [this](ui::Context& c) {
      kit::install_kit_theme(c, kit::kit_dark_theme());
      ui::central_panel(c, "bench-inputs", [&] {
        // The layer, the id and the rect are the same in each frame, so ids derived from this root
        // stay the same from one frame to the next.
        ui::Ui root(c, ui::LayerId::background(), ui::Id::make("bench.inputs"),
                    {{20, 20}, {600, 800}});
        show(root);
      });
    });
  }
};

struct OpenSelect {
  std::optional<std::size_t> selected = 10;
  std::string query;
  ui::Id popup;
  // The body given to the screen captures this and uses the members above, so an OpenSelect must
  // stay at the address where it was built. Being declared last, the screen is also destroyed
  // before the members its body refers to.
  InputScreen screen;

  explicit OpenSelect(std::string search)
      : query(std::move(search)), screen([this](ui::Ui& ui) {
          kit::KitSelect select;
          select.id_salt = kSalt;
          select.query = &query;
          select.search_placeholder = "Search presets";
          // Has to equal the id the select uses for its own popup, since the constructor opens the
          // popup by this value.
          popup = ui.id().with(kSalt).with("popup");
          kit::kit_select_show_optional(ui, select, selected, many_options());
        }) {
    // The first frame runs the body and so fills in popup; opening before it would use a default
    // id. The four frames that follow keep the first drawing of the open popup out of the timed
    // loop.
    screen.frame();
    ui::open_menu_popup(screen.context, popup);
    for (int i = 0; i < 4; ++i) screen.frame();
  }
};

void run_select(benchmark::State& state, const char* search) {
  OpenSelect open(search);
  for (auto _ : state) open.screen.frame();
  // Counting starts after the timed loop, so setup and warm-up allocations are left out. The
  // figure is the mean over 16 further frames.
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) open.screen.frame();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}

void BM_SelectSearchTwoLetters(benchmark::State& state) { run_select(state, "ab"); }
BENCHMARK(BM_SelectSearchTwoLetters)->Unit(benchmark::kMicrosecond);

void BM_SelectNoSearchReference(benchmark::State& state) { run_select(state, ""); }
BENCHMARK(BM_SelectNoSearchReference)->Unit(benchmark::kMicrosecond);

void BM_TextField(benchmark::State& state) {
  std::string text = "Warm pad with a long tail";
  InputScreen screen([&](ui::Ui& ui) {
    // Values are given by position, so their order must follow the declaration of KitTextField.
    kit::KitTextField field{kit::FieldValidation::valid(),
                            260.0f,
                            std::nullopt,
                            std::nullopt,
                            std::nullopt,
                            kSalt,
                            text,
                            "Name",
                            "Show",
                            "Hide",
                            std::nullopt,
                            "Patch:",
                            std::nullopt,
                            false,
                            false,
                            kit::KitControlSize::Medium,
                            kit::KitIcon::None};
    kit::kit_text_field_show(ui, field);
  });
  // Four frames run before timing, here and in the reference, so one-time work of the first frames
  // stays out of both results.
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
}
BENCHMARK(BM_TextField)->Unit(benchmark::kMicrosecond);

// Edits the same text with the same salt and hint as BM_TextField, on a context of its own,
// through the toolkit's editor directly. The screen is declared after the text it captures by
// reference, so the text outlives it.
void BM_BareEditorReference(benchmark::State& state) {
  std::string text = "Warm pad with a long tail";
  InputScreen screen([&](ui::Ui& ui) {
    ui::TextEditOptions options;
    options.id = ui.id().with(kSalt);
    options.hint = "Name";
    options.desired_width = 200.0f;
    options.font = ui::FontId{13.0f, "proportional"};
    ui::text_edit_singleline(ui, text, options);
  });
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
}
BENCHMARK(BM_BareEditorReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_SelectSearchTwoLetters", "BM_SelectNoSearchReference", 28);
  reporter.print_ratio("BM_TextField", "BM_BareEditorReference", 28);
  benchmark::Shutdown();
  return 0;
}
