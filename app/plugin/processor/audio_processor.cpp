/*
 * Passes the host's calls on to one ProcessorCore and answers the fixed questions about buses and
 * formats itself. There is one event input and one stereo audio output, and has_bus, getBusInfo,
 * activateBus and the two arrangement calls must agree on that. Calls with work for the core,
 * latency aside, go through run_guarded, which sets the floating-point state around the body and
 * hands back a result code; those given a pointer the core needs test it for null first.
 * new_audio_processor does its own catching, because it returns a pointer and not a result.
 */
#include "app/plugin/processor/audio_processor.hpp"

#include <cstring>
#include <new>

#include "app/plugin/com/guard.hpp"
#include "app/plugin/com/identifiers.hpp"
#include "app/plugin/com/interface_tables.hpp"
#include "app/plugin/strings/host_strings.hpp"
#include "platform/cpu/float_control.hpp"

namespace veltrane::plugin {
namespace {

bool is_event_input(vst3::MediaType type, vst3::BusDirection dir) {
  return type == vst3::kEvent && dir == vst3::kInput;
}
bool is_audio_output(vst3::MediaType type, vst3::BusDirection dir) {
  return type == vst3::kAudio && dir == vst3::kOutput;
}
// An audio input or an event output matches neither test, so getBusCount reports 0 for it.
bool has_bus(vst3::MediaType type, vst3::BusDirection dir) {
  return is_event_input(type, dir) || is_audio_output(type, dir);
}

// Our code runs in the default floating-point environment: a host thread
// with flushing set (Ardour's) would change rendered bits and make the
// runtime refuse sounds whose numerics need subnormals.
template <class Body>
vst3::tresult run_guarded(Body&& body) noexcept {
  // Declared ahead of the guarded call so that it is destroyed after it: the host's state comes
  // back even when the body fails.
  const cpu::ScopedFloatControl float_control{cpu::FloatControlState{}};
  return guarded(std::forward<Body>(body));
}

}  // namespace

std::span<const FaceEntry> AudioProcessor::interfaces() noexcept {
  return kAudioProcessorInterfaces;
}

vst3::tresult AudioProcessor::initialize(vst3::FUnknown* context) noexcept {
  return run_guarded([&] { return core_.initialize(context); });
}

vst3::tresult AudioProcessor::terminate() noexcept {
  return run_guarded([&] { return core_.terminate(); });
}

vst3::tresult AudioProcessor::getControllerClassId(char* classId) noexcept {
  if (classId == nullptr) return vst3::kInvalidArgument;
  // Copies the raw id bytes and adds no terminator; the caller's buffer must have room for all of
  // them.
  std::memcpy(classId, kControllerClassId.bytes, sizeof kControllerClassId.bytes);
  return vst3::kResultOk;
}

vst3::tresult AudioProcessor::setIoMode(vst3::IoMode /*mode*/) noexcept { return vst3::kResultOk; }

vst3::int32 AudioProcessor::getBusCount(vst3::MediaType type, vst3::BusDirection dir) noexcept {
  return has_bus(type, dir) ? 1 : 0;
}

vst3::tresult AudioProcessor::getBusInfo(vst3::MediaType type, vst3::BusDirection dir,
                                         vst3::int32 index, vst3::BusInfo* bus) noexcept {
  if (bus == nullptr || index != 0 || !has_bus(type, dir)) return vst3::kInvalidArgument;
  return run_guarded([&] {
    // has_bus has left only two cases, so whatever is not the event input is the audio output.
    const bool events = is_event_input(type, dir);
    bus->mediaType = type;
    bus->direction = dir;
    // For events this counts note channels, the same 16 that the block input accepts as 0 to 15;
    // for audio it counts speaker channels.
    bus->channelCount = events ? 16 : 2;
    copy_utf8_to_sdk_string16(events ? "Notes" : "Stereo", bus->name, 128);
    bus->busType = vst3::kMain;
    bus->flags = vst3::BusInfo::kDefaultActive;
    return vst3::kResultOk;
  });
}

vst3::tresult AudioProcessor::getRoutingInfo(vst3::RoutingInfo* /*inInfo*/,
                                             vst3::RoutingInfo* /*outInfo*/) noexcept {
  return vst3::kNotImplemented;
}

vst3::tresult AudioProcessor::activateBus(vst3::MediaType type, vst3::BusDirection dir,
                                          vst3::int32 index, vst3::TBool /*state*/) noexcept {
  // The requested state is not used: the call only confirms that the bus exists.
  return index == 0 && has_bus(type, dir) ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult AudioProcessor::setActive(vst3::TBool state) noexcept {
  // TBool is a byte, and any nonzero value counts as true.
  return run_guarded([&] { return core_.set_active(state != 0); });
}

vst3::tresult AudioProcessor::setState(vst3::IBStream* state) noexcept {
  if (state == nullptr) return vst3::kInvalidArgument;
  return run_guarded([&] { return core_.set_state(state); });
}

vst3::tresult AudioProcessor::getState(vst3::IBStream* state) noexcept {
  if (state == nullptr) return vst3::kInvalidArgument;
  return run_guarded([&] { return core_.get_state(state); });
}

vst3::tresult AudioProcessor::setBusArrangements(vst3::SpeakerArrangement* /*inputs*/,
                                                 vst3::int32 numIns,
                                                 vst3::SpeakerArrangement* outputs,
                                                 vst3::int32 numOuts) noexcept {
  // The null test must stand before outputs[0]. One output with numIns of 1 gives kResultFalse
  // even when it is stereo. Nothing is stored, since getBusArrangement reports stereo in any case.
  const bool stereo_only =
      numIns == 0 && numOuts == 1 && outputs != nullptr && outputs[0] == vst3::kStereo;
  return stereo_only ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult AudioProcessor::getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                                vst3::SpeakerArrangement* arr) noexcept {
  // The only input is the event bus, which has no speaker arrangement, so asking for an input is
  // an invalid argument.
  if (dir != vst3::kOutput || index != 0 || arr == nullptr) return vst3::kInvalidArgument;
  *arr = vst3::kStereo;
  return vst3::kResultOk;
}

vst3::tresult AudioProcessor::canProcessSampleSize(vst3::int32 symbolicSampleSize) noexcept {
  // A host asking about 64-bit samples gets kResultFalse and has to send 32-bit buffers.
  return symbolicSampleSize == vst3::kSample32 ? vst3::kResultTrue : vst3::kResultFalse;
}

// Runs outside run_guarded, so latency_samples must not throw: an exception leaving a noexcept
// function ends the process.
vst3::uint32 AudioProcessor::getLatencySamples() noexcept { return core_.latency_samples(); }

vst3::tresult AudioProcessor::setupProcessing(vst3::ProcessSetup* setup) noexcept {
  if (setup == nullptr) return vst3::kInvalidArgument;
  return run_guarded([&] { return core_.setup_processing(*setup); });
}

vst3::tresult AudioProcessor::setProcessing(vst3::TBool state) noexcept {
  return run_guarded([&] { return core_.set_processing(state != 0); });
}

vst3::tresult AudioProcessor::process(vst3::ProcessData* data) noexcept {
  if (data == nullptr) return vst3::kInvalidArgument;
  return run_guarded([&] { return core_.process(*data); });
}

// An infinite tail asks the host to keep calling process after the input falls silent, so a
// ringing sound is not cut off.
vst3::uint32 AudioProcessor::getTailSamples() noexcept { return vst3::kInfiniteTail; }

vst3::uint32 AudioProcessor::getProcessContextRequirements() noexcept {
  return kProcessContextRequirements;
}

vst3::tresult AudioProcessor::connect(vst3::IConnectionPoint* other) noexcept {
  if (other == nullptr) return vst3::kInvalidArgument;
  return run_guarded([&] { return core_.connect(other); });
}

vst3::tresult AudioProcessor::disconnect(vst3::IConnectionPoint* other) noexcept {
  if (other == nullptr) return vst3::kInvalidArgument;
  return run_guarded([&] { return core_.disconnect(other); });
}

vst3::tresult AudioProcessor::notify(vst3::IMessage* message) noexcept {
  if (message == nullptr) return vst3::kInvalidArgument;
  const vst3::tresult result = run_guarded([&] { return core_.notify(message); });
  // Narrows every other result, kResultFalse included, to kInvalidArgument, so the sender learns
  // only that the message was not accepted.
  return result == vst3::kResultOk ? result : vst3::kInvalidArgument;
}

// The catch covers the building of the parts as well as the object, since nothing may be thrown
// out of a noexcept function.
AudioProcessor* new_audio_processor() noexcept {
  try {
    const cpu::ScopedFloatControl float_control{cpu::FloatControlState{}};
    std::optional<ProcessorParts> parts = processor_parts_build();
    if (!parts) return nullptr;
    // When memory runs out, nothrow new gives null without running the constructor, and the parts
    // are released with the optional.
    return new (std::nothrow) AudioProcessor(std::move(*parts));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace veltrane::plugin
