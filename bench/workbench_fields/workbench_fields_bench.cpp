// Frame cost of the inspector's parameter list on an additive module of 64
// partials (903 parameters, only the visible rows drawn: label, precision,
// slider, exact field, unit, actions) against the same visible rows as
// plain labels, with allocations per frame; and one field's typed-text
// parse and display text against bare from_chars and to_chars; and the
// inspector on an oscillator, a comb, a function generator and a spectral
// morph with its saved choices and topology above the list, against the
// same module's list alone.
#include <benchmark/benchmark.h>

#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/workbench/graph/window.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/panels/inspector/module_choices.hpp"
#include "app/workbench/panels/inspector/module_topology.hpp"
#include "app/workbench/panels/parameter_list.hpp"
#include "app/workbench/panels/parameters.hpp"
#include "app/workbench/text/number_text.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;

// An additive module of 64 partials has 903 parameters.
constexpr std::uint8_t kPartials = 64;
// Written by hand beside kPartials: changing the partial count changes the catalogue size, and
// run_rows then refuses to measure until this matches. Half of it is also the row that run_rows
// scrolls to.
constexpr std::size_t kRows = 903;

sound::SoundEditSession bench_session() {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  // A refused patch throws with the formatted reason, so neither screen can exist without a usable
  // session.
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// The inspector's parameter list on the module, or the same visible rows
// as plain label cells, in the same area.
struct RowsScreen {
  ui::Context context;
  double time = 0.0;
  bool fields = true;
  sound::SoundEditSession session = bench_session();
  synth::NodeSpec node;
  workbench::ConnectionsInspectorState inspector;
  workbench::ColdNumberDrafts drafts;
  // Filled in both modes, so run_rows can check the row count whichever list is drawn; only the
  // plain list reads it while drawing.
  std::vector<const synth::ParameterDescriptor*> rows;

  explicit RowsScreen(bool as_fields) : fields(as_fields) {
    kit::install_kit_fonts(context);
    node.id = 1;
    node.kind = synth::NodeKind{synth::NodeKind::Additive{kPartials}};
    // The loop keeps the address of each descriptor for later frames, so the catalogue's storage
    // has to outlive the screen, not just this loop.
    for (const synth::ParameterDescriptor& descriptor :
         synth::parameter_catalog_for_node(node.kind)) {
      rows.push_back(&descriptor);
    }
  }
  void frame() {
    // The UI clock moves a fixed sixtieth of a second per frame, so anything that depends on time
    // sees the same steps however long a frame really takes.
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [this](ui::Context& c) {
      ui::central_panel(c, "bench-fields", [&] {
        ui::Ui root(c, ui::LayerId::background(), ui::Id::make("bench.fields"),
                    {{20, 20}, {620, 800}});
        // Created anew each frame and dropped at its end. Nothing here applies it to the session,
        // so edits do not pile up between frames.
        workbench::WorkbenchFrameEdits edits;
        const workbench::PanelContext panel{session};
        const workbench::ParameterRowInputs inputs{
            panel, drafts, workbench::workbench_catalogue_for(0), edits, 48000.0f, {}};
        // The return leaves only the panel's inner lambda; run_frame still finishes the frame, so
        // both modes pay for the same frame around the list.
        if (fields) {
          workbench::parameter_filter_list_show(root, inputs, inspector, node, 760.0f);
          return;
        }
        // The labels take the height of a parameter row rather than that of their own text, to
        // keep the number of rows that fit in the 760 high view comparable.
        const float row_height = workbench::parameter_row_height(root);
        // The callback receives a half-open range, first included and end excluded, and builds
        // cells for those rows alone. The string "parameters:1" has to equal the one run_rows
        // scrolls, or the plain list would stay at its top.
        ui::scroll_rows(
            root, "parameters:1", {600.0f, 760.0f}, row_height, rows.size(),
            [&](ui::Ui& list, std::size_t first, std::size_t end) {
              for (std::size_t i = first; i < end; ++i) {
                // The value is looked up and formatted every frame, so the reference already
                // includes that work and the ratio does not charge it to the fields alone.
                const synth::ParameterValue value = workbench::node_parameter_value(node, *rows[i]);
                workbench::fixed_width_label_cell(list, list.id().with(i), rows[i]->label.text(),
                                                  200.0f);
                // The extra "value" part gives this cell an id different from the label cell of
                // the same row, which uses the index alone.
                workbench::fixed_width_label_cell(
                    list, list.id().with(i).with("value"),
                    workbench::format_shortest_f32(static_cast<float>(value.widened())), 90.0f);
              }
            });
      });
    });
  }
};

