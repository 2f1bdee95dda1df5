// The plug-in editor's own panels, drawn over plain views that the editor's
// coordinator prepares each frame: the hosted inspector with its Host
// automation tab (which controls the host may automate, drafted locally and
// sent as intents), the control target list both that tab and the sound
// import dialog use, the import dialog itself, the source health body with
// its list of render events, and the split that puts the output effects
// strip under the circuit. They only draw and collect choices; none talks to
// the processor. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
struct SoundEditSession;
}  // namespace veltrane::sound
namespace veltrane::synth {
struct Patch;
}

namespace veltrane::workbench {

using synth_host::NewTargetPolicy;
using synth_host::Target;
using synth_host::TargetSet;

// The number of host parameter slots.
inline constexpr std::size_t kHostParameterSlots = 1024;

// One exposable control with the host parameter slot it holds or keeps.
struct ExposureRow {
  std::string label;
  std::optional<std::uint16_t> exposed_slot;
  // The dormant or retired slot kept for it.
  std::optional<std::uint16_t> reserved_slot;
  Target target;
  friend bool operator==(const ExposureRow&, const ExposureRow&) = default;
};

// What the exposure panel shows of the host state in one frame.
struct HostAutomationView {
  std::uint64_t exposed = 0;
  std::uint64_t retired = 0;
  std::uint64_t hidden = 0;
  std::uint64_t available = 0;
  synth_host::AuthoringRevision identity;
  std::vector<ExposureRow> rows;
  NewTargetPolicy policy = NewTargetPolicy::Automatic;
  bool can_undo = false;
  bool can_redo = false;
};

// ---- the control target list -------------------------------------------------

enum class ControlScope : std::uint8_t {
  All = 0,
  SelectedModule = 1,
  Global = 2,
  Effects = 3,
  Macros = 4,
};
inline constexpr std::array<ControlScope, 5> kControlScopes{
    ControlScope::All, ControlScope::SelectedModule, ControlScope::Global, ControlScope::Effects,
    ControlScope::Macros};
std::string_view control_scope_label(ControlScope scope) noexcept;
std::string_view control_scope_slug(ControlScope scope) noexcept;

struct ControlSearch {
  std::string query;
  ControlScope scope = ControlScope::All;
  friend bool operator==(const ControlSearch&, const ControlSearch&) = default;
};

// The workbench's selected module, when one is.
using SelectedModule = std::optional<synth::NodeId>;

// The rows passing the scope and the query, in input order.
std::vector<std::size_t> control_list_matches(const ControlSearch& search,
                                              std::span<const ExposureRow> rows,
                                              SelectedModule module);

// "Exposed · Control {slot}", "Hidden · reserved Control {slot}" or
// "Private · no parameter ID", one-based, in the catalogue's language.
std::string exposure_row_status_text(const kit::Catalogue& catalogue, const ExposureRow& row);

// The query field and the five scope chips.
void control_search_row_show(ui::Ui& ui, ControlSearch& search, SelectedModule module,
                             std::string_view prefix, WorkbenchFrameEdits& edits);
// The matching rows with their check boxes; true when a check box changed
// the selection in this frame.
bool control_list_show(ui::Ui& ui, const ControlSearch& search, TargetSet& selection,
                       std::span<const ExposureRow> rows, SelectedModule module,
                       std::string_view prefix, float requested_max_height,
                       WorkbenchFrameEdits& edits);
// The list's scroll height for a requested maximum and the room there is.
float control_list_height(float requested, float available) noexcept;

struct NewParameterIds {
  std::uint64_t required = 0;
  bool over_limit = false;
  friend bool operator==(const NewParameterIds&, const NewParameterIds&) = default;
};
// The import's count: every selected row without a reserved slot needs a new
// ID; over limit beyond `available` or beyond 1024 selected targets.
NewParameterIds count_new_parameter_ids(std::span<const ExposureRow> rows, std::uint64_t available,
                                        const TargetSet& selection);
// The targets of the rows in `selection`, in row order.
std::vector<Target> selected_row_targets(std::span<const ExposureRow> rows,
                                         const TargetSet& selection);

// The counts, the choice for later controls and the list of an import.
void import_automation_section_show(ui::Ui& ui, std::span<const ExposureRow> rows,
                                    std::uint64_t available, TargetSet& selection, bool& expose_new,
                                    ControlSearch& search, SelectedModule module,
                                    WorkbenchFrameEdits& edits);

// ---- the exposure panel and the hosted inspector ------------------------------

inline constexpr std::uint8_t kInspectorTabParameters = 0;
inline constexpr std::uint8_t kInspectorTabHostAutomation = 1;

// The exposure panel's draft, kept across frames.
struct ExposureDraft {
  bool initialised = false;
  synth_host::AuthoringRevision seen_identity;
  ControlSearch search;
  TargetSet selection;
  TargetSet baseline;
  std::uint8_t tab = kInspectorTabParameters;
  NewTargetPolicy draft_policy = NewTargetPolicy::Automatic;
  NewTargetPolicy baseline_policy = NewTargetPolicy::Automatic;
  bool host_changed = false;
};

// Discards the draft; the selected tab stays.
void reset_exposure_draft(ExposureDraft& draft);

// The panel's derived values for one frame.
struct ExposureDraftState {
  bool dirty = false;
  std::uint64_t required = 0;
  bool over_limit = false;
};
ExposureDraftState exposure_draft_state(const HostAutomationView& view, const ExposureDraft& draft);
// Keeps the draft for the same identity, else rebuilds it from the view.
void sync_exposure_draft(ExposureDraft& draft, const HostAutomationView& view);

// Synchronises the draft and draws the panel; `busy` shows the host state
// read-only.
void host_automation_panel_show(ui::Ui& ui, const HostAutomationView& view, bool busy,
                                ExposureDraft& draft, SelectedModule module,
                                WorkbenchFrameEdits& edits, float height);

// The inspector pane with its two tabs; `parameters` draws the module
// inspector's body, and is the only content without a view.
void hosted_inspector_show(ui::Ui& ui, const HostAutomationView* view, bool busy,
                           ExposureDraft& draft, SelectedModule module, WorkbenchFrameEdits& edits,
                           float height, const ui::UiBody& parameters);

// ---- the sound import dialog -------------------------------------------------

// The open import as the coordinator shows it.
struct ImportView {
  std::shared_ptr<const sound::SealedSoundDocument> candidate;
  std::string candidate_name;
  std::vector<ExposureRow> rows;
  std::uint64_t available = 0;
  // 2: no candidate; 0 or 1: the candidate's own choice for later controls.
  std::uint8_t policy = 2;
  std::string notice;
  std::uint64_t identity = 0;
  // 2: no import open; 1: preparing; 0: idle.
  std::uint8_t preparing = 2;
};

// The dialog's choices; all but Open (which the header asks for) carry the
// import identity.
struct ImportAction {
  struct Open {};
  struct Browse {
    std::uint64_t identity = 0;
  };
  struct LoadFile {
    std::string path;
    std::uint64_t identity = 0;
  };
  struct ChooseFactory {
    std::uint64_t identity = 0;
    std::uint8_t index = 0;
  };
  struct Cancel {
    std::uint64_t identity = 0;
  };
  struct Apply {
    std::vector<Target> targets;
    std::uint64_t identity = 0;
    bool expose_new = false;
  };
  std::variant<Open, Browse, LoadFile, ChooseFactory, Cancel, Apply> kind;
};

// The dialog's own state, kept across frames.
struct ImportPanelState {
  GraphCanvasState preview;
  std::string file_path;
  std::string factory_search;
  ControlSearch automation_search;
  std::uint64_t seen_identity = 0;
  // None: never initialised; else whether a candidate was there.
  std::optional<bool> seen_candidate;
  TargetSet selected;
  bool expose_new = false;
  // The candidate's patch as the preview draws it.
  const void* preview_program = nullptr;
  std::shared_ptr<const synth::Patch> preview_patch;
};

// Initialises the state again when it is fresh, for a new identity, or when
// a candidate came or went; the file path stays.
void import_panel_initialise(ImportPanelState& state, const ImportView& view);
// The factory sounds (indices in list order) the search lists.
std::vector<std::uint8_t> import_factory_matches(std::string_view query,
                                                 const kit::Catalogue& catalogue);

// The dialog's sizes for a screen of `screen`: width, maximum height, the
// source area's and the factory list's maximum heights.
struct ImportDialogSizes {
  float width = 0.0f;
  float max_height = 0.0f;
  float source_height = 0.0f;
  float factory_height = 0.0f;
};
ImportDialogSizes import_dialog_sizes(ui::Vec2 screen) noexcept;

// One frame of the dialog while an import is open; `session` is the
// editor's, over which the candidate's circuit is previewed (none: no
// preview). Named widgets go to the context's list.
std::vector<ImportAction> sound_import_dialog_show(ui::Context& context, const ImportView& view,
                                                   ImportPanelState& state,
                                                   const sound::SoundEditSession* session,
                                                   SelectedModule module = std::nullopt);

// Inner pieces, each drawing one part of the dialog.
void sound_import_body_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                            const sound::SoundEditSession* session, SelectedModule module,
                            std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits);
