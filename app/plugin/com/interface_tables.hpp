// Which interface each face of the plug-in's six objects answers. Every face
// of an object answers its whole table.
#pragma once

#include "app/plugin/com/com_object.hpp"
#include "app/plugin/com/identifiers.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin {

inline constexpr FaceEntry kPluginFactoryInterfaces[] = {
    {vst3::iid::FUnknown, 0},
    {vst3::iid::IPluginFactory, 0},
    {vst3::iid::IPluginFactory2, 0},
};

inline constexpr FaceEntry kAudioProcessorInterfaces[] = {
    {vst3::iid::FUnknown, 0},
    {vst3::iid::IPluginBase, 0},
    {vst3::iid::IComponent, 0},
    {vst3::iid::IAudioProcessor, 1},
    {vst3::iid::IProcessContextRequirements, 2},
    {vst3::iid::IConnectionPoint, 3},
};

inline constexpr FaceEntry kEditControllerInterfaces[] = {
    {vst3::iid::FUnknown, 0},         {vst3::iid::IPluginBase, 0},
    {vst3::iid::IEditController, 0},  {vst3::iid::INoteExpressionController, 1},
    {vst3::iid::IMidiMapping, 2},     {vst3::iid::IUnitInfo, 3},
    {vst3::iid::IConnectionPoint, 4}, {kPrivateEditorIid, 5},
};

inline constexpr FaceEntry kEditorViewInterfaces[] = {
    {vst3::iid::FUnknown, 0},
    {vst3::iid::IPlugView, 0},
    {vst3::iid::IPlugViewContentScaleSupport, 1},
};

inline constexpr FaceEntry kHostTimerCallbackInterfaces[] = {
    {vst3::iid::FUnknown, 0},
    {vst3::iid::ITimerHandler, 0},
};

// The sixth object: the X connection's descriptor callback of an editor.
inline constexpr FaceEntry kHostEventHandlerInterfaces[] = {
    {vst3::iid::FUnknown, 0},
    {vst3::iid::IEventHandler, 0},
};

}  // namespace veltrane::plugin
