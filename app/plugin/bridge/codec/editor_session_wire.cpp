/*
 * Turns the session's admit, import and reserve requests into wire requests, and decoded outcomes
 * into the responses the session understands. Sounds are written as JSON texts first, and a
 * failure there ends the conversion before a request exists. The ticket's identity is put into
 * each response, which lets the session pair it with its request.
 */
#include "app/plugin/bridge/codec/editor_session_wire.hpp"

#include <array>
#include <memory>
#include <utility>

#include "core/fx/graph/effect_document_json.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace veltrane::plugin::bridge {
namespace {

// Patch and effects are dereferenced without a test, so the sound must hold both. They are encoded
// separately because the wire keeps them as two texts.
EditorResult<SoundWire> sound_to_wire(const sound::SealedSoundDocument& sound) {
  auto patch = synth::encode_patch_json(sound::program_patch(*sound.patch()));
  if (!patch) return tl::unexpected(payload_failure());
  auto effects = fx::write_effect_document_json(*sound.effects());
  if (!effects) return tl::unexpected(payload_failure());
  return SoundWire{std::move(*patch), std::move(*effects)};
}

}  // namespace

EditorResult<PreparedRequestWire> editor_request_to_wire(const editor::EditorRequest& request) {
  using editor::EditorRequest;
  if (const auto* admit = std::get_if<EditorRequest::Admit>(&request.kind)) {
    auto baseline = sound_to_wire(admit->baseline);
    if (!baseline) return tl::unexpected(std::move(baseline.error()));
    auto candidate = sound_to_wire(admit->candidate);
    if (!candidate) return tl::unexpected(std::move(candidate.error()));
    // Only the candidate is retained, as a shared copy of its own; the baseline goes along as text
    // alone.
    return PreparedRequestWire{
        RequestWire{RequestWire::Admit{admit->expected, std::move(*baseline), std::move(*candidate),
                                       admit->allocations, admit->bindings}},
        std::make_shared<const sound::SealedSoundDocument>(admit->candidate)};
  }
  if (const auto* import = std::get_if<EditorRequest::Import>(&request.kind)) {
    auto candidate = sound_to_wire(import->candidate);
    if (!candidate) return tl::unexpected(std::move(candidate.error()));
    return PreparedRequestWire{
        RequestWire{RequestWire::Import{import->expected, std::move(*candidate),
                                        import->allocations, import->bindings}},
        std::make_shared<const sound::SealedSoundDocument>(import->candidate)};
  }
  if (const auto* reserve = std::get_if<EditorRequest::Reserve>(&request.kind)) {
    // A reservation carries no sound, so there is no storage to retain.
    return PreparedRequestWire{
        RequestWire{RequestWire::Reserve{reserve->expected, reserve->allocations}}, nullptr};
  }
  return tl::unexpected(payload_failure());
}

editor::RequestId request_id_of(const RequestTicket& ticket) noexcept {
  return {ticket.owner, ticket.connection, ticket.number};
}

editor::EditorResponse editor_response_from_outcome(const RequestTicket& ticket,
                                                    const EditorOutcome& outcome) {
  using editor::EditorResponse;
  // Starting from Other covers the snapshot, status and control outcomes, which match none of the
  // branches below.
  EditorResponse response{request_id_of(ticket), EditorResponse::Other{}};
  if (const auto* admitted = std::get_if<EditorOutcome::Admitted>(&outcome.kind)) {
    response.kind = EditorResponse::Admitted{admitted->document};
  } else if (const auto* reserved = std::get_if<EditorOutcome::Reserved>(&outcome.kind)) {
    response.kind = EditorResponse::Reserved{reserved->document};
  } else if (const auto* refused = std::get_if<EditorOutcome::Refused>(&outcome.kind)) {
    // By the refusal's position: stale, rejected, invalid, unsupported.
    static constexpr std::array<EditorResponse::Refused::Kind, 4> kKinds{
        EditorResponse::Refused::Kind::Stale, EditorResponse::Refused::Kind::Rejected,
        EditorResponse::Refused::Kind::Rejected, EditorResponse::Refused::Kind::Other};
    EditorResponse::Refused refusal;
    // Rejected and invalid, at positions 1 and 2, both become Rejected, and unsupported, at 3,
    // becomes Other. Only the reason text still tells the first two apart.
    refusal.kind = kKinds[static_cast<std::size_t>(refused->refusal)];
    // Stale and unsupported refusals decode without a message and so give an empty reason.
    refusal.reason = refused->message.value_or(std::string());
    response.kind = std::move(refusal);
  }
  return response;
}

}  // namespace veltrane::plugin::bridge