void import_preparing_row_show(ui::Ui& ui);
void sound_source_selection_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                 std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits);
void factory_sound_list_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                             std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits);
void file_source_buttons_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                              std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits);
void import_candidate_body_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                const sound::SoundEditSession* session, SelectedModule module,
                                WorkbenchFrameEdits& edits);
void import_candidate_sections_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                    const sound::SoundEditSession* session, SelectedModule module,
                                    WorkbenchFrameEdits& edits);
void import_preview_body_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                              const sound::SoundEditSession* session);
void import_footer_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                        std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits);
void import_footer_buttons_show(ui::Ui& ui, const ImportView& view, ImportPanelState& state,
                                std::vector<ImportAction>& actions, WorkbenchFrameEdits& edits);

// ---- source health ----------------------------------------------------------

// The identity of a sound: owner and session number.
using SoundIdentity = synth_host::SessionRevision;

// One retained render event with its texts prepared by the presentation.
struct RenderEventView {
  std::uint64_t number = 0;
  SoundIdentity sound;
  std::string receipt_text;
  std::string fault_kind_text;
  std::string display_text;
  std::uint64_t source_frames = 0;
  std::uint64_t candidates = 0;
  std::uint64_t components = 0;
  std::uint64_t accepted = 0;
  std::uint64_t requested = 0;
  std::uint64_t attempted_work = 0;  // saturating
  bool work_overflowed = false;
};

