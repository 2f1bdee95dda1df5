// What a host snapshot means for the local editor: a reload, another sound,
// a private value lost or confirmed, the end of a private gesture, or just a
// fresh coherent picture; then the queued document edit prepared as the
// request the scheduler sends.
#pragma once

#include "app/plugin/editor/coordinator.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kGestureDiscardedText =
    "The sound changed; the unfinished parameter edit was discarded.";
inline constexpr std::string_view kControlsChangedText =
    "The controls changed before this edit finished. Current values were kept.";
inline constexpr std::string_view kLiveParameterChangedText =
    "The live parameter changed before this edit finished; make the edit again.";

editor::SessionResult<void> coordinator_apply_snapshot(EditorCoordinator& coordinator,
                                                       CoordinatorServices& services,
                                                       RequestKind kind,
                                                       const editor::HostSnapshot& snapshot);

// The queued edit, consumed whether or not it can be prepared, becomes the
// edit in flight.
editor::SessionResult<void> coordinator_prepare_queued_edit(EditorCoordinator& coordinator,
                                                            CoordinatorServices& services);

// The control work an answer leaves in doubt: the batch in flight and the
// private gesture.
void coordinator_drop_batch_and_gesture(EditorCoordinator& coordinator) noexcept;

// Used, retired, dormant and free host parameter slots of a state.
SlotInventory slot_inventory_of(const synth_host::State& state,
                                const synth_host::AuthoringRevision& authoring) noexcept;

// The document of a host state, for reading and checking control values.
DeliveryDocument delivery_document_of(const editor::HostSnapshot& snapshot);

}  // namespace veltrane::plugin
