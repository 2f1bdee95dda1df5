// Any text a host passes to the controller's getParamValueByString: the
// first four bytes pick the parameter (mostly slots the initial sound binds,
// channel controls and pedals, sometimes any id), the rest are the UTF-16
// units of the host's 128-unit string, which need not be terminated. A
// refusal leaves the value untouched; an accepted value is a normalized
// value in 0..1, and the text the controller shows for it is accepted back.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/plugin/controller/edit_controller.hpp"

namespace {

using namespace veltrane;

plugin::EditController& controller() {
  static plugin::EditController* made = [] {
    vst3::FUnknown* unknown = plugin::new_edit_controller();
    if (unknown == nullptr) std::abort();
    return static_cast<plugin::EditController*>(static_cast<vst3::IEditController*>(unknown));
  }();
  return *made;
}

vst3::ParamID parameter_id(std::uint32_t pick) {
  const std::uint32_t value = pick >> 2;
  switch (pick & 3) {
    case 0:
      return value % 64;
    case 1:
      return 0x10000 + value % 81;
    case 2:
      return 0x11000 + value % 17;
    default:
      return (value & 0x20000000) != 0 ? value : value % 1025;
  }
}

bool known(vst3::tresult result) {
  return result == vst3::kResultOk || result == vst3::kInvalidArgument ||
         result == vst3::kResultFalse;
}

constexpr std::size_t kUnits = 128;
constexpr double kUntouched = -7.0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t pick = 0;
  std::memcpy(&pick, data, sizeof pick);
  const vst3::ParamID id = parameter_id(pick);
  // Exactly the host's 128 units, so a read past them is caught.
  auto text = std::make_unique<vst3::TChar[]>(kUnits);
  std::memcpy(text.get(), data + 4, std::min(size - 4, kUnits * sizeof(vst3::TChar)));

  plugin::EditController& edit = controller();
  double value = kUntouched;
  const vst3::tresult result = edit.getParamValueByString(id, text.get(), &value);
  if (!known(result)) std::abort();
  if (result != vst3::kResultOk) {
    if (std::memcmp(&value, &kUntouched, sizeof value) != 0) std::abort();
    return 0;
  }
  if (!(value >= 0.0 && value <= 1.0)) std::abort();

  std::array<vst3::TChar, kUnits> shown{};
  if (edit.getParamStringByValue(id, value, shown.data()) != vst3::kResultOk) std::abort();
  double again = kUntouched;
  if (edit.getParamValueByString(id, shown.data(), &again) != vst3::kResultOk) std::abort();
  if (!(again >= 0.0 && again <= 1.0)) std::abort();
  return 0;
}
