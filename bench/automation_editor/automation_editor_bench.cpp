// Frame cost of the Automation window: a lane of 5000 and of 65536 points
// (the model's limit) with its plot, list and fields, and the Tempo tab
// with 4096 points, each against a frame of the same context with only
// the central panel, with the vertices and allocations each frame makes; a
// 120-frame vertex drag on the 65536-point lane against 120 frames without
// input; and the preview's rebuild after one row changed against
// std::from_chars over the same texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/views/automation/automation_editor.hpp"
#include "app/views/automation/automation_window.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_target_values.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;

// Has to exceed the last point's frame. Points are 15 frames apart, so 65,536 of them end at frame
// 983,025.
constexpr std::uint64_t kTakeFrames = 1000000;

// The warm modular patch on one track over an empty take; one lane of its
// first module's first parameter with `points` points, or none.
struct Document {
  // The view of an editor screen keeps plain pointers to these members, so the document lives on
  // the heap, where its address stays put, and must outlive the view.
  synth::IndexedTimeline timeline;
  synth::AutomatedPerformance automation;
  synth::TempoAutomation tempo;
};

// Either count may be zero: no points means no lane at all, and no tempo points leaves the tempo
// map empty. The scene and the take are the same in every case, so the benchmarks differ only in
// their automation.
std::unique_ptr<Document> document_of(std::size_t points, std::size_t tempo_points) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::SceneTimeline timeline;
  timeline.sources.push_back(synth::make_scene_source(
      synth::ModularSceneSource(patch, synth::compile_patch(patch).value()), 0, 1.0f,
      std::nullopt));
  auto scene = std::make_shared<const synth::ColdScene>(
      synth::encode_scene_document(48000, timeline, {}).value());
  auto take = synth::validate_recorded_take({0, kTakeFrames, 0, 0, 48000, 0, true}, {}).value();
  const synth::PerformanceProject project =
      synth::assemble_validated_performance_project(std::move(scene), std::move(take), std::nullopt)
          .value();
  auto document = std::make_unique<Document>();
  document->timeline = synth::index_automation_timeline(project);
  std::vector<synth::AutomationLane> lanes;
  if (points > 0) {
    synth::AutomationLane lane;
    lane.address = {0, 0, app::first_patch_target(patch)};
    // Translates between a position from 0 to 1 and the parameter's own value, so the points can
    // be laid out by height whatever range the parameter has.
    const auto mapping = app::lane_mapping(document->timeline, lane.address, false, 48000);
    for (std::size_t i = 0; i < points; ++i) {
      // A sawtooth of seven steps from 0.5 to about 0.843, which keeps neighbouring points at
      // different heights and off both edges. Point 1024, the one run_drag grabs, has 1024 % 7 = 2
      // and so sits at about 0.614, at frame 15,360.
      const double unit = 0.5 + 0.4 * ((i % 7) / 7.0);
      lane.points.push_back(
          {i * 15, app::lane_value_from_unit(*mapping, unit),
           i + 1 == points ? synth::AutomationCurve::Step : synth::AutomationCurve::Linear});
    }
    lanes.push_back(std::move(lane));
  }
  document->automation =
      synth::open_project_automation_performance(project, std::move(lanes), 64).value();
  for (std::size_t i = 0; i < tempo_points; ++i) {
    // One point on each beat, with tempos climbing from 100 to 139 BPM and starting over every 40
    // beats.
    document->tempo.points.push_back(
        {static_cast<double>(i), 100.0 + static_cast<double>(i % 40), rhythm::TempoCurve::Linear});
  }
  return document;
}

// Everything that lasts from one frame to the next: the UI context, the clock, the data shown and
// the editor's own state. A benchmark builds one screen and calls frame repeatedly; widget and
// count_vertices then read what the latest frame left in the context.
struct EditorScreen {
  ui::Context context;
  double time = 0.0;
  std::unique_ptr<Document> document;
  app::AutomationView view;
  app::AutomationEditorState editor;
  bool window = true;
  std::size_t shapes = 0;
  // Kept between calls so that its storage can be used again.
  std::vector<ui::ClippedPrimitive> primitives;

  // Sets up the view once. It points into the document this screen owns, and its identity and
  // revision stay at 1, so frames see the same unchanged performance throughout.
  EditorScreen(std::size_t points, std::size_t tempo_points, bool open)
      : document(document_of(points, tempo_points)), window(open) {
    kit::install_kit_fonts(context);
    view.identity = 1;
    view.revision = 1;
    view.sample_rate = 48000;
    view.timeline = &document->timeline;
    view.automation = &document->automation;
    // Without tempo points the view's tempo is left as it was constructed and the editor stays on
    // its initial tab; with them the Tempo tab is selected.
    if (tempo_points > 0) {
      view.tempo = &document->tempo;
      editor.tab = 1;
    }
    editor.open = true;
  }

