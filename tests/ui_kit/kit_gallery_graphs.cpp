/*
 * Paints three bands at fixed places on one full-screen Ui: a hand-laid node graph, a routing
 * graph and a piano. show_graphs_page fills the background first and then calls the bands in turn,
 * passing the theme to the two that paint with it directly. The node graph and the piano are built
 * from constants on each frame. The routing graph alone reads and writes the page state, through
 * the selected effect, so a selection lasts from one frame to the next.
 */
#include "kit_gallery_graphs.hpp"

#include <string>
#include <vector>

#include "app/workbench/keyboard/piano_keyboard.hpp"
#include "kit/data/node_graph/node_graph.hpp"
#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit::gallery {
namespace {

using ui::Rect;
using ui::Stroke;
using ui::Ui;

// A box at a fixed place in screen points, with a full label and a shorter one to use when the
// full one doesn't fit the header.
struct GalleryNode {
  Rect rect;
  const char* label;
  const char* short_label;
};

void node_graph_band(Ui& ui, const KitTheme& theme) {
  ui::Painter painter = ui.painter();
  const DataKitPalette palette = data_kit_palette_from_ctx(ui.ctx());
  const Rect band{{20, 20}, {620, 380}};
  painter.rect_filled(band, ui::CornerRadius::same(6), palette.background);
  // The same metrics go into the port dots and the cable ends below. Were they to differ, the
  // cables would miss their dots.
  const NodePortMetrics ports{18.0f, 26.0f, 10.0f};
  const GalleryNode nodes[] = {
      {{{50, 60}, {190, 160}}, "Oscillator", "Osc"},
      {{{50, 220}, {110, 290}}, "Noise generator", "Noise"},
      {{{300, 120}, {440, 240}}, "Low-pass filter", "LPF"},
      {{{480, 270}, {600, 350}}, "Amplifier", "Amp"},
  };
  for (std::size_t i = 0; i < std::size(nodes); ++i) {
    const GalleryNode& n = nodes[i];
    // The flag is true for index 2, the filter, alone, so one box shows the other look.
    node_graph_paint_node_box(painter, n.rect, 1.0f, i == 2, palette);
    node_graph_paint_header_rule(painter, {n.rect.min, {n.rect.max.x, n.rect.min.y + 22}},
                                 palette.text);
    // The fitting can return nothing, in which case the header stays without text.
    if (auto label =
            node_graph_fit_label(ui.ctx(), n.label, n.short_label,
                                 {n.rect.min, {n.rect.max.x, n.rect.min.y + 22}}, palette.label)) {
      // The header is 22 points high, so its middle is 11 below the top. For the oscillator, from
      // x 50 to 190, a label 60 wide and 12 high starts at x (50 + 190 - 60) / 2 = 90 and y 60 +
      // 11 - 6 = 65.
      const Vec2 size = label->galley->size;
      painter.galley(
          {(n.rect.min.x + n.rect.max.x - size.x) / 2.0f, n.rect.min.y + 11 - size.y / 2},
          label->galley);
    }
    for (std::uint32_t p = 0; p < 2; ++p) {
      for (const PortSide side : {PortSide::Input, PortSide::Output}) {
        const Rect port = node_graph_port_rect(n.rect, ports, p, side, 1.0f);
        node_graph_paint_port_dot(painter, port.center(), 4.0f, theme.accent, palette.border);
      }
    }
  }
  // Both helpers index the nodes array directly: node must be 0 to 3, and p 0 or 1 to land on a
  // painted dot.
  const auto out_port = [&](std::size_t node, std::uint32_t p) {
    return node_graph_port_rect(nodes[node].rect, ports, p, PortSide::Output, 1.0f).center();
  };
  const auto in_port = [&](std::size_t node, std::uint32_t p) {
    return node_graph_port_rect(nodes[node].rect, ports, p, PortSide::Input, 1.0f).center();
  };
  node_graph_paint_polyline(painter, node_graph_cable_curve(out_port(0, 0), in_port(2, 0)),
                            Stroke{2.0f, theme.accent});
  node_graph_paint_dashed_path(painter, node_graph_cable_curve(out_port(1, 0), in_port(2, 1)),
                               Stroke{2.0f, palette.text_weak}, false);
  // A routed cable around the filter, and a cable being dragged.
  const Vec2 from = out_port(2, 0);
  const Vec2 to = in_port(3, 1);
  // The vertical stretch at x 460 runs midway through the gap between the filter's right edge at
  // 440 and the amplifier's left edge at 480. Moving either box means moving this number too.
  const std::vector<Vec2> corners{from, {460, from.y}, {460, to.y}, to};
  node_graph_paint_polyline(painter, node_graph_route_points(corners, to),
                            Stroke{2.0f, theme.success});
  // The loose end is given twice, as the end of the curve and as a point of its own; the two must
  // agree.
  node_graph_paint_cable(painter, node_graph_cable_curve(out_port(0, 1), {330, 320}), {330, 320});
}

void routing_graph_band(Ui& ui, GraphsPageState& state) {
  // Static because params takes a pointer to it, and the graph never changes. Node 0 feeds 2 and
  // 3, both go into 5, and 5 goes into 6. The ids have gaps, so they can't serve as indexes; the
  // last number of each node is its kind.
  static const RoutingGraph graph{
      {{0, {}, 0}, {2, {0}, 1}, {3, {0}, 2}, {5, {2, 3}, 3}, {6, {5}, 4}}, 6};
  RoutingGraphParams params;
  params.graph = &graph;
  params.id_source = "fixed-custom-effects";
  params.height = 150.0f;
  params.selected = state.selected_effect;
  params.hooks.display_name = [](const RoutingGraphNode& n) {
    static const char* const kNames[] = {"Synth input", "Delay", "Chorus", "Mixer", "Reverb"};
    // The kind is the index, without a range check, so a new kind needs a name here. Node 5 has
    // kind 3 and shows as "Mixer".
    return std::string(kNames[n.kind]);
  };
  params.hooks.is_terminal = [](const RoutingGraphNode& n) { return n.id == 0; };
  ui.scope(ui::Id::make("routing-band"), {{660, 20}, {1260, 180}}, [&](Ui& inner) {
    const RoutingGraphResponse response = routing_graph_show(inner, params);
    // A frame without an activation leaves the optional empty, and the test keeps the earlier
    // selection from being cleared.
    if (response.activated) state.selected_effect = response.activated;
  });
}

void piano_band(Ui& ui, const KitTheme& theme) {
  std::array<std::uint8_t, workbench::kPianoKeys> notes{};
  // Key i plays note 36 + i. first_note below has to name the same start.
  for (std::size_t i = 0; i < notes.size(); ++i) notes[i] = static_cast<std::uint8_t>(36 + i);
  const Vec2 origin{20, 420};
  const workbench::KeyboardLayout layout = workbench::piano_keyboard_layout(1240, 140, notes);
  workbench::PianoKeyboardState state;
  state.first_note = 36;
  for (const std::uint8_t held : {48, 52, 55, 61}) state.held.set(held);
  state.tint[52] = 1.0f;
  state.pointer_note = 43;
  state.note_name = [](std::uint8_t note) -> std::optional<std::string> {
    // Notes divisible by 12 get a name, the rest none: 48 gives 48 / 12 - 1 = 3, so "C3", while 49
    // stays unnamed.
    if (note % 12 != 0) return std::nullopt;
    // Appended: GCC 12 at -O3 reports "C" + std::string as an overlapping
    // copy (a false positive inside the standard string).
    std::string name = "C";
    name += std::to_string(note / 12 - 1);
    return name;
  };
  // The braces zero the slots that the lines below don't set.
  workbench::PianoColours colours{};
  colours[3] = theme.accent;
  colours[4] = theme.accent;
  colours[5] = theme.on_accent;
  colours[6] = theme.warning;
  colours[7] = theme.border;
  colours[8] = Color32::opaque(40, 40, 44);
  colours[9] = Color32::opaque(242, 242, 238);
  colours[10] = Color32::opaque(28, 28, 32);
  ui::Painter painter = ui.painter();
  // White keys first, so the black ones lie on top.
  for (const bool black : {false, true}) {
    for (const workbench::PianoKeyRect& key : layout.keys) {
      if (key.black != black) continue;
      workbench::paint_piano_key(ui.ctx(), painter, origin, key, state, colours, true, true,
                                 theme.reduced_motion);
    }
  }
}

}  // namespace

void show_graphs_page(ui::Context& context, GraphsPageState& state) {
  ui::central_panel(context, "graphs", [&] {
    const Rect screen = context.screen_rect();
    // This Ui spans the screen on the foreground layer, and the bands place themselves in screen
    // points. The fill comes before them because later shapes on a layer cover earlier ones.
    Ui ui(context, ui::LayerId::foreground(), ui::Id::make("gallery-graphs"), screen);
    const KitTheme theme = kit_theme_for_ui(ui);
    ui.painter().rect_filled(screen, {}, theme.background);
    node_graph_band(ui, theme);
    routing_graph_band(ui, state);
    piano_band(ui, theme);
  });
}

}  // namespace veltrane::kit::gallery
