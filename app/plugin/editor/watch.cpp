/*
 * Keeps the list of open panes and the one selection they share, and folds repeated frame intents
 * together. Opening, closing, retaining and revalidating follow one pattern: find out whether
 * anything would change, refuse if the revision cannot advance, then advance it and write the new
 * state. A result of false therefore means the revision stands still, and a refusal leaves the
 * registry untouched. The selection is active while panes are open; it is reset when the last one
 * goes.
 */
#include "app/plugin/editor/watch.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;
using editor::SessionResult;

// Compared before each increment, so the revision never wraps to 0 and a later state cannot carry
// a smaller number than an earlier one.
constexpr std::uint64_t kLastRevision = std::numeric_limits<std::uint64_t>::max();

tl::unexpected<EditorSessionError> watch_exhausted() {
  return refuse(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
}

const synth::NodeSpec* watch_find_node(const synth::Patch& patch, synth::NodeId id) noexcept {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

}  // namespace

bool watch_tap_exists(const synth::Patch& document, const synth::ProbeTarget& tap) noexcept {
  // The node's kind decides how many output ports exist, so a node with two outputs accepts ports
  // 0 and 1 and fails port 2. A tap that is neither an output nor a parameter does not exist.
  if (const auto* output = std::get_if<synth::ProbeTarget::NodeOutput>(&tap.target)) {
    const synth::NodeSpec* node = watch_find_node(document, output->node);
    return node != nullptr && output->port < synth::node_output_ports(node->kind).size();
  }
  if (const auto* parameter = std::get_if<synth::ProbeTarget::Parameter>(&tap.target)) {
    const synth::NodeSpec* node = watch_find_node(document, parameter->key.node);
    return node != nullptr &&
           synth::parameter_descriptor_for(node->kind, parameter->key.parameter) != nullptr;
  }
  return false;
}

SessionResult<bool> watch_client_set(WatchClients& clients, const WatchRequest& request) {
  const auto registered = std::find(clients.clients.begin(), clients.clients.end(), request.pane);
  const bool update = registered != clients.clients.end();
  if (!request.open) {
    if (!update) return false;
    if (clients.revision == kLastRevision) return watch_exhausted();
    ++clients.revision;
    clients.clients.erase(registered);
    if (clients.clients.empty()) {
      clients.selection = WatchSelection{};
      clients.active = false;
    }
    return true;
  }
  // Only a new pane counts against the limit: with eight open, a ninth is refused while an update
  // from one of the eight goes on.
  if (!update && clients.clients.size() >= kMaxWatchPanes) return refuse(kEightWatchPanesText);
  WatchSelection candidate = request.selection.value_or(WatchSelection{});
  // A pane joining an active selection watches what the others watch.
  if (clients.active && !request.replace) candidate = clients.selection;
  // An open pane that asks without replace always ends here while the selection is active, since
  // its candidate was just copied from the shared one. Changing what the others watch takes
  // replace and a different selection.
  if (update && clients.active && candidate == clients.selection) return false;
  if (clients.revision == kLastRevision) return watch_exhausted();
  ++clients.revision;
  if (!update) clients.clients.push_back(request.pane);
  clients.selection = std::move(candidate);
  clients.active = true;
  return true;
}

SessionResult<bool> watch_clients_retain(WatchClients& clients,
                                         std::span<const std::uint64_t> live) {
  const auto is_live = [&](std::uint64_t pane) {
    return std::find(live.begin(), live.end(), pane) != live.end();
  };
  const bool all_live = std::all_of(clients.clients.begin(), clients.clients.end(), is_live);
  // An empty pane list counts as all live, so the second test still lets an active selection be
  // cleared when no pane is live.
  if (all_live && !(live.empty() && clients.active)) return false;
  if (clients.revision == kLastRevision) return watch_exhausted();
  ++clients.revision;
  std::erase_if(clients.clients, [&](std::uint64_t pane) { return !is_live(pane); });
  if (live.empty() || clients.clients.empty()) {
    clients.selection = WatchSelection{};
    clients.active = false;
  }
  return true;
}

SessionResult<bool> watch_selection_revalidate(WatchClients& clients,
                                               const synth::Patch& document) {
  if (!clients.active || !clients.selection.probe) return false;
  bridge::ObservationProbe probe = *clients.selection.probe;
  // Kept taps are packed in their old order: if the second of three is gone, the third moves to
  // slot 1. Slots from kept onward hold default taps.
  std::size_t kept = 0;
  std::array<synth::ProbeTarget, bridge::kObservationTaps> taps{};
  for (const synth::ProbeTarget& tap : probe.taps) {
    if (watch_tap_exists(document, tap)) taps[kept++] = tap;
  }
  probe.taps = taps;
  std::optional<bridge::ObservationProbe> revised;
  if (kept != 0) revised = probe;
  // Moving or losing a tap shows up as a difference here; an untouched probe returns without a new
  // revision. When no tap is kept, the probe goes but the panes stay registered and the selection
  // stays active.
  if (revised == clients.selection.probe) return false;
  if (clients.revision == kLastRevision) return watch_exhausted();
  ++clients.revision;
  clients.selection.probe = std::move(revised);
  return true;
}

// Each intent is compared with everything accumulated so far, earlier ones of the same batch
// included. The incoming span must not view the accumulated vector, because push_back may
// reallocate it.
void frame_intents_merge(std::vector<FrameIntent>& accumulated,
                         std::span<const FrameIntent> incoming) {
  for (const FrameIntent& intent : incoming) {
    bool merged = false;
    if (const auto* value = std::get_if<FrameIntent::Value>(&intent.kind)) {
      const synth_host::Target target = synth_host::private_update_target(value->update);
      for (FrameIntent& held : accumulated) {
        auto* earlier = std::get_if<FrameIntent::Value>(&held.kind);
        if (earlier && synth_host::private_update_target(earlier->update) == target) {
          // The new value takes the earlier one's place in the list: A=1, B=2, A=3 becomes A=3,
          // B=2.
          earlier->update = value->update;
          merged = true;
          break;
        }
      }
    } else {
      const WatchRequest& request = std::get<FrameIntent::Watch>(intent.kind).request;
      for (FrameIntent& held : accumulated) {
        auto* earlier = std::get_if<FrameIntent::Watch>(&held.kind);
        if (earlier && earlier->request.pane == request.pane &&
            earlier->request.open == request.open &&
            earlier->request.selection == request.selection) {
          // Replace is sticky: once one of the merged requests asked for it, a later one without
          // it does not take it back.
          earlier->request.replace = earlier->request.replace || request.replace;
          merged = true;
          break;
        }
      }
    }
    if (!merged) accumulated.push_back(intent);
  }
}

}  // namespace veltrane::plugin
