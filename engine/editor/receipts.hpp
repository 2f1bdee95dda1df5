// Accepting the processor's answer to the pending edit: the right request,
// an unchanged local history, the expected revisions, the requested sound,
// bindings and allocation history, and nothing else. Only then is the edit
// committed to the local histories and the returned host state adopted.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "engine/editor/session.hpp"

namespace veltrane::editor {

inline constexpr std::string_view kOtherRequestText =
    "response belongs to a different editor request";
inline constexpr std::string_view kHistoryChangedText =
    "prepared editor history changed before completion";
inline constexpr std::string_view kMismatchedResultText =
    "response does not match the prepared operation";
inline constexpr std::string_view kUnsupportedRequestText = "unsupported editor request";
inline constexpr std::string_view kInvalidAdmissionText =
    "host returned an invalid admission receipt";
inline constexpr std::string_view kUnrequestedBindingText =
    "host returned an unrequested binding admission";
inline constexpr std::string_view kDiscardedHistoryText =
    "host discarded accepted allocation history";
inline constexpr std::string_view kUnrequestedSoundText =
    "host returned an unrequested sound admission";
inline constexpr std::string_view kInvalidReservationText =
    "host returned an invalid reservation receipt";
inline constexpr std::string_view kUnrequestedHistoryText =
    "host returned unrequested allocation history";
inline constexpr std::string_view kReservationBindingsText =
    "host changed binding history during reservation";
inline constexpr std::string_view kReservationTopologyText =
    "host changed voice-pool topology during reservation";
inline constexpr std::string_view kReservationStructureText =
    "host changed sound structure during reservation";

// The processor's answer as the bridge decoded it.
struct EditorResponse {
  struct Refused {
    enum class Kind : std::uint8_t { Stale, Rejected, Other };
    Kind kind = Kind::Other;
    std::string reason;
  };
  struct Admitted {
    HostDocument document;
  };
  struct Reserved {
    HostDocument document;
  };
  // Any other result kind of the bridge.
  struct Other {};
  RequestId id{};
  std::variant<Refused, Admitted, Reserved, Other> kind;
};

// Whether the local document changed. A failed check leaves the edit
// pending; a refusal removes it.
SessionResult<bool> editor_response_match(EditorSession& session, const PreparedTicket& ticket,
                                          EditorResponse response);

// The candidate with the returned document's values: parameters of nodes
// of the same id and kind, and macros of the same id, in the candidate's
// own precisions. The sounds must fit the limits.
SessionResult<sound::SealedSoundDocument> candidate_value_transfer_from_state(
    const synth_host::State& returned, const sound::SealedSoundDocument& candidate,
    const ResourceHandle& resources);

void binding_history_push(EditorSession& session, sound::SoundHistoryKey key, BindingSide before,
                          BindingSide after);
std::optional<BindingSide> binding_history_side(const EditorSession& session,
                                                const sound::SoundHistoryKey& key,
                                                sound::HistoryDirection direction);

void adopt_reserved_state(EditorSession& session, HostImage returned);
void adopt_admitted_state(EditorSession& session, HostImage returned);
void adopt_admitted_exposure(EditorSession& session, HostImage returned);

}  // namespace veltrane::editor
