// The identities that the processor and its editor agree on (session and
// authoring revisions, private control fences, session statuses) and their
// versioned JSON records. A read checks the JSON shape first, then nested
// revisions, then the version, then identity or coherence, so a record with
// several faults always reports the same one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/synth_host/error.hpp"

namespace veltrane::synth_host {

struct SessionRevision {
  std::uint64_t owner = 1;
  std::uint64_t number = 1;
  friend bool operator==(const SessionRevision&, const SessionRevision&) = default;
};

// Distinct from a session revision: neither is accepted for the other.
struct AuthoringRevision {
  std::uint64_t owner = 1;
  std::uint64_t number = 1;
  friend bool operator==(const AuthoringRevision&, const AuthoringRevision&) = default;
};

struct PrivateControlFence {
  SessionRevision session;
  std::uint64_t through = 0;
  friend bool operator==(const PrivateControlFence&, const PrivateControlFence&) = default;
};

struct SessionStatus {
  SessionRevision latest_admitted;
  SessionRevision installed;
  std::optional<SessionRevision> last_rendered;
  friend bool operator==(const SessionStatus&, const SessionStatus&) = default;
};

enum class RevisionKind : std::uint8_t { SessionRevision, AuthoringRevision };
enum class StatusKind : std::uint8_t { SessionStatus };
enum class FenceKind : std::uint8_t { PrivateControlFence };

struct RevisionDto {
  std::uint32_t version = 1;
  RevisionKind kind = RevisionKind::SessionRevision;
  std::uint64_t owner = 0;
  std::uint64_t number = 0;
  friend bool operator==(const RevisionDto&, const RevisionDto&) = default;
};

struct StatusDto {
  std::uint32_t version = 1;
  StatusKind kind = StatusKind::SessionStatus;
  RevisionDto latest_admitted;
  RevisionDto installed;
  std::optional<RevisionDto> last_rendered;
  friend bool operator==(const StatusDto&, const StatusDto&) = default;
};

struct FenceDto {
  std::uint32_t version = 1;
  FenceKind kind = FenceKind::PrivateControlFence;
  RevisionDto session;
  std::uint64_t through = 0;
  friend bool operator==(const FenceDto&, const FenceDto&) = default;
};

RevisionDto session_revision_to_transport(SessionRevision revision) noexcept;
RevisionDto authoring_revision_to_transport(AuthoringRevision revision) noexcept;
FenceDto private_control_fence_to_transport(const PrivateControlFence& fence) noexcept;
StatusDto session_status_to_transport(const SessionStatus& status) noexcept;

// Checks of records already decoded (as part of a larger message).
HostResult<SessionRevision> session_revision_from_dto(const RevisionDto& dto);
HostResult<AuthoringRevision> authoring_revision_from_dto(const RevisionDto& dto);
HostResult<PrivateControlFence> private_control_fence_from_dto(const FenceDto& dto);
HostResult<SessionStatus> session_status_from_dto(const StatusDto& dto);

// Reads from JSON text (object or array form) and checks.
HostResult<SessionRevision> session_revision_from_transport(std::string_view text);
HostResult<AuthoringRevision> authoring_revision_from_transport(std::string_view text);
HostResult<PrivateControlFence> private_control_fence_from_transport(std::string_view text);
HostResult<SessionStatus> session_status_from_transport(std::string_view text);

// Compact JSON text of a record.
std::string revision_transport_json(const RevisionDto& dto);
std::string status_transport_json(const StatusDto& dto);
std::string fence_transport_json(const FenceDto& dto);

// Builds a status and checks that its three revisions are coherent.
HostResult<SessionStatus> session_status_new(SessionRevision latest_admitted,
                                             SessionRevision installed,
                                             std::optional<SessionRevision> last_rendered);

}  // namespace veltrane::synth_host
