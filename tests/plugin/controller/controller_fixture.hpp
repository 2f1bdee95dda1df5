// A controller made in process, as the factory makes it, with the test
// host's objects around it and helpers to find bound slots of each kind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "app/plugin/strings/host_strings.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin::controller_testing {

namespace host = test::vst3_host;

class ControllerHarness {
 public:
  ControllerHarness() {
    vst3::FUnknown* made = new_edit_controller();
    if (made == nullptr) return;
    controller_ = static_cast<EditController*>(static_cast<vst3::IEditController*>(made));
  }
  ~ControllerHarness() {
    if (controller_ != nullptr) controller_->release();
  }
  ControllerHarness(const ControllerHarness&) = delete;
  ControllerHarness& operator=(const ControllerHarness&) = delete;

  EditController& controller() { return *controller_; }
  ControllerCore& core() { return controller_->core(); }
  bool made() const { return controller_ != nullptr; }

  // Initialized on the calling thread, with `handler` set.
  void start(vst3::IComponentHandler* handler) {
    auto context = host::make_ref<host::HostApplication>();
    ASSERT_EQ(controller_->initialize(static_cast<vst3::FUnknown*>(context.get())),
              vst3::kResultOk);
    ASSERT_EQ(controller_->setComponentHandler(handler), vst3::kResultOk);
  }

  // The first slot whose binding passes `wanted`.
  std::optional<std::uint16_t> slot_where(
      const std::function<bool(const synth_host::LiveControl&)>& wanted) {
    const auto& slots = core().model.bindings.slots;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      if (slots[slot] && wanted(*slots[slot])) return static_cast<std::uint16_t>(slot);
    }
    return std::nullopt;
  }
  const synth_host::LiveControl& control_at(std::uint16_t slot) {
    return *core().model.bindings.slots[slot];
  }
  synth_host::State state() {
    auto lock = core().model_lock.lock();
    return core().model.state;
  }

 private:
  EditController* controller_ = nullptr;
};

inline std::string utf8_of(const vst3::TChar* text) {
  return sdk_string16_to_utf8(text).value_or("<bad text>");
}

inline std::u16string utf16_of(std::string_view text) {
  vst3::String128 buffer{};
  copy_utf8_to_sdk_string16(text, buffer, 128);
  return std::u16string(buffer);
}

// The framed bytes of a state's JSON, as the processor's getState writes them.
inline std::vector<std::uint8_t> framed_state(const synth_host::State& state) {
  auto text = synth_host::host_state_encode_json(state);
  EXPECT_TRUE(text.has_value());
  auto stream = host::make_ref<host::MemoryStream>();
  const std::string json = text.value_or("");
  const std::vector<std::uint8_t> bytes(json.begin(), json.end());
  EXPECT_EQ(state_stream_write(stream.get(), bytes), vst3::kResultOk);
  return stream->bytes();
}

}  // namespace veltrane::plugin::controller_testing