  // Runs one frame at a simulated 60 Hz. The clock moves by a fixed step rather than by real time,
  // so the UI sees the same timing however long a frame takes to compute.
  void frame(std::vector<ui::InputEvent> events = {}) {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    input.screen_rect = {{0.0f, 0.0f}, {1440.0f, 900.0f}};
    input.events = std::move(events);
    context.run_frame(std::move(input), [this](ui::Context& c) {
      ui::central_panel(c, "bench-workspace", [&] {});
      // With the window off only the central panel remains, which is the reference frame the
      // ratios divide by.
      if (window) {
        app::FrameOutput output;
        app::AutomationFrame frame{kit::Language::English, output};
        app::draw_automation_window_frame(c, view, editor, frame);
        // The window reports its named widgets in its own output. Copying them into the context is
        // what lets widget find the plot and the vertices by name.
        for (const ui::NamedWidgetRecord& record : output.named_widgets) {
          c.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
        }
      }
      shapes = 0;
      for (const auto& layer : c.graphics().in_order()) shapes += layer.second->size();
    });
  }

  // Fetches the primitives of the latest frame and adds up their mesh vertices. It is called
  // outside the timed loop, so this work is not part of the frame cost.
  std::size_t count_vertices() {
    context.frame_primitives(primitives);
    std::size_t count = 0;
    for (const ui::ClippedPrimitive& primitive : primitives)
      count += primitive.mesh.vertices.size();
    return count;
  }

  // Gives the rectangle of the first widget recorded under the name, or nothing when no such
  // widget was recorded, so at least one frame must have run before.
  std::optional<ui::Rect> widget(std::string_view name) const {
    for (const ui::NamedWidgetRecord& record : context.named_widgets()) {
      if (record.name == name) return record.rect;
    }
    return std::nullopt;
  }
};

void run_frames(benchmark::State& state, std::size_t points, std::size_t tempo_points, bool open,
                const char* shown) {
  EditorScreen screen(points, tempo_points, open);
  // The first frames run untimed, so first-time set-up and layout do not weigh on the measurement.
  // They also supply the widget records that the check below reads.
  for (int i = 0; i < 4; ++i) screen.frame();
  // Guards against timing a window that drew nothing. A null name skips the check, as the tempo
  // and empty workspace benchmarks do.
  if (shown != nullptr && !screen.widget(shown)) {
    state.SkipWithError("the window did not draw its plot");
    return;
  }
  for (auto _ : state) screen.frame();
  state.counters["vertices"] = static_cast<double>(screen.count_vertices());
  // Created after the timed loop and after the vertex count, so only the 16 frames below are
  // counted. Their total is averaged as a double: 40 allocations would show as 2.5 per frame.
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}

void BM_AutomationLane5000(benchmark::State& state) {
  run_frames(state, 5000, 0, true, "automation-plot");
}
BENCHMARK(BM_AutomationLane5000)->Unit(benchmark::kMicrosecond);
void BM_AutomationLane65536(benchmark::State& state) {
  run_frames(state, 65536, 0, true, "automation-plot");
}
BENCHMARK(BM_AutomationLane65536)->Unit(benchmark::kMicrosecond);
void BM_AutomationTempo4096(benchmark::State& state) { run_frames(state, 0, 4096, true, nullptr); }
BENCHMARK(BM_AutomationTempo4096)->Unit(benchmark::kMicrosecond);
void BM_EmptyWorkspaceReference(benchmark::State& state) {
  run_frames(state, 0, 0, false, nullptr);
}
BENCHMARK(BM_EmptyWorkspaceReference)->Unit(benchmark::kMicrosecond);