// Works in a strict order: build the screen, check the catalogue, scroll, settle, time, then count
// allocations. Both benchmarks go through it, so they differ only in the fields flag.
void run_rows(benchmark::State& state, bool fields) {
  RowsScreen screen(fields);
  // Checked before any frame is drawn. On a mismatch the benchmark reports an error and returns,
  // so no time is recorded for a list of another length.
  if (screen.rows.size() != kRows) {
    state.SkipWithError("the additive module's catalogue changed size");
    return;
  }
  // Halfway down the list, where no row is a first or a last.
  ui::scroll_to_row(screen.context, "parameters:1", kRows / 2);
  // Untimed frames let the scroll request and first-use allocations settle, so the loop below
  // measures a steady list.
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
  // Created after the timed loop, so the counted frames add nothing to the measured time and the
  // setup and warm-up allocations are not counted.
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  // The total is turned into a double before dividing, which keeps fractions: 40 allocations over
  // 16 frames give 2.5.
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}

void BM_ExactFieldRows(benchmark::State& state) { run_rows(state, true); }
BENCHMARK(BM_ExactFieldRows)->Unit(benchmark::kMicrosecond);

void BM_LabelRowsReference(benchmark::State& state) { run_rows(state, false); }
BENCHMARK(BM_LabelRowsReference)->Unit(benchmark::kMicrosecond);

// The inspector on one module: with its choices and topology, or the list
// alone, in the same area.
struct InspectorScreen {
  ui::Context context;
  double time = 0.0;
  bool sections = true;
  // Has to stay declared before assets, whose initialiser reads session.current. Members are
  // initialised in declaration order, so swapping the two would read a session that does not exist
  // yet.
  sound::SoundEditSession session = bench_session();
  // The banks the topology's asset choices offer.
  synth::Patch assets = sound::program_patch(*session.current.patch());
  synth::NodeSpec node;
  workbench::ConnectionsInspectorState inspector;
  workbench::ColdNumberDrafts drafts;

  InspectorScreen(synth::NodeKind kind, bool with_sections) : sections(with_sections) {
    kit::install_kit_fonts(context);
    node.id = 1;
    node.kind = std::move(kind);
  }
  void frame() {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [this](ui::Context& c) {
      ui::central_panel(c, "bench-inspector", [&] {
        ui::Ui root(c, ui::LayerId::background(), ui::Id::make("bench.inspector"),
                    {{20, 20}, {380, 800}});
        workbench::WorkbenchFrameEdits edits;
        const workbench::PanelContext panel{session};
        // Held in a named variable because the rows, the choices and the topology section all take
        // the same catalogue within a frame.
        const kit::Catalogue catalogue = workbench::workbench_catalogue_for(0);
        const workbench::ParameterRowInputs inputs{panel, drafts, catalogue, edits, 48000.0f, {}};
        // Read before any section is drawn, as the zero point for measuring how much height the
        // sections take.
        const float top = root.max_rect().min.y;
        if (sections) {
          // The returned edit is only kept from being optimised away, not applied to node, as is
          // the topology result below. Each frame therefore starts from the same module.
          auto edit = workbench::draw_module_specific_controls(root, catalogue, node, edits);
          benchmark::DoNotOptimize(edit);
          const workbench::TopologyInputs topology{catalogue, drafts, 0, edits, &assets};
          auto changed = workbench::draw_module_topology_section(root, topology, node);
          benchmark::DoNotOptimize(changed);
        }
        // The list gets what the sections leave of the 760 units, so both modes fill the same
        // total height. If the sections end 210 below top, the list gets 550 and shows fewer rows
        // than the list alone.
        const float used = root.min_rect().max.y - top;
        workbench::parameter_filter_list_show(root, inputs, inspector, node, 760.0f - used);
      });
    });
  }
};

