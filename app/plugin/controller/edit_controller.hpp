// The edit controller object a host creates from the controller class: six
// faces around one shared ControllerCore, every method guarded so that no
// failure reaches the host and run in the default floating-point state.
#pragma once

#include <memory>
#include <span>

#include "app/plugin/com/com_object.hpp"
#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/private_editor.hpp"
#include "platform/vst3/controller.hpp"
#include "platform/vst3/message.hpp"

namespace veltrane::plugin {

// The object holds only the pointer to its core, so a call through any of its faces works on the
// same state. Each override is noexcept: an exception that left a body would end the process
// through std::terminate, so bodies must turn failures into a result code or a neutral value.
class EditController final
    : public ComObject<EditController, vst3::IEditController, vst3::INoteExpressionController,
                       vst3::IMidiMapping, vst3::IUnitInfo, vst3::IConnectionPoint,
                       IPrivateEditor> {
 public:
  // The share is moved in without a check, and core() dereferences it unchecked, so the caller
  // must pass a non-null core.
  explicit EditController(std::shared_ptr<ControllerCore> core) noexcept : core_(std::move(core)) {}
  // The span does not own its entries, so the table behind it has to outlive every use of the
  // returned value.
  static std::span<const FaceEntry> interfaces() noexcept;

  // The reference does not prolong the core's life; it is good only while some shared_ptr to the
  // core exists.
  ControllerCore& core() noexcept { return *core_; }

  // IPluginBase
  vst3::tresult initialize(vst3::FUnknown* context) noexcept override;
  // Termination comes before the last release, so the object still exists afterwards and core_ has
  // to stay valid for calls that arrive in between.
  vst3::tresult terminate() noexcept override;

  // IEditController
  vst3::tresult setComponentState(vst3::IBStream* state) noexcept override;
  // This pair carries the controller's own state, while setComponentState receives the
  // processor's; the two streams have different layouts and must not be mixed up.
  vst3::tresult setState(vst3::IBStream* state) noexcept override;
  vst3::tresult getState(vst3::IBStream* state) noexcept override;
  vst3::int32 getParameterCount() noexcept override;
  // The index runs from 0 to getParameterCount() - 1 and is a position, whereas the methods below
  // take a ParamID, which need not equal that position.
  vst3::tresult getParameterInfo(vst3::int32 paramIndex,
                                 vst3::ParameterInfo* info) noexcept override;
  // The text goes to a String128 of the host: 128 UTF-16 units with the terminating zero, so at
  // most 127 units of text. The pointer carries no size.
  vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                      vst3::TChar* string) noexcept override;
  vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                      vst3::ParamValue* valueNormalized) noexcept override;
  // The conversions return a bare number, so there is no result code to report an unknown id with;
  // some value has to come back in that case as well.
  vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                          vst3::ParamValue valueNormalized) noexcept override;
  vst3::ParamValue plainParamToNormalized(vst3::ParamID id,
                                          vst3::ParamValue plainValue) noexcept override;
  vst3::ParamValue getParamNormalized(vst3::ParamID id) noexcept override;
  vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) noexcept override;
  // The host may set, replace or clear the handler during the controller's life, so users should
  // take a copy for each call, as handler_of does in editor_owner.cpp.
  vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) noexcept override;
  // One reference on the returned view passes to the caller, which releases it; null means that no
  // view is offered for the name.
  vst3::IPlugView* createView(vst3::FIDString name) noexcept override;

  // INoteExpressionController
  vst3::int32 getNoteExpressionCount(vst3::int32 busIndex, vst3::int16 channel) noexcept override;
  vst3::tresult getNoteExpressionInfo(vst3::int32 busIndex, vst3::int16 channel,
                                      vst3::int32 noteExpressionIndex,
                                      vst3::NoteExpressionTypeInfo* info) noexcept override;
  vst3::tresult getNoteExpressionStringByValue(vst3::int32 busIndex, vst3::int16 channel,
                                               vst3::NoteExpressionTypeID id,
                                               vst3::NoteExpressionValue valueNormalized,
                                               vst3::TChar* string) noexcept override;
  vst3::tresult getNoteExpressionValueByString(
      vst3::int32 busIndex, vst3::int16 channel, vst3::NoteExpressionTypeID id,
      const vst3::TChar* string, vst3::NoteExpressionValue* valueNormalized) noexcept override;

  // IMidiMapping
  vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                            vst3::CtrlNumber midiControllerNumber,
                                            vst3::ParamID* id) noexcept override;

  // IUnitInfo
  vst3::int32 getUnitCount() noexcept override;
  vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo* info) noexcept override;
  vst3::int32 getProgramListCount() noexcept override;
  vst3::tresult getProgramListInfo(vst3::int32 listIndex,
                                   vst3::ProgramListInfo* info) noexcept override;
  vst3::tresult getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                               vst3::TChar* name) noexcept override;
  vst3::tresult getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                               vst3::CString attributeId,
                               vst3::TChar* attributeValue) noexcept override;
  vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId,
                                     vst3::int32 programIndex) noexcept override;
  vst3::tresult getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                    vst3::int16 midiPitch, vst3::TChar* name) noexcept override;
  vst3::UnitID getSelectedUnit() noexcept override;
  vst3::tresult selectUnit(vst3::UnitID unitId) noexcept override;
  vst3::tresult getUnitByBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 busIndex,
                             vst3::int32 channel, vst3::UnitID* unitId) noexcept override;
  vst3::tresult setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex,
                                   vst3::IBStream* data) noexcept override;

  // IConnectionPoint
  vst3::tresult connect(vst3::IConnectionPoint* other) noexcept override;
  vst3::tresult disconnect(vst3::IConnectionPoint* other) noexcept override;
  // The message is borrowed for the length of the call; keeping it longer takes a reference of its
  // own.
  vst3::tresult notify(vst3::IMessage* message) noexcept override;

  // IPrivateEditor
  vst3::tresult submitRequest(const void* payload, vst3::uint32 size,
                              vst3::uint64* ticket) noexcept override;
  // The ticket is a bare pointer to 64-bit words with no count beside it, so both sides must agree
  // on its length beforehand.
  vst3::tresult takeResponse(const vst3::uint64* ticket, void* buffer, vst3::uint32 size,
                             vst3::uint32* required) noexcept override;
  vst3::tresult pollRequest(const vst3::uint64* ticket) noexcept override;

 private:
  // Ownership is shared, so the core can outlive this object when another holder has a share.
  // ControllerEditorHost keeps only a raw pointer back to the core and does not keep it alive.
  std::shared_ptr<ControllerCore> core_;
};

// A new controller with count 1 around a new core; null when the core
// cannot be built.
vst3::FUnknown* new_edit_controller() noexcept;

// The controller blob: "VTUI" and version 1.
inline constexpr char kControllerStateBlob[] = {'V', 'T', 'U', 'I', 1};

}  // namespace veltrane::plugin