// 120 frames of a vertex held and moved on the 65536-point lane, then the
// release that writes its row; against 120 frames without input.
void run_drag(benchmark::State& state, bool drag) {
  // Both variants use the same lane and open window, so the ratio between them shows the cost of
  // the input and of what it changes.
  EditorScreen screen(65536, 0, true);
  for (int i = 0; i < 4; ++i) screen.frame();
  // Looked up once and used for every gesture, which works only while each gesture ends with the
  // point back in its saved place.
  const std::optional<ui::Rect> vertex = screen.widget("automation-point:1024");
  if (!vertex) {
    state.SkipWithError("the lane shows no vertex 1024");
    return;
  }
  std::int64_t written = 0;
  for (auto _ : state) {
    const ui::Vec2 start = vertex->center();
    if (drag) {
      // Press, release and the two frames that follow the release are timed as well, so a drag
      // pass runs 124 frames against 120 in the idle pass.
      screen.frame({input::PointerMoved{start},
                    input::PointerButtonEvent{start, ui::PointerButton::Primary, true, {}}});
    }
    for (int i = 0; i < 120; ++i) {
      if (drag) {
        // The pointer moves up one pixel per frame to 39 above the start, then jumps back and
        // begins again, three times in 120 frames.
        screen.frame({input::PointerMoved{{start.x, start.y - static_cast<float>(i % 40)}}});
      } else {
        screen.frame();
      }
    }
    if (drag) {
      const ui::Vec2 end{start.x, start.y - 20.0f};
      screen.frame({input::PointerMoved{end},
                    input::PointerButtonEvent{end, ui::PointerButton::Primary, false, {}}});
      screen.frame();
      // The release wrote the dragged point's row into the draft.
      if (screen.editor.dirty) ++written;
      // The next gesture starts from the saved point again.
      screen.editor.dirty = false;
      // Dropping the draft and its binding makes the editor take the lane from the performance
      // again in the next frame. Otherwise the vertex would stay 20 pixels higher, and the next
      // press would aim at its old place.
      screen.editor.bound = false;
      screen.editor.lane.reset();
      screen.frame();
    }
  }
  // Each gesture must leave the draft dirty exactly once; a press that missed the vertex would
  // otherwise pass for a cheap drag.
  if (drag && written != static_cast<std::int64_t>(state.iterations())) {
    state.SkipWithError("the drag did not write its point once per gesture");
  }
}

void BM_AutomationVertexDrag120(benchmark::State& state) { run_drag(state, true); }
BENCHMARK(BM_AutomationVertexDrag120)->Unit(benchmark::kMillisecond);
void BM_AutomationIdle120Reference(benchmark::State& state) { run_drag(state, false); }
BENCHMARK(BM_AutomationIdle120Reference)->Unit(benchmark::kMillisecond);

// One row changed, then the preview of the 65536-point lane rebuilt, against
// reading the same texts with std::from_chars.
void BM_AutomationPreviewRebuild(benchmark::State& state) {
  auto document = document_of(65536, 0);
  app::AutomationEditorState editor;
  app::AutomationView view;
  view.identity = 1;
  view.timeline = &document->timeline;
  view.automation = &document->automation;
  // Fills the editor's lane with text rows without drawing a window, so what is timed below is the
  // model's work alone. The reference benchmark prepares its rows in the same way.
  app::adopt_performance(editor, view);
  app::LaneDraft& lane = *editor.lane;
  std::size_t kept = 0;
  for (auto _ : state) {
    // The neighbour's text is a valid value, so the preview stays acceptable. The two rows start
    // out different: 100 % 7 = 2 and 101 % 7 = 3, or heights of about 0.614 and 0.671.
    lane.rows[100].value_text = lane.rows[101].value_text;
    app::mark_lane_rows_changed(lane);
    // Counts the previews that were built, so a refused one shows up in the check after the loop
    // instead of passing as a fast rebuild.
    kept += app::lane_preview(lane) ? 1 : 0;
  }
  if (kept != static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("the preview was refused");
  }
}
BENCHMARK(BM_AutomationPreviewRebuild)->Unit(benchmark::kMicrosecond);

void BM_FromCharsReference(benchmark::State& state) {
  auto document = document_of(65536, 0);
  app::AutomationEditorState editor;
  app::AutomationView view;
  view.identity = 1;
  view.timeline = &document->timeline;
  view.automation = &document->automation;
  app::adopt_performance(editor, view);
  const std::vector<app::PointRow>& rows = editor.lane->rows;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (const app::PointRow& row : rows) {
      // Reset for each row, because std::from_chars leaves its target untouched when nothing can
      // be parsed.
      std::uint64_t frame = 0;
      float value = 0.0f;
      std::from_chars(row.frame_text.data(), row.frame_text.data() + row.frame_text.size(), frame);
      std::from_chars(row.value_text.data(), row.value_text.data() + row.value_text.size(), value);
      // Both parsed numbers feed the sum, so neither conversion can be dropped as unused. The
      // first row is at frame 0, but the later frames make the sum nonzero.
      sum += frame + (value > 0.0f ? 1 : 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  if (sum == 0) state.SkipWithError("nothing was read");
}
BENCHMARK(BM_FromCharsReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The three window benchmarks share one reference, while the drag and the preview each have
  // their own.
  for (const char* name :
       {"BM_AutomationLane5000", "BM_AutomationLane65536", "BM_AutomationTempo4096"}) {
    reporter.print_ratio(name, "BM_EmptyWorkspaceReference");
  }
  reporter.print_ratio("BM_AutomationVertexDrag120", "BM_AutomationIdle120Reference");
  reporter.print_ratio("BM_AutomationPreviewRebuild", "BM_FromCharsReference");
  benchmark::Shutdown();
  return 0;
}
