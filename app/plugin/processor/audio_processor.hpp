// The audio processor object: its four faces around one `ProcessorCore`.
// Arguments are checked before any lock; every body runs in the failure
// guard and in the default floating-point environment, whatever the host's
// thread had (the host's is restored on return).
#pragma once

#include <span>

#include "app/plugin/com/com_object.hpp"
#include "app/plugin/processor/processor_core.hpp"
#include "platform/vst3/component.hpp"
#include "platform/vst3/message.hpp"

namespace veltrane::plugin {

class AudioProcessor final
    : public ComObject<AudioProcessor, vst3::IComponent, vst3::IAudioProcessor,
                       vst3::IProcessContextRequirements, vst3::IConnectionPoint> {
 public:
  explicit AudioProcessor(ProcessorParts parts) : core_(std::move(parts)) {}
  static std::span<const FaceEntry> interfaces() noexcept;

  ProcessorCore& core() noexcept { return core_; }

  // IPluginBase.
  vst3::tresult initialize(vst3::FUnknown* context) noexcept override;
  vst3::tresult terminate() noexcept override;

  // IComponent.
  vst3::tresult getControllerClassId(char* classId) noexcept override;
  vst3::tresult setIoMode(vst3::IoMode mode) noexcept override;
  vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) noexcept override;
  vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                           vst3::BusInfo* bus) noexcept override;
  vst3::tresult getRoutingInfo(vst3::RoutingInfo* inInfo,
                               vst3::RoutingInfo* outInfo) noexcept override;
  vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                            vst3::TBool state) noexcept override;
  vst3::tresult setActive(vst3::TBool state) noexcept override;
  vst3::tresult setState(vst3::IBStream* state) noexcept override;
  vst3::tresult getState(vst3::IBStream* state) noexcept override;

  // IAudioProcessor.
  vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                   vst3::SpeakerArrangement* outputs,
                                   vst3::int32 numOuts) noexcept override;
  vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                  vst3::SpeakerArrangement* arr) noexcept override;
  vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) noexcept override;
  vst3::uint32 getLatencySamples() noexcept override;
  vst3::tresult setupProcessing(vst3::ProcessSetup* setup) noexcept override;
  vst3::tresult setProcessing(vst3::TBool state) noexcept override;
  vst3::tresult process(vst3::ProcessData* data) noexcept override;
  vst3::uint32 getTailSamples() noexcept override;

  // IProcessContextRequirements.
  vst3::uint32 getProcessContextRequirements() noexcept override;

  // IConnectionPoint: the editor bridge.
  vst3::tresult connect(vst3::IConnectionPoint* other) noexcept override;
  vst3::tresult disconnect(vst3::IConnectionPoint* other) noexcept override;
  vst3::tresult notify(vst3::IMessage* message) noexcept override;

 private:
  ProcessorCore core_;
};

// A new processor with count 1; null when any construction step fails.
AudioProcessor* new_audio_processor() noexcept;

}  // namespace veltrane::plugin
