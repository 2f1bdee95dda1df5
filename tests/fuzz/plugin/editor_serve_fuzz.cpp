// Any bytes as up to four request payloads (split at zero bytes) that
// reached the processor over the editor bridge, one after the other, served
// as its notify serves them: render diagnostics, live-signal reads and
// observes, and the editor requests (snapshots, status, admit and import
// with their patch compiled, reserve, unbound controls). Every request is
// answered with a payload the editor's decoder takes and that fits what was
// asked, and the processor's state afterwards is one it saves, matching the
// document it answered with.
//
// One processor serves the inputs one after the other. Once an input has
// been served, a processor whose saved bytes, authoring revision and session
// are still those it started with goes on to the next input; one that any
// request changed is replaced by a new one of the same runtime identity. So
// every input meets the same processor, the seeds' expected revisions stay
// current, and a processor is built only after an input that changed it.
// An input whose payloads decoding refused one and all is not looked at
// again: each was answered with a refusal before it reached the runtime.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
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

// The document of what the processor saves; it always saves.
std::vector<std::uint8_t> saved_document(plugin::AudioProcessor& processor) {
  fuzz_host::ByteStream stream;
  if (processor.getState(&stream) != vst3::kResultOk) std::abort();
  stream.rewind();
  auto document = plugin::state_stream_read(&stream);
  if (!document) std::abort();
  return std::move(*document);
}

// A saved document always reads back.
synth_host::State decoded_state(const std::vector<std::uint8_t>& document) {
  auto state = synth_host::host_state_decode_json(
      std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
  if (!state) std::abort();
  return std::move(*state);
}

// What a processor is like before any input reached it.
struct Untouched {
  std::vector<std::uint8_t> saved;
  synth_host::AuthoringRevision authoring;
  synth_host::SessionStatus session;
};

Untouched untouched(plugin::AudioProcessor& processor) {
  return {saved_document(processor), processor.core().authoring_revision(),
          processor.core().session_status()};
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

// Serves one payload and checks its answer. `saved` is left holding what
// the processor saves afterwards when that was read to check the answer.
void serve(plugin::AudioProcessor& processor, std::string_view payload,
           std::optional<std::vector<std::uint8_t>>& saved) {
  saved.reset();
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

  // What the processor is left with is checked here when the answer
  // carries a document, and for every input once it has been served.
  if (!outcome) return;
  const Answered answered = answered_document(*outcome);
  if (answered.document == nullptr) return;
  saved = saved_document(processor);
  synth_host::State state = decoded_state(*saved);
  if (answered.reserved) state.allocations = answered.document->state.allocations;
  if (!(answered.document->state == state)) std::abort();
}

constexpr std::size_t kMaxRequests = 4;

// The process's processor and what it was like when it was built.
struct Served {
  std::optional<Processor> processor;
  Untouched start;

  Served() { renew(); }
  void renew() {
    processor.reset();
    processor.emplace();
    start = untouched(**processor);
  }
  // Whatever the input left is a state the processor saves and reads back
  // (`last`: what it saved after the last request, when that was read); a
  // processor that no longer is as it was built makes way for a new one.
  void settle(std::optional<std::vector<std::uint8_t>> last) {
    plugin::AudioProcessor& served = **processor;
    const bool read = last.has_value();
    const std::vector<std::uint8_t> saved = read ? std::move(*last) : saved_document(served);
    bool changed = saved != start.saved;
    if (changed && !read) (void)decoded_state(saved);
    changed = changed || !(served.core().authoring_revision() == start.authoring) ||
              !(served.core().session_status() == start.session);
    if (changed) renew();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Served served;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::optional<std::vector<std::uint8_t>> saved;
  for (std::size_t count = 0; count < kMaxRequests; ++count) {
    const std::size_t end = rest.find('\0');
    serve(**served.processor, rest.substr(0, end), saved);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  served.settle(std::move(saved));
  return 0;
}
