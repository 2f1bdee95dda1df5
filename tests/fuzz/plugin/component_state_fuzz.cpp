// Any text as the document of a host state stream, framed as getState
// frames it and given to a running processor's setState and then to its
// controller's setComponentState, as a host restores a session: decoding,
// preparation (the patch compiled against the instance's budget), the
// control registry and the install. The controller answers each state as
// the processor does and mirrors exactly the states the processor takes, as
// decoded; the processor saves such a state back as one it takes again and
// saves unchanged; a refused state leaves both objects as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "tests/fuzz/plugin/fuzz_host.hpp"

namespace {

using namespace veltrane;
using fuzz_host::ByteStream;

struct Instance {
  plugin::AudioProcessor* processor = nullptr;
  plugin::EditController* controller = nullptr;
  // What the processor's getState wrote last.
  std::string saved;
};

bool known(vst3::tresult result) {
  return result == vst3::kResultOk || result == vst3::kInvalidArgument ||
         result == vst3::kResultFalse;
}

ByteStream framed(std::string_view text) {
  ByteStream stream;
  if (plugin::state_stream_write(&stream, fuzz_host::bytes_of(text)) != vst3::kResultOk) {
    std::abort();
  }
  stream.rewind();
  return stream;
}

std::string saved_state(plugin::AudioProcessor& processor) {
  ByteStream stream;
  if (processor.getState(&stream) != vst3::kResultOk) std::abort();
  stream.rewind();
  auto document = plugin::state_stream_read(&stream);
  if (!document) std::abort();
  return std::string(document->begin(), document->end());
}

// A zero-frame block, as hosts send between restores: the audio side takes
// the installed session and hands back the one it replaced.
void flush(plugin::AudioProcessor& processor) {
  vst3::ProcessData call{};
  call.symbolicSampleSize = vst3::kSample32;
  if (!known(processor.process(&call))) std::abort();
}

Instance& running_instance() {
  static Instance made = [] {
    Instance i;
    i.processor = plugin::new_audio_processor();
    vst3::FUnknown* controller = plugin::new_edit_controller();
    if (i.processor == nullptr || controller == nullptr) std::abort();
    i.controller =
        static_cast<plugin::EditController*>(static_cast<vst3::IEditController*>(controller));
    if (i.processor->initialize(nullptr) != vst3::kResultOk ||
        i.controller->initialize(nullptr) != vst3::kResultOk) {
      std::abort();
    }
    i.saved = saved_state(*i.processor);
    return i;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Instance& instance = running_instance();
  plugin::AudioProcessor& processor = *instance.processor;
  plugin::EditController& controller = *instance.controller;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = synth_host::host_state_decode_json(text);

  ByteStream to_processor = framed(text);
  const vst3::tresult taken = processor.setState(&to_processor);
  const std::uint64_t generation = controller.core().generation.load();
  ByteStream to_controller = framed(text);
  const vst3::tresult mirrored = controller.setComponentState(&to_controller);
  if (!known(taken) || !known(mirrored) || taken != mirrored) std::abort();
  if (!decoded && taken != vst3::kInvalidArgument) std::abort();
  if (mirrored == vst3::kResultOk) {
    auto lock = controller.core().model_lock.lock();
    if (!(controller.core().model.state == *decoded)) std::abort();
  } else if (controller.core().generation.load() != generation) {
    std::abort();
  }

  if (taken != vst3::kResultOk) {
    if (saved_state(processor) != instance.saved) std::abort();
    return 0;
  }
  const auto latency = synth_host::host_state_output_latency(*decoded);
  if (!latency || processor.getLatencySamples() != plugin::kRuntimeFixedLatency + *latency) {
    std::abort();
  }
  flush(processor);
  const std::string saved = saved_state(processor);
  const auto reread = synth_host::host_state_decode_json(saved);
  if (!reread || !(*reread == *decoded)) std::abort();
  ByteStream again = framed(saved);
  if (processor.setState(&again) != vst3::kResultOk) std::abort();
  flush(processor);
  if (saved_state(processor) != saved) std::abort();
  instance.saved = saved;
  return 0;
}
