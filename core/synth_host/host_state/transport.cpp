/*
 * Converts session and authoring revisions, session statuses and control fences to versioned JSON
 * records and back. On the way out, a to_transport function stamps the version and kind and a
 * transport_json function writes the text. On the way in, the text is first parsed by shape, then
 * a from_dto function checks version, kind and numbers before it builds the domain value. Statuses
 * also pass through session_status_new, which checks that their revisions fit together.
 */
#include "core/synth_host/host_state/transport.hpp"

#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::json {

// Session and authoring revisions share one record shape, so this name is all that tells them
// apart in the text.
template <>
struct Choice<synth_host::RevisionKind> {
  static constexpr base::EnumNames<synth_host::RevisionKind> kNames =
      base::enum_names<synth_host::RevisionKind>("session_revision", "authoring_revision");
};
// There is only one name, so a text with another kind already fails in parsing. This is why
// session_status_from_dto tests the version but not the kind; fences work the same way.
template <>
struct Choice<synth_host::StatusKind> {
  static constexpr base::EnumNames<synth_host::StatusKind> kNames =
      base::enum_names<synth_host::StatusKind>("session_status");
};
template <>
struct Choice<synth_host::FenceKind> {
  static constexpr base::EnumNames<synth_host::FenceKind> kNames =
      base::enum_names<synth_host::FenceKind>("private_control_fence");
};

template <>
struct Record<synth_host::RevisionDto> {
  using R = synth_host::RevisionDto;
  static constexpr std::string_view kName = "RevisionDto";
  static constexpr auto kFields = fields(field("version", &R::version), field("kind", &R::kind),
                                         field("owner", &R::owner), field("number", &R::number));
};

// The nested revisions are full records with their own version and kind. Only last_rendered may be
// missing, which stands for a session that has no rendered revision to report.
template <>
struct Record<synth_host::StatusDto> {
  using S = synth_host::StatusDto;
  static constexpr std::string_view kName = "StatusDto";
  static constexpr auto kFields =
      fields(field("version", &S::version), field("kind", &S::kind),
             field("latest_admitted", &S::latest_admitted), field("installed", &S::installed),
             field("last_rendered", &S::last_rendered, Presence::Optional));
};

template <>
struct Record<synth_host::FenceDto> {
  using F = synth_host::FenceDto;
  static constexpr std::string_view kName = "FenceDto";
  static constexpr auto kFields =
      fields(field("version", &F::version), field("kind", &F::kind), field("session", &F::session),
             field("through", &F::through));
};

}  // namespace veltrane::json

