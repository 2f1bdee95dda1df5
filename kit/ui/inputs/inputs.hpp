// The kit's input controls: the select popup, the search field, the
// segmented control, the split pane and the framed text field with its
// secret mode. The caller owns every edited value; the controls keep only
// animation, anchor and reveal state in temporary GUI memory. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/text_edit.hpp"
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

// A place in a layer's shape list kept for shapes painted later, so a frame
// painted after its content still lies beneath it.
struct ReservedShapeSlot {
  ui::LayerId layer;
  std::size_t index = 0;
};
ReservedShapeSlot reserve_shape_slot(const ui::Ui& ui);
// Runs `paint` on a painter of the slot's layer (clipped like `ui`) and
// puts its shapes into the slot as one group.
void fill_shape_slot(ui::Ui& ui, const ReservedShapeSlot& slot,
                     const std::function<void(Painter&)>& paint);

// ---- search field -----------------------------------------------------------------

struct KitSearchField {
  std::optional<float> width;  // none: 280
  std::uint64_t id_salt = 0;
  std::string& query;
  std::string placeholder;
  std::string clear_label;
  std::optional<std::string> accessible_label;
  std::optional<std::string> shortcut_hint;
  KitControlSize size = KitControlSize::Auto;
};

struct KitSearchFieldResponse {
  ui::Response response;
  // The text was emptied in this frame by Escape or the clear button.
  bool cleared = false;
};

struct FieldMeasures {
  float height = 0.0f;
  float text_size = 0.0f;
  float corner_radius = 0.0f;
};
FieldMeasures search_field_measures(KitControlSize size, bool comfortable);

KitSearchFieldResponse kit_search_field_show(ui::Ui& ui, const KitSearchField& field);
// Empties `text` as one undoable edit of the editor `input_id`.
void search_field_clear(ui::Ui& ui, ui::Id input_id, std::string& text);
void paint_search_field_frame(ui::Ui& ui, Painter& painter, const KitTheme& theme, Rect rect,
                              float corner_radius, float focus, bool magnifier);
void paint_shortcut_hint(Painter& painter, const KitTheme& theme, float right, float center_y,
                         std::string_view text);

// ---- text field ---------------------------------------------------------------------

struct FieldValidation {
  enum class Kind : std::uint8_t { None = 0, Valid = 1, Warning = 2, Error = 3 };
  Kind kind = Kind::None;
  std::string message;  // for Warning and Error

  static FieldValidation none() { return {}; }
  static FieldValidation valid() { return {Kind::Valid, {}}; }
  static FieldValidation warning(std::string m) { return {Kind::Warning, std::move(m)}; }
  static FieldValidation error(std::string m) { return {Kind::Error, std::move(m)}; }
};

struct KitTextField {
  FieldValidation validation;
  std::optional<float> width;  // none: 260
  std::optional<float> height;
  std::optional<float> font_size;
  std::optional<float> text_inset;  // none: 10
  std::uint64_t id_salt = 0;
  std::string& text;
  std::string hint;
  std::string show_label;
  std::string hide_label;
  std::optional<std::string> accessible_label;
  std::optional<std::string> prefix;
  std::optional<std::string> suffix;
  bool secret = false;
  bool monospace = false;
  KitControlSize size = KitControlSize::Auto;
  KitIcon icon = KitIcon::None;
};

struct TextFieldLayout {
  Rect text_rect;
  float left_inset = 0.0f;
  float reveal_width = 0.0f;
  float check_width = 0.0f;
  float text_right = 0.0f;
};
// Where the editable text goes in `rect` around the icon, prefix, suffix,
// eye button and check mark.
TextFieldLayout text_field_layout(Rect rect, float text_inset, bool has_icon, bool secret,
                                  bool valid, float prefix_width, float suffix_width);

struct TextFieldMeasures {
  float height = 0.0f;
  float font_size = 0.0f;
  float corner_radius = 0.0f;
};
TextFieldMeasures text_field_measures(KitControlSize size, bool comfortable);

ui::Response kit_text_field_show(ui::Ui& ui, const KitTextField& field);
// The eye button of a secret field centred at (right − 14, centre of `rect`);
// a click while enabled flips `revealed` and stores it under "reveal-secret".
ui::Response kit_reveal_toggle_show(ui::Ui& ui, ui::Id field_id, Rect rect, bool& revealed,
                                    const std::string& show_label, const std::string& hide_label);

// ---- select popup -----------------------------------------------------------------

struct KitSelectOption {
  std::optional<std::string> detail;  // a second line, searched as well
  std::string label;
  KitIcon icon = KitIcon::None;
  bool enabled = true;
};

struct KitSelect {
  std::optional<float> width;        // none: 180
  std::optional<float> popup_width;  // none: max(button width, 220)
  std::uint64_t id_salt = 0;
  std::optional<std::string> prompt;  // none: "select.prompt"
  // The search text; with one the popup has a search row.
  std::string* query = nullptr;
  std::string search_placeholder;
  std::optional<std::string> empty_text;   // none: "select.empty"
  std::optional<std::string> clear_label;  // none: "search.clear"
  KitControlSize size = KitControlSize::Auto;
  KitIcon default_icon = KitIcon::None;
  // When not empty, the names of the options in order: while the popup
  // shows a row it is recorded as that option's named widget.
  std::span<const std::string> option_names;
};

// With an empty list the selection is empty, else clamped to the last
// option; a clamped index is written back and reported changed.
ui::Response kit_select_show(ui::Ui& ui, const KitSelect& select, std::size_t& selected,
                             const std::vector<KitSelectOption>& options);
ui::Response kit_select_show_optional(ui::Ui& ui, const KitSelect& select,
                                      std::optional<std::size_t>& selected,
                                      const std::vector<KitSelectOption>& options);

// Lower case by the full Unicode mapping.
std::string select_fold_case(std::string_view text);
// The indices of the options matching the search text, in list order.
std::vector<std::size_t> select_matches(const std::vector<KitSelectOption>& options,
                                        std::string_view query);

struct SelectKeyOutcome {
  bool changed = false;
  bool moved = false;  // the keyboard moved the selection: scroll it into view
  bool close = false;
};
// Enter picks, Down and Up step with wrap-around among `candidates` (the
// enabled matching options).
SelectKeyOutcome select_popup_keys(ui::Context& context, const std::vector<std::size_t>& candidates,
                                   std::optional<std::size_t>& selected);

struct SelectPopupOutcome {
  bool changed = false;
  bool close = false;
};
SelectPopupOutcome select_popup_body(ui::Ui& ui, const KitSelect& select, ui::Id select_id,
                                     float popup_width, bool opened_now,
                                     std::optional<std::size_t>& selected,
                                     const std::vector<KitSelectOption>& options);
// One row of the list; returns whether it was chosen.
bool select_option_row(ui::Ui& ui, Rect row, ui::Id row_id, const KitSelectOption& option,
                       bool selected, bool scroll_into_view);
void paint_select_button(ui::Ui& ui, const KitTheme& theme, Rect rect, KitControlSize size,
                         ui::Id select_id, const std::string& text, KitIcon icon, bool open,
                         bool hovered, bool focused, bool selected);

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
