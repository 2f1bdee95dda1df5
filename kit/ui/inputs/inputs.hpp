// The kit's input controls: the select popup, the search field, the
// segmented control, the split pane and the framed text field with its
// secret mode. The caller owns every edited value; the controls keep only
// animation, anchor and reveal state in temporary GUI memory. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

// ---- shared field rules ---------------------------------------------------------

// The width of a field: with a = max(available, 24) the request clamped into
// [min(a, minimum), a] (a when the request is not finite); with an unbounded
// available width max(minimum, request), or 240 when neither is finite.
float kit_field_width(float available_width, float requested, float minimum);
float kit_field_width(const ui::Ui& ui, float requested, float minimum);

// A halo just outside the rect (alpha 44) and a 1.5-point outline inside it.
void kit_paint_focus_halo(Painter& painter, Rect rect, float corner_radius, Color32 color);

// ---- segmented control ----------------------------------------------------------

struct KitSegmentedControl {
  std::optional<float> width;  // none: the natural width
  std::uint64_t id_salt = 0;
  // A pointer click focuses the segment; when false it gives focus up.
  bool focus_on_click = false;
  KitControlSize size = KitControlSize::Auto;
};

struct KitSegment {
  std::string label;
  KitIcon icon = KitIcon::None;
  bool enabled = true;
};

struct SegmentMeasures {
  float height = 0.0f;
  float text_size = 0.0f;
  float track_radius = 0.0f;
  float segment_radius = 0.0f;
};
SegmentMeasures segment_measures(KitControlSize size, bool comfortable);

// The label's one-line width at the text size plus 22, or 38 with an icon.
float segment_natural_width(float label_width, bool has_icon);
float segment_natural_width(const Painter& painter, const KitSegment& segment, float text_size);
// Each segment's share of the track: natural width i / (natural total − 4)
// × (track width − 4); all zero when the natural total is at most 4.
std::vector<float> segment_widths(const std::vector<float>& natural, float track_width);

ui::Response kit_segmented_control_show(ui::Ui& ui, const KitSegmentedControl& control,
                                        std::size_t& selected,
                                        const std::vector<KitSegment>& segments);

void paint_segment(ui::Ui& ui, Rect track, Rect segment_rect, const KitTheme& theme,
                   float text_size, float corner_radius, const KitSegment& segment, bool selected,
                   bool usable, const ui::Response& response);

// ---- split pane -------------------------------------------------------------------

enum class SplitSide : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

struct KitSplitPane {
  std::uint64_t id_salt = 0;
  float default_size = 240.0f;
  float min_primary = 0.0f;
  float min_secondary = 0.0f;
  SplitSide side = SplitSide::Left;
};

// The pane's sizes for one frame.
struct SplitRange {
  float lo = 0.0f;
  float hi = 0.0f;
};
// The range of the primary size for an extent `length` along the axis.
SplitRange split_pane_range(const KitSplitPane& pane, float length);

void kit_split_pane_show(ui::Ui& ui, const KitSplitPane& pane, float& stored_size,
                         const ui::UiBody& primary, const ui::UiBody& secondary);
// The primary size for this frame: follows a drag that began on the divider,
// restores the default on a double click, stores changes into `stored_size`.
float split_pane_resize(const KitSplitPane& pane, ui::Ui& ui, const ui::Response& divider,
                        float& stored_size, float current, SplitRange range);
void kit_split_pane_divider(const KitSplitPane& pane, ui::Ui& ui, const ui::Response& divider,
                            Rect divider_rect, const KitTheme& theme);

}  // namespace veltrane::kit
