// The graph canvas's persistent records: the view and interaction state that
// outlives frames and document revisions, the reference to one port or
// parameter jack, and the connection gesture in progress. Plain values; the
// canvas changes them on the UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "app/workbench/preview/module_preview.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/routing.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::workbench {

using ui::Rect;
using ui::Vec2;

// The parameter kind byte that stands for "no parameter".
inline constexpr std::uint8_t kNoParameterKind = 213;
// How many earlier documents' module positions a canvas keeps.
inline constexpr std::size_t kRememberedLayouts = 64;
inline constexpr synth::ParameterId kNoParameter{static_cast<synth::ParameterKind>(213), 0};

enum class PortSide : std::uint8_t { Input = 0, Output = 1, Jack = 2, None = 3 };

// One port or parameter jack of a module. A port uses `port`; a jack uses
// `parameter`. The trailing bytes travel unchanged.
struct PortRef {
  synth::NodeId node = 0;
  std::uint8_t port = 0;
  PortSide side = PortSide::None;
  synth::ParameterId parameter = kNoParameter;
  std::array<std::uint8_t, 3> carried{};

  static PortRef input(synth::NodeId node, std::uint8_t port) {
    return {node, port, PortSide::Input, kNoParameter, {}};
  }
  static PortRef output(synth::NodeId node, std::uint8_t port) {
    return {node, port, PortSide::Output, kNoParameter, {}};
  }
  static PortRef jack(const synth::ParameterKey& key) {
    return {key.node, 0, PortSide::Jack, key.parameter, {}};
  }
  static PortRef none() { return {}; }

  bool is_none() const { return side == PortSide::None; }
  bool is_jack() const { return side == PortSide::Jack; }
  bool is_port() const { return side == PortSide::Input || side == PortSide::Output; }
  synth::ParameterKey parameter_key() const { return {node, parameter}; }

  friend bool operator==(const PortRef&, const PortRef&) = default;
};
static_assert(sizeof(PortRef) == 12);

// The connection gesture in progress (none: no draft).
struct ConnectionDraft {
  // A new connection is being drawn from this port or jack.
  struct FromEndpoint {
    PortRef start;
    friend bool operator==(const FromEndpoint&, const FromEndpoint&) = default;
  };
  // One end of a cable is moving: `Output` its from end, `Input` its to end.
  struct RewireCable {
    std::uint64_t index = 0;
    PortSide moving = PortSide::Input;
    friend bool operator==(const RewireCable&, const RewireCable&) = default;
  };
  // One end of a modulation is moving.
  enum class ModulationEnd : std::uint8_t { Source = 0, Target = 1 };
  struct RewireModulation {
    std::uint64_t index = 0;
    ModulationEnd moving = ModulationEnd::Target;
    friend bool operator==(const RewireModulation&, const RewireModulation&) = default;
  };

  std::variant<std::monostate, FromEndpoint, RewireCable, RewireModulation> kind;

  bool is_none() const { return kind.index() == 0; }
  friend bool operator==(const ConnectionDraft&, const ConnectionDraft&) = default;
};

struct PendingModuleFocus {
  synth::NodeId node = 0;
  Vec2 position;
  friend bool operator==(const PendingModuleFocus&, const PendingModuleFocus&) = default;
};

// The view a successful fit produced; a resize refits while the view is
// still exactly this.
struct FitSnapshot {
  bool fitted = false;
  float viewport_width = 0.0f;
  float viewport_height = 0.0f;
  Vec2 pan;
  float zoom = 1.0f;
  friend bool operator==(const FitSnapshot&, const FitSnapshot&) = default;
};

struct PickerRequest {
  bool open = false;
  synth::NodeId node = 0;
  Vec2 position;  // relative to the canvas
  friend bool operator==(const PickerRequest&, const PickerRequest&) = default;
};

// The selected cable with the copy it was selected as, so an edit that moves
// another cable into its index does not keep the selection.
struct SelectedCable {
  std::uint64_t index = 0;
  synth::Cable cable;
  friend bool operator==(const SelectedCable&, const SelectedCable&) = default;
};

struct SelectedModulation {
  std::uint64_t index = 0;
  synth::ParameterModulation modulation;
  friend bool operator==(const SelectedModulation&, const SelectedModulation&) = default;
};

struct ContextMenuRequest {
  bool open = false;
  Vec2 position;  // canvas units
  friend bool operator==(const ContextMenuRequest&, const ContextMenuRequest&) = default;
};

// The module positions a document had when the canvas last showed it, and
// whether they were placed afresh for it rather than carried over from the
// document before.
struct RememberedLayout {
  sound::SoundIdentity identity{};
  std::map<synth::NodeId, Vec2> positions;
  bool afresh = false;
};

// Positions are canvas units; pan and sizes are screen points.
struct GraphCanvasState {
  std::optional<sound::SoundIdentity> document_identity;
  std::optional<std::map<synth::NodeId, Vec2>> cached_layout;
  std::optional<PendingModuleFocus> pending_module_focus;
  std::optional<synth::NodeId> focus_request;
  FitSnapshot fit;
  PickerRequest picker_request;
  std::optional<SelectedCable> selected_cable;
  std::optional<SelectedModulation> selected_modulation;
  ConnectionDraft draft;
  std::optional<synth::ParameterKey> focused_target;
  std::map<synth::NodeId, Vec2> module_positions;
  Vec2 pan;
  Vec2 viewport_size;
  ContextMenuRequest context_menu_request;
  float zoom = 1.0f;
  float target_zoom = 1.0f;
  bool fit_pending = false;
  bool draft_pressed = false;
  bool cancel_latch = false;
  std::optional<synth::NodeId> selected_module;
  // Set by every gesture that selects a module (a click, a drag start, a
  // context click, a focus request), also on the module already selected;
  // the view that follows the selection clears it.
  bool module_chosen = false;
  // The module positions of the documents shown before, newest last (at
  // most kRememberedLayouts): a document shown again (an undo, a redo) finds
  // its modules where they were.
  std::vector<RememberedLayout> earlier_layouts;
  // The next document replaces this one wholesale (another sound loaded over
  // it): its modules are placed afresh unless it was shown before.
  bool place_afresh = false;
  // The positions were placed afresh for the shown document, not carried
  // over from the one before.
  bool layout_afresh = false;
  // The detailed faces' response previews, for the sealed document's
  // program and the host rate.
  ModulePreviewCache previews;
};

}  // namespace veltrane::workbench
