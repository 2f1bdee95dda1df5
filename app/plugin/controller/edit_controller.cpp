#include "app/plugin/controller/edit_controller.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "app/plugin/com/guard.hpp"
#include "app/plugin/com/interface_tables.hpp"
#include "app/plugin/controller/host_parameters.hpp"
#include "app/plugin/processor/host_state_stream.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "platform/cpu/float_control.hpp"

namespace veltrane::plugin {
namespace {

// Hosts may call with flush-to-zero set; our values are defined in the
// default state, and the host's is restored on return.
class DefaultFloatState {
 public:
  DefaultFloatState() noexcept : scope_(cpu::FloatControlState{}) {}

 private:
  cpu::ScopedFloatControl scope_;
};

const std::span<const std::uint8_t> kBlob{
    reinterpret_cast<const std::uint8_t*>(kControllerStateBlob), sizeof(kControllerStateBlob)};

bool ticket_valid(const vst3::uint64* ticket) {
  if (ticket == nullptr) return false;
  for (int word = 0; word < kEditorTicketWords; ++word) {
    if (ticket[word] == 0) return false;
  }
  return true;
}

vst3::tresult install_component_state(ControllerCore& core, vst3::IBStream* stream) {
  {
    auto lock = controller_lock(core);
    if (!lock) return vst3::kResultFalse;
  }
  auto streamed = host_state_stream_read(stream);
  if (!streamed) return streamed.error();
  // The processor installs a state only once its patch compiles within the
  // instance's budget, and answers kResultFalse otherwise; the mirror takes
  // only what the processor would hold. The program is not kept: the
  // controller renders nothing.
  auto prepared =
      synth_host::host_state_prepare_with_budget(std::move(streamed->state), core.budget);
  if (!prepared) return vst3::kResultFalse;
  if (!controller_install_component_state(core, std::move(prepared->state),
                                          std::move(prepared->bank), streamed->output_latency)) {
    return vst3::kResultFalse;
  }
  return vst3::kResultOk;
}

}  // namespace

std::span<const FaceEntry> EditController::interfaces() noexcept {
  return kEditControllerInterfaces;
}

vst3::tresult EditController::initialize(vst3::FUnknown* context) noexcept {
  const DefaultFloatState fp;
  return guarded([&] {
    CountedHostCall call(*core_);
    return controller_initialize(*core_, context) ? vst3::kResultOk : vst3::kResultFalse;
  });
}

vst3::tresult EditController::terminate() noexcept {
  const DefaultFloatState fp;
  guarded([&] {
    controller_teardown(*core_);
    return vst3::kResultOk;
  });
  return vst3::kResultOk;
}

vst3::tresult EditController::setComponentState(vst3::IBStream* state) noexcept {
  if (state == nullptr) return vst3::kInvalidArgument;
  const DefaultFloatState fp;
  return guarded([&] {
    CountedHostCall call(*core_);
    return install_component_state(*core_, state);
  });
}

vst3::tresult EditController::setState(vst3::IBStream* state) noexcept {
  if (state == nullptr) return vst3::kInvalidArgument;
  const DefaultFloatState fp;
  return guarded([&] {
    const auto bytes = state_stream_read(state);
    const bool exact =
        bytes && std::equal(bytes->begin(), bytes->end(), kBlob.begin(), kBlob.end());
    return exact ? vst3::kResultOk : vst3::kInvalidArgument;
  });
}

vst3::tresult EditController::getState(vst3::IBStream* state) noexcept {
  if (state == nullptr) return vst3::kInvalidArgument;
  const DefaultFloatState fp;
  return guarded([&] { return state_stream_write(state, kBlob); });
}

vst3::int32 EditController::getParameterCount() noexcept { return kHostParameterCount; }

vst3::tresult EditController::getParameterInfo(vst3::int32 paramIndex,
                                               vst3::ParameterInfo* info) noexcept {
  if (info == nullptr || paramIndex < 0 || paramIndex >= kHostParameterCount) {
    return vst3::kInvalidArgument;
  }
  const DefaultFloatState fp;
  return guarded([&] { return host_parameter_info(*core_, paramIndex, info); });
}

vst3::tresult EditController::getParamStringByValue(vst3::ParamID id,
                                                    vst3::ParamValue valueNormalized,
                                                    vst3::TChar* string) noexcept {
  if (string == nullptr) return vst3::kInvalidArgument;
  const DefaultFloatState fp;
  return guarded([&] { return host_parameter_string(*core_, id, valueNormalized, string); });
}

vst3::tresult EditController::getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                    vst3::ParamValue* valueNormalized) noexcept {
  if (valueNormalized == nullptr) return vst3::kInvalidArgument;
  const DefaultFloatState fp;
  return guarded([&] { return host_parameter_from_string(*core_, id, string, valueNormalized); });
}