inline constexpr std::size_t kRenderEventSlots = 8;

// What the body reads of the diagnostics.
struct SourceHealthState {
  std::uint64_t latest_failure = 0;
  bool stopped = false;
  bool stale = false;
  std::uint64_t event_count = 0;
  std::array<std::optional<RenderEventView>, kRenderEventSlots> events;
  SoundIdentity polled;
  SoundIdentity installed;
};

inline constexpr std::string_view kSourceHealthUnavailableText =
    "Host render diagnostics unavailable; showing the last observation.";
inline constexpr std::string_view kSourceRecoveredText = "Source rendering recovered";
inline constexpr std::string_view kStoppedReceiptUnavailableText =
    "Rendering stopped · current receipt unavailable";
inline constexpr ui::Color32 kStoppedLineColor{255, 128, 128, 255};

// The status line for a stopped state; none while rendering goes on.
std::optional<std::string> source_health_stopped_line(const SourceHealthState& state,
                                                      std::optional<SoundIdentity> current);
// The text "Copy event details" puts on the clipboard.
std::string render_event_copy_text(const RenderEventView& event);

void source_health_body_show(ui::Ui& ui, bool unavailable, const SourceHealthState& state,
                             std::optional<SoundIdentity> current);
void render_event_list_show(ui::Ui& ui, const SourceHealthState& state,
                            std::optional<SoundIdentity> current);

// ---- the output effects strip ------------------------------------------------

inline constexpr float kEffectsStripDefault = 90.0f;
inline constexpr float kEffectsStripMinimum = 72.0f;
inline constexpr float kEffectsStripOtherMinimum = 180.0f;
inline constexpr float kEffectsStripDivider = 8.0f;

// The strip's size for a stored value (90 when absent or not finite) in an
// area `height` high.
float effects_strip_size(std::optional<float> stored, float height) noexcept;

// The circuit above, the output effects strip below, in an area `height`
// high; the strip's size lives in GUI memory.
void circuit_effects_split_show(ui::Ui& ui, float height, WorkbenchFrameEdits& edits,
                                const ui::UiBody& circuit, const ui::UiBody& effects);

}  // namespace veltrane::workbench
