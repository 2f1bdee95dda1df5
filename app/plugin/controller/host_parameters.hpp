// The controller's 1120 host parameters (exposed slots, channel controls,
// sustain pedals), its units, MIDI controller mapping and note expressions:
// what the host reads and writes through IEditController, IUnitInfo,
// IMidiMapping and INoteExpressionController. Argument checks come before
// any lock; values reach only the controller's mirror.
#pragma once

#include "app/plugin/controller/controller_core.hpp"
#include "platform/vst3/controller.hpp"

namespace veltrane::plugin {

inline constexpr vst3::int32 kHostParameterCount = 1120;
inline constexpr vst3::int32 kUnitCount = 5;
inline constexpr vst3::int32 kNoteExpressionCount = 4;

vst3::tresult host_parameter_info(ControllerCore& core, vst3::int32 index,
                                  vst3::ParameterInfo* info);
vst3::tresult host_parameter_string(ControllerCore& core, vst3::ParamID id, double value,
                                    vst3::TChar* string);
vst3::tresult host_parameter_from_string(ControllerCore& core, vst3::ParamID id,
                                         const vst3::TChar* string, double* value);
double host_parameter_to_plain(ControllerCore& core, vst3::ParamID id, double normalized);
double host_parameter_to_normalized(ControllerCore& core, vst3::ParamID id, double plain);
double host_parameter_normalized(ControllerCore& core, vst3::ParamID id);
vst3::tresult host_parameter_set_normalized(ControllerCore& core, vst3::ParamID id, double value);

vst3::tresult midi_controller_assignment(vst3::int32 bus, vst3::int16 channel,
                                         vst3::CtrlNumber number, vst3::ParamID* id);
vst3::tresult unit_info(vst3::int32 index, vst3::UnitInfo* info);
bool unit_exists(vst3::int32 id) noexcept;

vst3::int32 note_expression_count(vst3::int32 bus, vst3::int16 channel) noexcept;
vst3::tresult note_expression_info(vst3::int32 bus, vst3::int16 channel, vst3::int32 index,
                                   vst3::NoteExpressionTypeInfo* info);
vst3::tresult note_expression_string(vst3::int32 bus, vst3::int16 channel,
                                     vst3::NoteExpressionTypeID id, double value,
                                     vst3::TChar* string);
vst3::tresult note_expression_from_string(vst3::int32 bus, vst3::int16 channel,
                                          vst3::NoteExpressionTypeID id, const vst3::TChar* string,
                                          double* value);

}  // namespace veltrane::plugin