vst3::ParamValue EditController::normalizedParamToPlain(vst3::ParamID id,
                                                        vst3::ParamValue valueNormalized) noexcept {
  const DefaultFloatState fp;
  return guarded_or(0.0, [&] { return host_parameter_to_plain(*core_, id, valueNormalized); });
}

vst3::ParamValue EditController::plainParamToNormalized(vst3::ParamID id,
                                                        vst3::ParamValue plainValue) noexcept {
  const DefaultFloatState fp;
  return guarded_or(0.0, [&] { return host_parameter_to_normalized(*core_, id, plainValue); });
}

vst3::ParamValue EditController::getParamNormalized(vst3::ParamID id) noexcept {
  const DefaultFloatState fp;
  return guarded_or(0.0, [&] { return host_parameter_normalized(*core_, id); });
}

vst3::tresult EditController::setParamNormalized(vst3::ParamID id,
                                                 vst3::ParamValue value) noexcept {
  const DefaultFloatState fp;
  return guarded([&] { return host_parameter_set_normalized(*core_, id, value); });
}

vst3::tresult EditController::setComponentHandler(vst3::IComponentHandler* handler) noexcept {
  const DefaultFloatState fp;
  return guarded([&] {
    CountedHostCall call(*core_);
    return controller_set_component_handler(*core_, handler) ? vst3::kResultOk : vst3::kResultFalse;
  });
}

// createView is the view's own entry: app/plugin/view/view_object.cpp.

vst3::int32 EditController::getNoteExpressionCount(vst3::int32 busIndex,
                                                   vst3::int16 channel) noexcept {
  return note_expression_count(busIndex, channel);
}

vst3::tresult EditController::getNoteExpressionInfo(vst3::int32 busIndex, vst3::int16 channel,
                                                    vst3::int32 noteExpressionIndex,
                                                    vst3::NoteExpressionTypeInfo* info) noexcept {
  const DefaultFloatState fp;
  return guarded(
      [&] { return note_expression_info(busIndex, channel, noteExpressionIndex, info); });
}

vst3::tresult EditController::getNoteExpressionStringByValue(
    vst3::int32 busIndex, vst3::int16 channel, vst3::NoteExpressionTypeID id,
    vst3::NoteExpressionValue valueNormalized, vst3::TChar* string) noexcept {
  const DefaultFloatState fp;
  return guarded(
      [&] { return note_expression_string(busIndex, channel, id, valueNormalized, string); });
}

vst3::tresult EditController::getNoteExpressionValueByString(
    vst3::int32 busIndex, vst3::int16 channel, vst3::NoteExpressionTypeID id,
    const vst3::TChar* string, vst3::NoteExpressionValue* valueNormalized) noexcept {
  const DefaultFloatState fp;
  return guarded(
      [&] { return note_expression_from_string(busIndex, channel, id, string, valueNormalized); });
}

vst3::tresult EditController::getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                                          vst3::CtrlNumber midiControllerNumber,
                                                          vst3::ParamID* id) noexcept {
  return guarded(
      [&] { return midi_controller_assignment(busIndex, channel, midiControllerNumber, id); });
}

vst3::int32 EditController::getUnitCount() noexcept { return kUnitCount; }

vst3::tresult EditController::getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo* info) noexcept {
  return guarded([&] { return unit_info(unitIndex, info); });
}

vst3::int32 EditController::getProgramListCount() noexcept { return 0; }

vst3::tresult EditController::getProgramListInfo(vst3::int32 /*listIndex*/,
                                                 vst3::ProgramListInfo* /*info*/) noexcept {
  return vst3::kInvalidArgument;
}

vst3::tresult EditController::getProgramName(vst3::ProgramListID, vst3::int32,
                                             vst3::TChar*) noexcept {
  return vst3::kResultFalse;
}

vst3::tresult EditController::getProgramInfo(vst3::ProgramListID, vst3::int32, vst3::CString,
                                             vst3::TChar*) noexcept {
  return vst3::kResultFalse;
}

vst3::tresult EditController::hasProgramPitchNames(vst3::ProgramListID, vst3::int32) noexcept {
  return vst3::kResultFalse;
}

