// The saved-control owner of an active replay, on the engine worker: admits
// one request at a time into the source's pending slot, collects the
// responses the audio side returns and answers every command exactly once,
// `Applied`, `Refused` or `Unknown`. Never blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/saved_controls/saved_control_command.hpp"
#include "engine/saved_controls/saved_control_source.hpp"

namespace veltrane::engine {

inline constexpr std::string_view kSavedControlChangedText =
    "Saved document/revision or replay stream changed";
inline constexpr std::string_view kSavedControlReclaimText =
    "Reclaim the previous saved control receipt first";
inline constexpr std::string_view kSavedControlForeignText =
    "Saved source returned a foreign request receipt";
inline constexpr std::string_view kSavedControlClaimedText =
    "Saved source claimed the request without a completed receipt";
inline constexpr std::string_view kSavedControlJoinedText =
    "Joined saved source did not return the admitted request owner";
inline constexpr std::string_view kSavedControlDroppedText =
    "Saved control owner ended without completing the admitted request";
inline constexpr std::string_view kSavedControlUnboundText =
    "This saved replay has no bound control endpoint";

struct AdmittedSavedControl {
  SavedControlIdentity controls;
  ReplyPublisher<SubmitReply> reply;
  SavedControlIdentities identities;
};

class SavedControlOwner {
 public:
  SavedControlOwner(std::shared_ptr<SavedControlSource> source, SavedControlsRef controls,
                    std::uint64_t document, std::uint64_t revision, SavedControlIdentity identity);
  SavedControlOwner(SavedControlOwner&& other) noexcept;
  SavedControlOwner& operator=(SavedControlOwner&&) = delete;
  SavedControlOwner(const SavedControlOwner&) = delete;
  SavedControlOwner& operator=(const SavedControlOwner&) = delete;
  // A request still admitted is answered `Unknown`.
  ~SavedControlOwner();

  // The last control state the source confirmed.
  SavedControlsRef controls;
  std::uint64_t document = 0;
  // Advances by one with every applied revision.
  std::uint64_t revision = 0;
  std::uint64_t stream = 0;
  std::optional<AdmittedSavedControl> admitted;
  SavedControlIdentity identity;
  std::shared_ptr<SavedControlSource> source;
  // A request occupies the source's pending slot.
  bool in_flight = false;
};

// Collects responses first, then answers or admits the command.
void handle_saved_control_command(SavedControlOwner& owner, SavedControlCommand command);
// Once per worker pass while the replay runs.
void collect_saved_control_responses(SavedControlOwner& owner);
// The orderly end: collects, then answers a request still admitted
// `Unknown`.
void join_saved_control_owner(SavedControlOwner& owner);
// Routes the command to the replay's owner; without one, answers it at once
// with "This saved replay has no bound control endpoint".
void dispatch_saved_control_command(std::optional<SavedControlOwner>& owner,
                                    SavedControlCommand command);
// Answers a command that no owner will take with `text`.
void refuse_saved_control_command(SavedControlCommand command, std::string_view text);

}  // namespace veltrane::engine
