// Frame cost of exact parameter fields: a scrolled list of 903 parameter
// rows (only the visible ones drawn) as exact fields against the same rows
// as plain labels, with allocations per frame; and one field's typed-text
// parse and display text against bare from_chars and to_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/number_text.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;

constexpr std::size_t kRows = 903;
constexpr float kRowHeight = 24.0f;

struct RowsScreen {
  ui::Context context;
  double time = 0.0;
  bool fields = true;
  workbench::ColdNumberDrafts drafts;
  synth::ParameterDescriptor descriptor;
  std::vector<float> values = std::vector<float>(kRows, 0.25f);
  std::vector<std::string> names;

  explicit RowsScreen(bool as_fields) : fields(as_fields) {
    kit::install_kit_fonts(context);
    descriptor.minimum = -1000.0f;
    descriptor.maximum = 1000.0f;
    for (std::size_t i = 0; i < kRows; ++i) names.push_back("parameter:1:p" + std::to_string(i));
  }
  void frame() {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [this](ui::Context& c) {
      ui::central_panel(c, "bench-fields", [&] {
        ui::Ui root(c, ui::LayerId::background(), ui::Id::make("bench.fields"),
                    {{20, 20}, {620, 800}});
        ui::scroll_rows(root, "module-parameters-viewport", {600.0f, 760.0f}, kRowHeight, kRows,
                        [&](ui::Ui& rows, std::size_t first, std::size_t end) {
                          for (std::size_t i = first; i < end; ++i) {
                            if (!fields) {
                              workbench::fixed_width_label_cell(
                                  rows, rows.id().with(i),
                                  workbench::format_shortest_f32(values[i]), 90.0f);
                              continue;
                            }
                            workbench::ExactParameterRequest request;
                            request.current = synth::ParameterValue::binary32(values[i]);
                            request.descriptor = &descriptor;
                            request.name = names[i];
                            request.key = {1, i};
                            workbench::edit_exact_parameter_value(rows, drafts, 1, request);
                          }
                        });
      });
    });
  }
};

void run_rows(benchmark::State& state, bool fields) {
  RowsScreen screen(fields);
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}

void BM_ExactFieldRows(benchmark::State& state) { run_rows(state, true); }
BENCHMARK(BM_ExactFieldRows)->Unit(benchmark::kMicrosecond);

void BM_LabelRowsReference(benchmark::State& state) { run_rows(state, false); }
BENCHMARK(BM_LabelRowsReference)->Unit(benchmark::kMicrosecond);

void BM_FieldParseAndDisplay(benchmark::State& state) {
  const workbench::ColdNumberSpec spec =
      workbench::cold_parameter_spec("p", {}, true, -1000.0, 1000.0, false);
  for (auto _ : state) {
    auto parsed = workbench::parse_cold_number_text(" -321.5 ", spec);
    benchmark::DoNotOptimize(parsed);
    std::string text = workbench::cold_number_display_text(spec.display, parsed.value_or(0.0));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FieldParseAndDisplay);

void BM_BareCharsReference(benchmark::State& state) {
  const std::string typed = "-321.5";
  char buffer[32];
  for (auto _ : state) {
    float value = 0.0f;
    std::from_chars(typed.data(), typed.data() + typed.size(), value);
    benchmark::DoNotOptimize(value);
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BareCharsReference);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_ExactFieldRows", "BM_LabelRowsReference", 28);
  reporter.print_ratio("BM_FieldParseAndDisplay", "BM_BareCharsReference", 28);
  benchmark::Shutdown();
  return 0;
}