vst3::tresult EditController::getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16,
                                                  vst3::TChar*) noexcept {
  return vst3::kResultFalse;
}

vst3::UnitID EditController::getSelectedUnit() noexcept { return core_->selected_unit.load(); }

vst3::tresult EditController::selectUnit(vst3::UnitID unitId) noexcept {
  if (!unit_exists(unitId)) return vst3::kInvalidArgument;
  core_->selected_unit.store(unitId);
  return vst3::kResultOk;
}

vst3::tresult EditController::getUnitByBus(vst3::MediaType, vst3::BusDirection, vst3::int32,
                                           vst3::int32, vst3::UnitID*) noexcept {
  return vst3::kResultFalse;
}

vst3::tresult EditController::setUnitProgramData(vst3::int32, vst3::int32,
                                                 vst3::IBStream*) noexcept {
  return vst3::kResultFalse;
}

vst3::tresult EditController::connect(vst3::IConnectionPoint* other) noexcept {
  if (other == nullptr) return vst3::kInvalidArgument;
  CountedHostCall call(*core_);
  const DefaultFloatState fp;
  return guarded([&] { return controller_connect(*core_, other); });
}

vst3::tresult EditController::disconnect(vst3::IConnectionPoint* other) noexcept {
  if (other == nullptr) return vst3::kInvalidArgument;
  CountedHostCall call(*core_);
  const DefaultFloatState fp;
  return guarded([&] { return controller_disconnect(*core_, other); });
}

vst3::tresult EditController::notify(vst3::IMessage* message) noexcept {
  if (message == nullptr) return vst3::kInvalidArgument;
  CountedHostCall call(*core_);
  const DefaultFloatState fp;
  const vst3::tresult result = guarded([&] { return controller_notify(*core_, message); });
  return result == vst3::kResultOk || result == vst3::kResultFalse ? result
                                                                   : vst3::kInvalidArgument;
}

vst3::tresult EditController::submitRequest(const void* payload, vst3::uint32 size,
                                            vst3::uint64* ticket) noexcept {
  const DefaultFloatState fp;
  return guarded([&] {
    auto call = controller_enter_host_call(*core_);
    if (!call) return vst3::kResultFalse;
    if (ticket == nullptr) return vst3::kInvalidArgument;
    for (int word = 0; word < kEditorTicketWords; ++word) ticket[word] = 0;
    if (payload == nullptr || size < 1 || size > kMaxEditorPayloadBytes) {
      return vst3::kInvalidArgument;
    }
    auto sent = core_->bridge->client_send_request(
        std::string_view(static_cast<const char*>(payload), size));
    if (!sent) return vst3::kResultFalse;
    ticket[0] = sent->owner;
    ticket[1] = sent->connection;
    ticket[2] = sent->number;
    return vst3::kResultOk;
  });
}

vst3::tresult EditController::takeResponse(const vst3::uint64* ticket, void* buffer,
                                           vst3::uint32 size, vst3::uint32* required) noexcept {
  CountedHostCall call(*core_);
  if (required == nullptr) return vst3::kInvalidArgument;
  *required = 0;
  if (!ticket_valid(ticket) || size > kMaxEditorPayloadBytes) return vst3::kInvalidArgument;
  const DefaultFloatState fp;
  return guarded([&] {
    auto bytes = core_->bridge->client_response_bytes({ticket[0], ticket[1], ticket[2]});
    if (!bytes) return vst3::kInvalidArgument;
    if (*bytes == nullptr) return vst3::kResultFalse;
    const std::string& response = **bytes;
    *required = static_cast<vst3::uint32>(response.size());
    if (buffer == nullptr || size < response.size()) return vst3::kOutOfMemory;
    std::memcpy(buffer, response.data(), response.size());
    return vst3::kResultOk;
  });
}

vst3::tresult EditController::pollRequest(const vst3::uint64* ticket) noexcept {
  CountedHostCall call(*core_);
  if (!ticket_valid(ticket)) return vst3::kInvalidArgument;
  const DefaultFloatState fp;
  return guarded([&] {
    auto polled = core_->bridge->client_retransmit_request({ticket[0], ticket[1], ticket[2]});
    return polled ? vst3::kResultOk : vst3::kInvalidArgument;
  });
}

vst3::FUnknown* new_edit_controller() noexcept {
  try {
    auto core = controller_core_create();
    if (!core) return nullptr;
    auto* controller = new (std::nothrow) EditController(std::move(core));
    return controller == nullptr ? nullptr : static_cast<vst3::IEditController*>(controller);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace veltrane::plugin
