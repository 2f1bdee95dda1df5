// One process call's input as the runtime reads it: the host's event list and
// parameter changes, borrowed for the call, with their counts read once and
// the transport copied. Every read asks the host again and turns the item
// into the runtime's record after a first check; a failure is a static text,
// so nothing here allocates on the audio thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/synth_host/input/host_block_input.hpp"
#include "platform/vst3/component.hpp"
#include "platform/vst3/events.hpp"

namespace veltrane::plugin {

using SdkEvent = synth_host::HostNoteEvent;
using SdkEventKind = synth_host::HostNoteKind;
using SdkAutomationPoint = synth_host::HostParameterPoint;
using SdkTransport = synth_host::HostTransport;

inline constexpr std::string_view kNegativeQueueCountText = "negative SDK queue count";
inline constexpr std::string_view kEventIndexOverflowText = "SDK event index overflow";
inline constexpr std::string_view kMissingEventListText = "missing SDK event list";
inline constexpr std::string_view kEventReadFailedText = "SDK note event read failed";
inline constexpr std::string_view kInvalidNoteAddressText = "invalid SDK note address";
inline constexpr std::string_view kInvalidPressureAddressText = "invalid SDK pressure address";
inline constexpr std::string_view kQueueIndexOutsideText = "queue index outside SDK block";
inline constexpr std::string_view kMissingParameterChangesText = "missing SDK parameter changes";
inline constexpr std::string_view kNullQueueText = "null SDK parameter queue";
inline constexpr std::string_view kNegativePointCountText = "negative SDK point count";
inline constexpr std::string_view kPointIndexOverflowText = "SDK point index overflow";
inline constexpr std::string_view kPointReadFailedText = "SDK automation point read failed";

class SdkBlockInput final : public synth_host::HostBlockInput {
 public:
  std::optional<SdkTransport> transport() const noexcept override { return transport_; }

  synth_host::BlockReadResult<std::uint64_t> queue_count() const noexcept override {
    return queue_count_;
  }
  synth_host::BlockReadResult<std::uint32_t> queue_parameter_id(
      std::uint64_t queue) const noexcept override;
  synth_host::BlockReadResult<std::uint64_t> queue_point_count(
      std::uint64_t queue) const noexcept override;
  synth_host::BlockReadResult<SdkAutomationPoint> queue_point(
      std::uint64_t queue, std::uint64_t point) const noexcept override;

  synth_host::BlockReadResult<std::uint64_t> event_count() const noexcept override {
    return event_count_;
  }
  synth_host::BlockReadResult<SdkEvent> event(std::uint64_t index) const noexcept override;

  // Whether the host's list holds an all-sound-off or all-notes-off
  // controller event on bus 0; events the list fails to deliver are skipped.
  bool requests_reset() const noexcept;

 private:
  friend tl::expected<SdkBlockInput, std::string_view> sdk_block_input_capture(
      const vst3::ProcessData& data) noexcept;

  synth_host::BlockReadResult<vst3::IParamValueQueue*> queue(std::uint64_t index) const noexcept;

  std::optional<SdkTransport> transport_;
  vst3::IParameterChanges* parameter_changes_ = nullptr;
  vst3::IEventList* events_ = nullptr;
  std::uint32_t queue_count_ = 0;
  std::uint32_t event_count_ = 0;
};

tl::expected<SdkBlockInput, std::string_view> sdk_block_input_capture(
    const vst3::ProcessData& data) noexcept;

}  // namespace veltrane::plugin
