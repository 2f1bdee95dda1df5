// Headless frame cost of the kit's menus: a bar of seven headings with one
// open menu of 40 rows and an open submenu of 20 rows, against the same
// texts drawn as plain toolkit labels; allocations per menu frame; and the
// ordered-input hook per event with one barrier against none.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "kit/ui/input_sequence/input_sequence.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;
using kit::MenuBodyContext;

constexpr int kHeadings = 7;
constexpr int kRows = 40;
constexpr int kSubmenuRows = 20;
// Counted from zero, so the sixth row becomes the submenu button and "Menu row 6" is not shown in
// the menu.
constexpr int kSubmenuAt = 5;
constexpr int kEvents = 64;

std::vector<std::string> numbered(const char* prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i + 1));
  return out;
}

// This list and the two below are made once, on first use, so timed frames only read the strings.
const std::vector<std::string>& headings() {
  static const auto names = numbered("Heading ", kHeadings);
  return names;
}
const std::vector<std::string>& rows() {
  static const auto names = numbered("Menu row ", kRows);
  return names;
}
const std::vector<std::string>& submenu_rows() {
  static const auto names = numbered("Submenu row ", kSubmenuRows);
  return names;
}

struct MenuScreen {
  ui::Context context;
  double time = 0.0;
  // Empty until the open menu's body has run once. It then holds the centre of the submenu's row,
  // and frame sends the pointer there.
  std::optional<ui::Vec2> submenu_button;
  ui::Id first_heading;

  // The order matters: the first frame records the id of the first heading, and the popup can only
  // be opened with that id. The frames after it run the menu body, which records where the
  // submenu's row lies, and later frames carry the pointer to it. All of this happens before
  // BM_MenuFrame starts timing.
  MenuScreen() {
    kit::install_kit_fonts(context);
    frame();
    ui::open_menu_popup(context, kit::kit_menu_heading_popup_id(first_heading));
    for (int i = 0; i < 4; ++i) frame();
    // The pointer rests on the submenu's row, which keeps it open.
    for (int i = 0; i < 4; ++i) frame();
  }

  void body(ui::Context& c) {
    kit::install_kit_theme(c, kit::kit_dark_theme());
    ui::top_panel(c, "bench-bar", 34.0f, [&] {
      ui::Ui root(c, ui::LayerId{ui::Order::Middle, ui::Id::make("bench.bar")},
                  ui::Id::make("bench.root"), {{0, 0}, {1280, 34}});
      ui::menu_bar(root, [&](ui::Ui& bar) {
        kit::kit_menu_bar_show(bar, {}, [&](ui::Ui& h) {
          for (int i = 0; i < kHeadings; ++i) {
            const ui::Response heading = kit::kit_menu_button_show(
                h, headings()[i], [&](ui::Ui& menu, const MenuBodyContext&) {
                  for (int r = 0; r < kRows; ++r) {
                    if (r == kSubmenuAt) {
                      const ui::Response sub = kit::kit_menu_button_show(
                          menu, "Submenu", [&](ui::Ui& inner, const MenuBodyContext&) {
                            for (const std::string& row : submenu_rows()) {
                              kit::kit_menu_item_paint(kit::kit_menu_row_new(row), inner);
                            }
                          });
                      // Stored again whenever the menu is drawn, so the pointer follows the row if
                      // the layout moves. The value takes effect in the next frame, because this
                      // frame's events were already handed over.
                      submenu_button = sub.rect.center();
                    } else {
                      kit::kit_menu_item_paint(kit::kit_menu_row_new(rows()[r]), menu);
                    }
                  }
                });
            // Only the first heading's id is kept, as that is the one menu the constructor opens.
            if (i == 0) first_heading = heading.id;
          }
        });
      });
    });
  }

  void frame() {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    if (submenu_button) input.events.push_back(input::PointerMoved{*submenu_button});
    context.run_frame(std::move(input), [this](ui::Context& c) { body(c); });
  }
};

// Draws 7 + 40 + 20 = 67 texts. The open menu shows as many: 7 headings, 39 rows, the submenu
// button and 20 submenu rows. No theme is installed here, so that cost counts on the menu's side
// of the ratio.
struct LabelScreen {
  ui::Context context;
  double time = 0.0;
  LabelScreen() { kit::install_kit_fonts(context); }
  void frame() {
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [](ui::Context& c) {
      ui::central_panel(c, "labels", [&] {
        for (const std::string& text : headings()) ui::label(c, text);
        for (const std::string& text : rows()) ui::label(c, text);
        for (const std::string& text : submenu_rows()) ui::label(c, text);
      });
    });
  }
};

void BM_MenuFrame(benchmark::State& state) {
  MenuScreen screen;
  for (auto _ : state) screen.frame();
  // Starts after the timed loop, when the menu and submenu have long been open, so the mean over
  // 16 frames describes steady redrawing.
  bench::AllocationCounter counter;
  constexpr int kCounted = 16;
  for (int i = 0; i < kCounted; ++i) screen.frame();
  state.counters["allocs_per_frame"] = static_cast<double>(counter.finish().allocations) / kCounted;
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLabelsReference(benchmark::State& state) {
  LabelScreen screen;
  for (int i = 0; i < 4; ++i) screen.frame();
  for (auto _ : state) screen.frame();
}
BENCHMARK(BM_PlainLabelsReference)->Unit(benchmark::kMicrosecond);

// Every fourth event is a key and the others are pointer moves with differing x, which makes 16
// keys and 48 moves. The key's third value alternates: true at i = 3 and 11, false at 7 and 15.
// The burst has no pointer button event.
std::vector<ui::InputEvent> event_burst() {
  std::vector<ui::InputEvent> events(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    if (i % 4 == 3) {
      events[i].emplace<input::KeyEvent>(
          input::KeyEvent{input::keys::kA, 4, i % 8 == 3, false, {}});
    } else {
      events[i].emplace<input::PointerMoved>(input::PointerMoved{{static_cast<float>(i), 10.0f}});
    }
  }
  return events;
}

// One sequence and one queue serve all iterations, so whatever they keep between frames carries
// over, as it would in a running program. The two callers differ only in the barriers they pass.
void order_events(benchmark::State& state, const std::vector<kit::InputBarrier>& barriers) {
  kit::InputSequence sequence;
  sequence.set_barriers(barriers);
  kit::ViewportInputQueue queue;
  const std::vector<ui::InputEvent> burst = event_burst();
  ui::FrameInput raw;
  // Room for the whole burst is taken ahead of the loop, so the first copy into raw needs no
  // allocation.
  raw.events.reserve(kEvents);
  for (auto _ : state) {
    state.PauseTiming();
    // order_frame works on raw in place, so each iteration starts again from the untouched burst.
    // The copy is made while timing is paused.
    raw.events = burst;
    state.ResumeTiming();
    sequence.order_frame(queue, raw);
    benchmark::DoNotOptimize(raw.events.data());
  }
  // Counts events rather than frames, so the reported rate is events per second.
  state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_OrderedInputOneBarrier(benchmark::State& state) {
  order_events(state, kit::primary_press_barriers());
}
BENCHMARK(BM_OrderedInputOneBarrier);

void BM_OrderedInputNoBarrierReference(benchmark::State& state) { order_events(state, {}); }
BENCHMARK(BM_OrderedInputNoBarrierReference);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios are printed after the run, because the reporter receives the times during it.
  reporter.print_ratio("BM_MenuFrame", "BM_PlainLabelsReference", 34);
  reporter.print_ratio("BM_OrderedInputOneBarrier", "BM_OrderedInputNoBarrierReference", 34);
  benchmark::Shutdown();
  return 0;
}
