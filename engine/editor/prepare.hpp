// Preparing an edit: the observed host must still be the session's, the
// request that expresses the edit is chosen, the processor's document
// replacement is checked in advance, and the edit becomes the session's one
// pending edit. Nothing to do is success without a ticket.
#pragma once

#include <optional>
#include <vector>

#include "engine/editor/session.hpp"

namespace veltrane::editor {

inline constexpr std::string_view kMissingPreparedSoundText = "missing prepared sound";
inline constexpr std::string_view kImportUnchangedText = "sound import requires a changed sound";
inline constexpr std::string_view kMissingImportedSoundText = "missing imported sound";
inline constexpr std::string_view kBindingEditsNeedSoundText =
    "binding edits require a sound admission";

SessionResult<PreparedTicket> prepare_sound_edit(EditorSession& session,
                                                 const HostSnapshot& snapshot,
                                                 sound::AuthoringResult transaction,
                                                 BindingsRequest bindings);
SessionResult<std::optional<PreparedTicket>> prepare_history_undo(EditorSession& session,
                                                                  const HostSnapshot& snapshot,
                                                                  BindingsRequest bindings);
SessionResult<std::optional<PreparedTicket>> prepare_history_redo(EditorSession& session,
                                                                  const HostSnapshot& snapshot,
                                                                  BindingsRequest bindings);
SessionResult<PreparedTicket> sound_import_prepare(EditorSession& session,
                                                   const HostSnapshot& snapshot,
                                                   sound::AuthoringResult transaction,
                                                   std::vector<Target> selection,
                                                   NewTargetPolicy policy);
// The processor's replacement of the image's document by the candidate with
// these bindings would succeed.
SessionResult<void> candidate_replacement_preflight(const EditorSession& session,
                                                    const HostImage& image,
                                                    const sound::SealedSoundDocument& candidate,
                                                    const BindingsRequest& bindings);
// The planned state of that replacement.
SessionResult<synth_host::ValidatedHostState> candidate_replacement_plan(
    const EditorSession& session, const HostImage& image,
    const sound::SealedSoundDocument& candidate, const BindingsRequest& bindings);

// The allocations a request carries: the session's counters as a history.
AllocationHistory session_allocations(const EditorSession& session);
AllocationHistory result_allocations(const sound::AuthoringResult& result);

}  // namespace veltrane::editor
