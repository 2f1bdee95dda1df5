// The Watch panes of one editor: the open panes (one per open editor view,
// at most eight) share one live-signal selection, a voice and eight taps of
// one signal source. The registry advances its revision on every change, so
// the coordinator knows when to hand the controller a new observation
// intent. Also the merging of the per-frame intents of the hosted frame.
// UI thread only; plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "core/synth/patch/patch.hpp"
#include "engine/editor/baseline.hpp"
#include "engine/editor/session.hpp"

namespace veltrane::plugin {

inline constexpr std::size_t kMaxWatchPanes = 8;
inline constexpr std::string_view kEightWatchPanesText = "Eight Watch panes are already open";

// A selection of live signals: a voice and eight taps (none: nothing to
// sample), with the signal source it was made for and the synthesis track.
struct WatchSelection {
  std::optional<bridge::ObservationProbe> probe;
  std::uint64_t source = 0;
  std::uint8_t track = 0;
  friend bool operator==(const WatchSelection&, const WatchSelection&) = default;
};

// What one pane asks: open (or update) with a selection, or close.
struct WatchRequest {
  std::uint64_t pane = 0;
  std::optional<WatchSelection> selection;
  bool open = true;
  // This pane's selection becomes the shared one even when one is active.
  bool replace = false;
  friend bool operator==(const WatchRequest&, const WatchRequest&) = default;
};

struct WatchClients {
  // Pane identities in opening order.
  std::vector<std::uint64_t> clients;
  WatchSelection selection;
  bool active = false;
  std::uint64_t revision = 0;
};

// Whether anything changed; a full registry or an exhausted revision
// refuses and changes nothing.
editor::SessionResult<bool> watch_client_set(WatchClients& clients, const WatchRequest& request);
// Keeps only the panes still live (in order); with none left the shared
// selection goes.
editor::SessionResult<bool> watch_clients_retain(WatchClients& clients,
                                                 std::span<const std::uint64_t> live);
// Taps the document no longer has go; the rest move to the front. No tap
// left: the selection becomes none.
editor::SessionResult<bool> watch_selection_revalidate(WatchClients& clients,
                                                       const synth::Patch& document);
// Whether the tap names a node output or a parameter the document has.
bool watch_tap_exists(const synth::Patch& document, const synth::ProbeTarget& tap) noexcept;

// One intent a hosted frame produced.
struct FrameIntent {
  // The frame's edit of a live control value.
  struct Value {
    editor::PhysicalControl update;
  };
  struct Watch {
    WatchRequest request;
  };
  std::variant<Value, Watch> kind;
};

// Appends `incoming` to `accumulated`: a value for a target already there
// overwrites that value (the frame's last value wins), a Watch intent of the
// same pane and selection ORs its replace flag into the earlier one, and an
// intent equal to one already there is dropped.
void frame_intents_merge(std::vector<FrameIntent>& accumulated,
                         std::span<const FrameIntent> incoming);

// Appends each item of `first` and then of `second` that `items` does not
// hold yet.
template <class Item>
void frame_items_append_unique(std::vector<Item>& items, std::span<const Item> first,
                               std::span<const Item> second) {
  for (const std::span<const Item> list : {first, second}) {
    for (const Item& item : list) {
      bool present = false;
      for (const Item& held : items) {
        if (held == item) {
          present = true;
          break;
        }
      }
      if (!present) items.push_back(item);
    }
  }
}

}  // namespace veltrane::plugin
