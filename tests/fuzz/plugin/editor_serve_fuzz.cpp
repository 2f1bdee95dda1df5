// Any bytes as up to four request payloads (split at zero bytes) that
// reached the processor over the editor bridge, one after the other, served
// as its notify serves them: render diagnostics, live-signal reads and
// observes, and the editor requests (snapshots, status, admit and import
// with their patch compiled, reserve, unbound controls). Every request is
// answered with a payload the editor's decoder takes and that fits what was
// asked, and the processor's state afterwards is one it saves, matching the
// document it answered with.
//
// Each input gets a new processor whose runtime identity is always the
// same, so that the seeds' expected revisions stay current.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "core/synth_host/state/state_json.hpp"
#include "tests/fuzz/plugin/fuzz_host.hpp"

namespace {

using namespace veltrane;
namespace bridge = plugin::bridge;

class Processor {
 public:
  Processor() {
    synth_host::runtime_identity_set_for_testing(fuzz_host::kServeRuntimeIdentity);
    processor_ = plugin::new_audio_processor();
    if (processor_ == nullptr || processor_->initialize(nullptr) != vst3::kResultOk) std::abort();
  }
  ~Processor() {
    processor_->terminate();
    processor_->release();
  }
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;
  plugin::AudioProcessor& operator*() { return *processor_; }
  plugin::AudioProcessor* operator->() { return processor_; }

 private:
  plugin::AudioProcessor* processor_ = nullptr;
};

bool refused(const bridge::EditorResult<bridge::EditorOutcome>& outcome) {
  return outcome && std::holds_alternative<bridge::EditorOutcome::Refused>(outcome->kind);
}

synth_host::State saved_state(plugin::AudioProcessor& processor) {
  fuzz_host::ByteStream stream;
  if (processor.getState(&stream) != vst3::kResultOk) std::abort();
  stream.rewind();
  auto document = plugin::state_stream_read(&stream);
  if (!document) std::abort();
  auto state = synth_host::host_state_decode_json(
      std::string_view(reinterpret_cast<const char*>(document->data()), document->size()));
  if (!state) std::abort();
  return std::move(*state);
}

// The document an answer carries, if any, and whether it is a reserve's,
// whose raised allocation history only the runtime's own watermark keeps
// until the next document is published.
struct Answered {
  const bridge::HostDocument* document = nullptr;
  bool reserved = false;
};

Answered answered_document(const bridge::EditorOutcome& outcome) {
  using Out = bridge::EditorOutcome;
  if (const auto* snapshot = std::get_if<Out::Snapshot>(&outcome.kind)) {
    return {&snapshot->snapshot.document};
  }
  if (const auto* fenced = std::get_if<Out::SnapshotFenced>(&outcome.kind)) {
    return {&fenced->snapshot.document};
  }
  if (const auto* admitted = std::get_if<Out::Admitted>(&outcome.kind)) {
    return {&admitted->document};
  }
  if (const auto* reserved = std::get_if<Out::Reserved>(&outcome.kind)) {
    return {&reserved->document, true};
  }
  return {};
}

void serve(plugin::AudioProcessor& processor, std::string_view payload) {
  const std::string answer = processor.core().serve_request(payload);
  const auto outcome = bridge::editor_outcome_decode(answer);

  if (bridge::render_diagnostic_request_recognise(payload)) {
    if (!bridge::render_diagnostic_payload_decode(answer) && !refused(outcome)) std::abort();
  } else if (const auto intent = bridge::observation_request_decode(payload)) {
    const auto snapshot = bridge::observation_response_decode(answer);
    if (snapshot) {
      if (!bridge::observation_response_matches(*intent, *snapshot)) std::abort();
    } else if (!refused(outcome)) {
      std::abort();
    }
  } else {
    if (!outcome) std::abort();
    const auto expectation = bridge::editor_request_classify(payload);
    if (!expectation) {
      if (!refused(outcome)) std::abort();
    } else if (!bridge::editor_outcome_matches(*expectation, *outcome)) {
      std::abort();
    }
  }

  synth_host::State state = saved_state(processor);
  if (!outcome) return;
  const Answered answered = answered_document(*outcome);
  if (answered.document == nullptr) return;
  if (answered.reserved) state.allocations = answered.document->state.allocations;
  if (!(answered.document->state == state)) std::abort();
}

constexpr std::size_t kMaxRequests = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  Processor processor;
  for (std::size_t served = 0; served < kMaxRequests; ++served) {
    const std::size_t end = rest.find('\0');
    serve(*processor, rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
