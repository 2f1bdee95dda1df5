// The kit's dialogs: the modal dialog (header, scrolling body, footer), the
// sheet that carries the about dialog, the about dialog itself, and the
// themed section heading of settings-like windows. A dialog is open for as
// long as the caller shows it each frame; what it remembers between frames
// lives in temporary GUI memory under ids derived from its id. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/ui/i18n/dialog_texts.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

using ui::Painter;
using ui::Rect;

enum class DialogIntent : std::uint8_t {
  Neutral = 0,
  Accent = 1,
  Success = 2,
  Warning = 3,
  Danger = 4,
  None = 5,
};

// ---- modal dialogs ------------------------------------------------------------

struct ModalDialog {
  std::optional<float> max_height;
  ui::Id id;
  std::string title;
  std::string close_label;
  std::optional<std::string> subtitle;
  float width = 420.0f;  // not a number: as wide as allowed
  KitIcon icon = KitIcon::Info;
  DialogIntent intent = DialogIntent::Accent;
  bool show_close = true;
  bool dismiss_on_backdrop = true;
  bool dismiss_on_escape = true;
  bool measure_first = false;
};

struct ModalOutcome {
  Rect surface_rect;
  bool dismissed = false;
};

struct ModalEntry {
  float backdrop = 1.0f;
  float edge = 1.0f;
  float lift = 1.0f;
  float offset = 0.0f;
};

// What `kit_modal_show` computed for its sizes this frame.
struct ModalSizes {
  float width = 0.0f;
  float max_height = 0.0f;
  float content_width = 0.0f;
  float footer_height = 0.0f;
};

using DialogBody = std::function<void(ui::Ui&)>;

inline constexpr const char* kModalMeasureReason =
    "measure startup dialog before presenting the workspace";

// The dialog for one frame; `footer` may be empty (no footer).
ModalOutcome kit_modal_show(ui::Context& context, const ModalDialog& dialog, const DialogBody& body,
                            const DialogBody& footer = {});
ModalSizes kit_modal_sizes(ui::Context& context, const ModalDialog& dialog, bool has_footer);
Rect kit_screen_safe_rect(const ui::Context& context);
ModalEntry kit_modal_chrome(ui::Context& context, ui::Id id, bool skip);
void kit_paint_backdrop(Painter& painter, Rect rect, float corner_radius, bool dark, float opacity);
void kit_modal_paint_backdrop(ui::Context& context, ui::Ui& ui, bool dark, float opacity);
// The outside-click rule: true when a click outside the surface completed.
bool kit_popup_scrim_dismissed(ui::Context& context, ui::Id id, const ui::Response& backdrop,
                               Rect surface);
// Memory record of the modal's entry animation.
struct ModalEnterRecord {
  double start = 0.0;
  std::uint64_t pass = 0;
};

// ---- sheets -----------------------------------------------------------------------

using DialogIconPainter = std::function<void(Painter&, Rect)>;
using DialogIcon = std::variant<KitIcon, DialogIconPainter>;

struct SheetHeader {
  DialogIntent intent = DialogIntent::Accent;
  DialogIcon icon = KitIcon::Info;
  std::string title;
  std::optional<std::string> subtitle;
};

struct SheetDialog {
  std::optional<float> max_height;
  std::optional<SheetHeader> header;
  bool show_close = true;
  ui::Id id;
  std::string close_label;
  ui::Id shake_id;  // the default id: never shakes
  float width = 480.0f;
  bool dismiss_on_backdrop = true;
  bool dismiss_on_escape = true;
  bool measure_first = false;
};

struct SheetFlags {
  bool first = false;
  bool second = false;
};

struct SheetOutcome {
  Rect surface_rect;
  bool first_flag = false;
  bool second_flag = false;
  bool dismissed = false;
};

struct SheetSizes {
  float inset_x = 0.0f;
  float inset_y = 0.0f;
  float width = 0.0f;
  float max_height = 0.0f;
  float footer_height = 0.0f;
};