namespace veltrane::synth_host {
namespace {

// Stamped on every record, nested ones included, and compared for equality on reading. Raising it
// would therefore refuse all text written with the old number.
constexpr std::uint32_t kTransportVersion = 1;
constexpr json::WriterOptions kCompactTransport{true, json::NumberLayout{}};

template <class T>
HostResult<T> refuse(std::string_view text) {
  return tl::unexpected(HostError::invalid(text));
}

// Checks the shape only. Version, zero and coherence rules belong to the from_dto functions, so
// the result must go through one of them.
template <class Dto>
HostResult<Dto> read_dto(std::string_view text) {
  auto dto = json::read_document<Dto>(text);
  if (!dto) return tl::unexpected(HostError::json(std::move(dto.error())));
  return std::move(*dto);
}

template <class Dto>
std::string write_dto(const Dto& dto) {
  std::string out;
  json::Writer writer(out, kCompactTransport);
  // Integers, choices and nested records: nothing here can be refused.
  (void)json::write(writer, dto);
  return out;
}

// All revisions must have the same owner, and their numbers must keep the order rendered,
// installed, latest, with equality allowed. For latest 7 and installed 5, a rendered 4 passes;
// installed 8 fails, and so does rendered 6 with installed 5. Owners are compared first because
// numbers of different owners have no common order here.
bool coherent(const SessionStatus& status) {
  const SessionRevision& latest = status.latest_admitted;
  if (status.installed.owner != latest.owner || status.installed.number > latest.number) {
    return false;
  }
  if (const auto& rendered = status.last_rendered) {
    return rendered->owner == latest.owner && rendered->number <= status.installed.number;
  }
  // Without a rendered revision, the test of installed against latest is enough.
  return true;
}

}  // namespace

// Copies the numbers without checking them. A zero owner or number is refused only when the record
// is read back.
RevisionDto session_revision_to_transport(SessionRevision revision) noexcept {
  return RevisionDto{kTransportVersion, RevisionKind::SessionRevision, revision.owner,
                     revision.number};
}

RevisionDto authoring_revision_to_transport(AuthoringRevision revision) noexcept {
  return RevisionDto{kTransportVersion, RevisionKind::AuthoringRevision, revision.owner,
                     revision.number};
}

FenceDto private_control_fence_to_transport(const PrivateControlFence& fence) noexcept {
  return FenceDto{kTransportVersion, FenceKind::PrivateControlFence,
                  session_revision_to_transport(fence.session), fence.through};
}

StatusDto session_status_to_transport(const SessionStatus& status) noexcept {
  StatusDto dto{kTransportVersion, StatusKind::SessionStatus,
                session_revision_to_transport(status.latest_admitted),
                session_revision_to_transport(status.installed), std::nullopt};
  // An absent revision stays absent; it is not turned into a record of zeros, which the reading
  // side would refuse.
  if (status.last_rendered)
    dto.last_rendered = session_revision_to_transport(*status.last_rendered);
  return dto;
}

HostResult<SessionRevision> session_revision_from_dto(const RevisionDto& dto) {
  // Version and kind come before the zero test, so an authoring revision passed here is reported
  // as the wrong transport, whatever its numbers are.
  if (dto.version != kTransportVersion || dto.kind != RevisionKind::SessionRevision) {
    return refuse<SessionRevision>(texts::kSessionTransport);
  }
  // Zero is not a valid owner or number, so a record with either one left at zero is refused.
  if (dto.owner == 0 || dto.number == 0) return refuse<SessionRevision>(texts::kZeroSession);
  return SessionRevision{dto.owner, dto.number};
}

HostResult<AuthoringRevision> authoring_revision_from_dto(const RevisionDto& dto) {
  if (dto.version != kTransportVersion || dto.kind != RevisionKind::AuthoringRevision) {
    return refuse<AuthoringRevision>(texts::kAuthoringTransport);
  }
  if (dto.owner == 0 || dto.number == 0) return refuse<AuthoringRevision>(texts::kZeroAuthoring);
  return AuthoringRevision{dto.owner, dto.number};
}

// The nested session is checked first, so its error wins over a wrong version of the fence itself.
// The value of through is passed on unchecked.
HostResult<PrivateControlFence> private_control_fence_from_dto(const FenceDto& dto) {
  auto session = session_revision_from_dto(dto.session);
  if (!session) return tl::unexpected(std::move(session.error()));
  if (dto.version != kTransportVersion) return refuse<PrivateControlFence>(texts::kFenceTransport);
  return PrivateControlFence{*session, dto.through};
}

// The first error wins, in the order latest, installed, rendered, the version of the status
// itself, and last the coherence of the three.
HostResult<SessionStatus> session_status_from_dto(const StatusDto& dto) {
  auto latest = session_revision_from_dto(dto.latest_admitted);
  if (!latest) return tl::unexpected(std::move(latest.error()));
  auto installed = session_revision_from_dto(dto.installed);
  if (!installed) return tl::unexpected(std::move(installed.error()));
  std::optional<SessionRevision> rendered;
  if (dto.last_rendered) {
    auto revision = session_revision_from_dto(*dto.last_rendered);
    if (!revision) return tl::unexpected(std::move(revision.error()));
    rendered = *revision;
  }
  if (dto.version != kTransportVersion) return refuse<SessionStatus>(texts::kStatusTransport);
  return session_status_new(*latest, *installed, rendered);
}

// The text functions from here on work in two steps: a malformed text gives a JSON error from
// read_dto, a well-formed one that breaks a rule gives an invalid error from from_dto.
HostResult<SessionRevision> session_revision_from_transport(std::string_view text) {
  auto dto = read_dto<RevisionDto>(text);
  if (!dto) return tl::unexpected(std::move(dto.error()));
  return session_revision_from_dto(*dto);
}

HostResult<AuthoringRevision> authoring_revision_from_transport(std::string_view text) {
  auto dto = read_dto<RevisionDto>(text);
  if (!dto) return tl::unexpected(std::move(dto.error()));
  return authoring_revision_from_dto(*dto);
}

HostResult<PrivateControlFence> private_control_fence_from_transport(std::string_view text) {
  auto dto = read_dto<FenceDto>(text);
  if (!dto) return tl::unexpected(std::move(dto.error()));
  return private_control_fence_from_dto(*dto);
}

HostResult<SessionStatus> session_status_from_transport(std::string_view text) {
  auto dto = read_dto<StatusDto>(text);
  if (!dto) return tl::unexpected(std::move(dto.error()));
  return session_status_from_dto(*dto);
}

// Writes the record as given, with no check of its version or numbers.
std::string revision_transport_json(const RevisionDto& dto) { return write_dto(dto); }
std::string status_transport_json(const StatusDto& dto) { return write_dto(dto); }
std::string fence_transport_json(const FenceDto& dto) { return write_dto(dto); }

// Checks how the revisions relate, not whether they are zero; for statuses that are read,
// session_revision_from_dto has done that before.
HostResult<SessionStatus> session_status_new(SessionRevision latest_admitted,
                                             SessionRevision installed,
                                             std::optional<SessionRevision> last_rendered) {
  SessionStatus status{latest_admitted, installed, last_rendered};
  if (!coherent(status)) return refuse<SessionStatus>(texts::kIncoherentStatus);
  return status;
}

}  // namespace veltrane::synth_host
