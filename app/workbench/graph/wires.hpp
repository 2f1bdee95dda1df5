// Wires on the canvas: routing a wire around the modules in its way, picking
// the wire nearest the pointer, the small anchor box of a wire's marker, the
// press latch of the secondary button, and the resting marker of a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {
class Painter;
class Ui;
}  // namespace veltrane::ui

namespace veltrane::workbench {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

enum class LinkKind : std::uint8_t { Cable = 0, Modulation = 1 };

// A link as drawn this frame, in drawing order.
struct LinkHit {
  LinkKind kind = LinkKind::Cable;
  std::uint64_t index = 0;
  std::vector<Vec2> points;
};

// The cable curve, or six points through a lane above or below every box
// when the curve crosses one (ties go above).
std::vector<Vec2> route_modulation_wire(Vec2 start, Vec2 end, float zoom,
                                        std::span<const Rect> boxes);
// The same wire as the points its dashes are painted along: the curve as it
// is, a detour's straight legs cut into pieces of at most
// kModulationDashLength (times the zoom), so every leg is dashed (the dashes
// leave out every third segment) and the signal dots run along a drawn line.
inline constexpr float kModulationDashLength = 10.0f;
std::vector<Vec2> modulation_wire_path(Vec2 start, Vec2 end, float zoom,
                                       std::span<const Rect> boxes);
// Position in `wires` of the nearest wire within `limit`; the earlier wins
// a tie.
std::optional<std::size_t> pick_wire_under_pointer(Vec2 pointer, std::span<const LinkHit> wires,
                                                   float limit);
// A 12 × 12 box on the wire, as near its middle as the clip and the modules
// allow; none for a wire without points.
std::optional<Rect> wire_marker_anchor(Rect clip, std::span<const Rect> boxes,
                                       std::span<const Vec2> points);
// Sets `flag` on a secondary press inside `rect` and clears it once the
// button is up; returns the flag before clearing, so the release frame
// still sees it set.
bool latch_toggle_on_click(bool& flag, ui::Ui& ui, Rect rect, bool enabled);

// The resting marker of a port or jack: a disc in `fill` (the data-kit
// palette's first colour) ringed in `colour`.
float port_marker_radius(float zoom);
void draw_port_marker(ui::Painter& painter, float x, float y, float zoom, Color32 colour,
                      Color32 fill);

// Position of the first wire, in list order, whose distance from the
// pointer is at most `radius`; none when no wire is that close.
std::optional<std::size_t> pick_first_curve_near(std::span<const LinkHit> wires, Vec2 pointer,
                                                 float radius);

}  // namespace veltrane::workbench