// 0 nothing, 1 dismissed, 2 and 3 footer buttons, 4 second flag, 5 first
// flag; 6 only marks a missing stored decision.
using Decision = std::uint8_t;
inline constexpr Decision kDecisionNone = 6;

using SheetBody = std::function<SheetFlags(ui::Ui&)>;

inline constexpr const char* kSheetMeasureReason =
    "measure vevud_kit::dialogs sheet before presenting workspace";

SheetOutcome kit_sheet_show(ui::Context& context, const SheetDialog& sheet, const SheetBody& body,
                            const DialogBody& footer = {});
SheetSizes kit_sheet_sizes(ui::Context& context, const SheetDialog& sheet, bool has_footer);
Decision kit_sheet_decision(ui::Context& context, ui::Id decision_id, Decision decision);
Rect kit_dialog_badge(ui::Ui& ui, const KitTheme& theme, const DialogIcon& icon,
                      DialogIntent intent, float side, bool busy, float busy_phase);
// Returns the block's height.
float kit_dialog_title_block(ui::Ui& ui, float width, std::string_view title,
                             const std::optional<std::string>& subtitle, Color32 title_color,
                             Color32 subtitle_color);

// ---- about dialog -----------------------------------------------------------------

struct AboutFact {
  std::string label;
  std::string value;
  bool monospace = false;
};

struct AboutPathRow {
  std::string label;
  std::string path;
};

struct AboutDialog {
  std::optional<AboutPathRow> path_row;
  DialogIcon icon = KitIcon::Info;
  std::optional<std::string> company;
  std::string product_slug;
  std::string product_name;
  std::string version;
  std::string description;
  std::vector<AboutFact> facts;
  ui::Id id;
  float width = 520.0f;
  bool show_notices = false;
  bool show_shortcuts = false;
};

// The maker's web addresses, which the owner fills in.
struct AboutMaker {
  std::string_view home_page;
  std::string_view privacy_page;
  // Product pages by product slug.
  struct ProductPage {
    std::string_view slug;
    std::string_view address;
  };
  std::vector<ProductPage> product_pages;
};
const AboutMaker& kit_about_maker();

Decision kit_about_show(ui::Context& context, const AboutDialog& about,
                        const DialogBody& extra = {});
std::string kit_about_diagnostics(const AboutDialog& about, const DialogTexts& texts);
// "Linux · x86_64" on this system.
std::string kit_about_platform_text();
// A path in a user's home folder as "~/..."; any other path unchanged.
std::string kit_about_display_path(std::string_view path);
float kit_about_width(float width);
// Whether the about footer stacks its buttons above the link row.
bool kit_about_footer_stacks(bool any_button, float links_width, float buttons_width,
                             float available);
void kit_dialog_pill(ui::Ui& ui, const KitTheme& theme, std::optional<KitIcon> icon,
                     std::string_view text, DialogIntent intent, bool pulse, float pulse_phase);
ui::Response kit_dialog_link(ui::Ui& ui, const KitTheme& theme, ui::Id id, std::string_view text,
                             std::string_view address);
bool kit_copy_button(ui::Ui& ui, ui::Id id, const DialogTexts& texts, std::string_view text);
void kit_fact_row(ui::Ui& ui, const KitTheme& theme, ui::Id id, std::string_view label,
                  std::string_view value, bool monospace);
void kit_fact_divider(ui::Ui& ui, const KitTheme& theme);

// ---- themed section ---------------------------------------------------------------

struct ThemedSectionSpec {
  std::optional<std::string> caption;
  std::optional<std::string> description;
  std::string label;
  KitIcon icon = KitIcon::None;
  bool separator = false;
  bool prominent = false;
};

// Where the section's parts went.
struct ThemedSectionLayout {
  ui::Response response;
  Rect heading_row;
  float label_x = 0.0f;
  bool drew_separator = false;
};

ThemedSectionLayout kit_themed_container_show(const ThemedSectionSpec& spec, ui::Ui& ui,
                                              const DialogBody& trailing = {});

}  // namespace veltrane::kit
