/*
 * Sorts bridge payloads by trying decoders in turn, then judges whether a response answers a
 * request. Render diagnostics are tried first, observations second, and editor payloads last; only
 * the editor decoder's failure is reported, as a codec error. classify_request stores what it
 * learned from the request, and response_matches later compares that with the value from
 * decode_response.
 */
#include "app/plugin/bridge/codec/client_codec.hpp"

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"

namespace veltrane::plugin::bridge {
namespace {

BridgeError codec_error(const EditorFailure& failure) {
  return BridgeError{BridgeErrorKind::codec, failure.text};
}

class EditorClientCodec final : public BridgeClientCodec {
 public:
  BridgeResult<RequestClassification> classify_request(std::string_view payload) const override {
    if (render_diagnostic_request_recognise(payload)) {
      // The null expectation means there is nothing to compare an answer with, so response_matches
      // returns false for this class.
      return RequestClassification{kRenderDiagnosticClass, nullptr};
    }
    // A failed decode only means that this is not an observation request, so its error is dropped
    // and the editor decoder gets the payload.
    if (auto intent = observation_request_decode(payload)) {
      const bool observe = std::holds_alternative<ObservationIntent::Observe>(intent->kind);
      return RequestClassification{observe ? kObservationObserveClass : kObservationReadClass,
                                   std::make_shared<const ObservationIntent>(std::move(*intent))};
    }
    auto expectation = editor_request_classify(payload);
    if (!expectation) return tl::unexpected(codec_error(expectation.error()));
    const RequestClass request_class = expectation->request_class;
    return RequestClassification{
        request_class, std::make_shared<const RequestExpectation>(std::move(*expectation))};
  }

  BridgeResult<DecodedResponse> decode_response(std::string_view payload) const override {
    if (auto diagnostics = render_diagnostic_payload_decode(payload)) {
      return DecodedResponse{ResponseKind::render_diagnostic,
                             std::make_shared<const RenderDiagnosticSnapshot>(*diagnostics)};
    }
    if (auto snapshot = observation_response_decode(payload)) {
      return DecodedResponse{ResponseKind::observation,
                             std::make_shared<const ObservationSnapshot>(std::move(*snapshot))};
    }
    auto outcome = editor_outcome_decode(payload);
    if (!outcome) return tl::unexpected(codec_error(outcome.error()));
    // Read before the outcome is moved into shared ownership below.
    const bool refused = std::holds_alternative<EditorOutcome::Refused>(outcome->kind);
    return DecodedResponse{refused ? ResponseKind::refusal : ResponseKind::editor_result,
                           std::make_shared<const EditorOutcome>(std::move(*outcome))};
  }

  bool response_matches(const RequestClassification& request,
                        const DecodedResponse& response) const override {
    if (request.expectation == nullptr) return false;
    // The class number tells which type the stored expectation has, and the casts do not check it.
    // This relies on both observation classes being no greater than kObservationObserveClass and
    // the editor's classes being above it.
    if (request.request_class <= kObservationObserveClass) {
      // The kind is tested before the value is cast, since `kind` is what tells the type behind
      // `value`.
      return response.kind == ResponseKind::observation &&
             observation_response_matches(
                 *static_cast<const ObservationIntent*>(request.expectation.get()),
                 *static_cast<const ObservationSnapshot*>(response.value.get()));
    }
    // A refusal has a kind of its own, so it does not count as a match even though it also holds
    // an EditorOutcome.
    if (response.kind != ResponseKind::editor_result) {
      return false;
    }
    return editor_outcome_matches(
        *static_cast<const RequestExpectation*>(request.expectation.get()),
        *static_cast<const EditorOutcome*>(response.value.get()));
  }
};

}  // namespace

std::shared_ptr<const BridgeClientCodec> editor_client_codec() {
  return std::make_shared<const EditorClientCodec>();
}

}  // namespace veltrane::plugin::bridge
