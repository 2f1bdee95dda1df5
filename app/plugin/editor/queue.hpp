// The coordinator's three ways of taking work from the hosted editor: a
// document edit queued to be prepared and sent as one host admission, a
// live control value queued for the next private batch, and the user's
// reload from the host. Each only records the intention; the pump sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/plugin/editor/coordinator.hpp"
#include "core/sound/edit/design_edit.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kWaitingForHostText = "waiting for the host document";
inline constexpr std::string_view kSoundChangedText = "The sound changed; make this edit again";
inline constexpr std::string_view kColdGlobalQueueText = "cold globals require prepared authoring";
inline constexpr std::string_view kTooManyControlsText = "too many pending physical controls";
inline constexpr std::string_view kReloadUncertainText =
    "Reconnect the host before reloading an uncertain edit; it may already have committed";
inline constexpr std::size_t kMaximumPendingControls = 256;

// An edit the editor asks the host to admit.
struct DocumentEdit {
  // Design changes made against a revision of the sound history; applied
  // locally as one labelled transaction first.
  struct Design {
    std::uint64_t revision = 0;
    std::string label;
    std::vector<sound::DesignEdit> edits;
  };
  // A transaction already applied (or a change of bindings alone).
  struct Transaction {
    std::uint64_t revision = 0;
    sound::AuthoringResult result;
    editor::BindingsRequest bindings;
  };
  struct ExposureChange {
    synth_host::AuthoringRevision revision;
    std::vector<synth_host::Target> selection;
    std::optional<synth_host::NewTargetPolicy> policy;
  };
  struct ExposureUndo {
    synth_host::AuthoringRevision revision;
  };
  struct ExposureRedo {
    synth_host::AuthoringRevision revision;
  };
  std::variant<Design, Transaction, QueuedEdit::GlobalAuthoring, QueuedEdit::SetControl,
               QueuedEdit::Undo, QueuedEdit::Redo, ExposureChange, ExposureUndo, ExposureRedo>
      kind;
};

editor::SessionResult<void> queue_document_edit(EditorCoordinator& coordinator, DocumentEdit edit);

editor::SessionResult<void> queue_physical_control(EditorCoordinator& coordinator,
                                                   const editor::PhysicalControl& value);

// Throws the local picture away: the next snapshot resets local history,
// and reconciles an edit left uncertain by an earlier connection.
editor::SessionResult<void> coordinator_reload(EditorCoordinator& coordinator,
                                               CoordinatorServices& services);

// A snapshot, fenced snapshot or control batch is awaited.
bool coordinator_snapshot_or_controls_outstanding(const EditorCoordinator& coordinator) noexcept;

}  // namespace veltrane::plugin