// Follows the same settle, time and count steps as run_rows, but without scrolling, so the list is
// measured from its first row.
void run_inspector(benchmark::State& state, synth::NodeKind kind, bool sections) {
  InspectorScreen screen(std::move(kind), sections);
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}

// The benchmarks below pick entries by position. Reordering this array would still compile, but
// each name would then report another module's cost.
const synth::NodeKind kInspected[] = {
    synth::NodeKind{synth::NodeKind::Oscillator{}},
    synth::NodeKind{synth::NodeKind::CombResonator{40, {}}},
    synth::NodeKind{synth::NodeKind::FunctionGenerator{8, {}}},
    synth::NodeKind{synth::NodeKind::SpectralMorph{16, 0, {}}},
};

// Each module has an Inspector and a List benchmark, equal but for the sections flag. The endings
// of their names have to match the strings that main joins together.
void BM_InspectorOscillator(benchmark::State& s) { run_inspector(s, kInspected[0], true); }
void BM_ListOscillator(benchmark::State& s) { run_inspector(s, kInspected[0], false); }
void BM_InspectorComb(benchmark::State& s) { run_inspector(s, kInspected[1], true); }
void BM_ListComb(benchmark::State& s) { run_inspector(s, kInspected[1], false); }
void BM_InspectorFunction(benchmark::State& s) { run_inspector(s, kInspected[2], true); }
void BM_ListFunction(benchmark::State& s) { run_inspector(s, kInspected[2], false); }
void BM_InspectorSpectral(benchmark::State& s) { run_inspector(s, kInspected[3], true); }
void BM_ListSpectral(benchmark::State& s) { run_inspector(s, kInspected[3], false); }
BENCHMARK(BM_InspectorOscillator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListOscillator)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InspectorComb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListComb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InspectorFunction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListFunction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InspectorSpectral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListSpectral)->Unit(benchmark::kMicrosecond);

void BM_FieldParseAndDisplay(benchmark::State& state) {
  // Built once outside the loop, so only parsing and formatting are timed. The typed -321.5 lies
  // inside the -1000 to 1000 range.
  const workbench::ColdNumberSpec spec =
      workbench::cold_parameter_spec("p", {}, true, -1000.0, 1000.0, false);
  for (auto _ : state) {
    auto parsed = workbench::parse_cold_number_text(" -321.5 ", spec);
    benchmark::DoNotOptimize(parsed);
    // A failed parse would fall back to 0.0 and still be formatted, so the benchmark itself does
    // not reveal that the text was rejected.
    std::string text = workbench::cold_number_display_text(spec.display, parsed.value_or(0.0));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FieldParseAndDisplay);

void BM_BareCharsReference(benchmark::State& state) {
  // Has no surrounding spaces, unlike the field's text, because std::from_chars does not skip
  // leading whitespace: with a space in front it would fail and leave value at 0.
  const std::string typed = "-321.5";
  char buffer[32];
  for (auto _ : state) {
    float value = 0.0f;
    std::from_chars(typed.data(), typed.data() + typed.size(), value);
    benchmark::DoNotOptimize(value);
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    // std::to_chars writes no terminating null, so the string is built from the start and end
    // pointers.
    std::string text(buffer, end);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BareCharsReference);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Passed to the run so that it holds the measured times; the ratios can therefore only be
  // printed after RunSpecifiedBenchmarks returns.
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_ExactFieldRows", "BM_LabelRowsReference", 28);
  reporter.print_ratio("BM_FieldParseAndDisplay", "BM_BareCharsReference", 28);
  // Joins each ending to both prefixes, so "Comb" compares BM_InspectorComb with BM_ListComb. A
  // new module needs its ending here and both benchmarks registered.
  for (const char* kind : {"Oscillator", "Comb", "Function", "Spectral"}) {
    reporter.print_ratio(std::string("BM_Inspector") + kind, std::string("BM_List") + kind, 28);
  }
  benchmark::Shutdown();
  return 0;
}
