// Hosts call interface methods by vtable slot, so each declared method must
// sit in the SDK's slot. The Itanium ABI stores a pointer to a virtual
// member function as 1 + the slot's byte offset, which gives the slot of
// every declaration without calling it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/vst3/component.hpp"
#include "platform/vst3/controller.hpp"
#include "platform/vst3/events.hpp"
#include "platform/vst3/message.hpp"
#include "platform/vst3/plugin_base.hpp"
#include "platform/vst3/view.hpp"

namespace veltrane::vst3 {
namespace {

// Copies the raw form of the member pointer and undoes the encoding. A method in slot 3 lies 24
// bytes into the vtable on a 64-bit build and is stored as 25, and (25 - 1) / 8 gives 3 again. No
// object is needed, so abstract interfaces work as well as finished classes.
template <class Member>
std::ptrdiff_t slot_of(Member member) {
  struct Representation {
    std::uintptr_t pointer;
    // The second word of the pair is the adjustment to the this pointer. It is declared so that
    // the sizes match, and it plays no part in the result.
    std::ptrdiff_t adjustment;
  } representation;
  // Stops the build where a pointer to member has another size than the two words read here, as it
  // does for simple classes under the Microsoft ABI; decoding it there would give numbers without
  // meaning.
  static_assert(sizeof(Member) == sizeof(Representation));
  // The bytes are copied because reading a pointer to member through a pointer to another type
  // would break the aliasing rules.
  std::memcpy(&representation, &member, sizeof representation);
  // The low bit marks a virtual function, since vtable offsets are multiples of the pointer size
  // and adding one makes them odd. The answer -1 equals no expected slot in the table, so a method
  // that stopped being virtual fails its row.
  if ((representation.pointer & 1) == 0) return -1;  // not virtual
  return static_cast<std::ptrdiff_t>((representation.pointer - 1) / sizeof(void*));
}

struct SlotCase {
  const char* name;
  std::ptrdiff_t slot;
  // Written by hand from the interface's place in its chain of bases; slot is what the compiler
  // really laid out.
  std::ptrdiff_t expected;
};

// Names the row after its arguments, as in "IBStream::read", so a failure says which method moved.
// The method must not be overloaded, because slot_of could not deduce its type from the bare
// address of several functions.
#define VT_SLOT(interface, method, expected) \
  SlotCase { #interface "::" #method, slot_of(&interface::method), expected }

TEST(InterfaceSlots, EveryMethodSitsInTheSdkSlot) {
  using Linux::IEventHandler;
  using Linux::IRunLoop;
  using Linux::ITimerHandler;
  // Slots count through the bases. FUnknown takes 0 to 2, so an interface directly on top of it
  // starts at 3. IPluginBase adds 3 and 4, so IComponent and IEditController start at 5. The
  // factories form one chain: 3 to 6, then 7, then 8 and 9. Inserting, removing or swapping a
  // virtual method moves the ones declared after it, so a declaration may not be reordered for
  // tidiness. IEditController2 has rows for 3 and 5, and the 5 still proves that exactly one slot
  // lies between them.
  const SlotCase cases[] = {
      VT_SLOT(FUnknown, queryInterface, 0),
      VT_SLOT(FUnknown, addRef, 1),
      VT_SLOT(FUnknown, release, 2),
      VT_SLOT(IPluginBase, initialize, 3),
      VT_SLOT(IPluginBase, terminate, 4),
      VT_SLOT(IPluginFactory, getFactoryInfo, 3),
      VT_SLOT(IPluginFactory, countClasses, 4),
      VT_SLOT(IPluginFactory, getClassInfo, 5),
      VT_SLOT(IPluginFactory, createInstance, 6),
      VT_SLOT(IPluginFactory2, getClassInfo2, 7),
      VT_SLOT(IPluginFactory3, getClassInfoUnicode, 8),
      VT_SLOT(IPluginFactory3, setHostContext, 9),
      VT_SLOT(IComponent, getControllerClassId, 5),
      VT_SLOT(IComponent, setIoMode, 6),
      VT_SLOT(IComponent, getBusCount, 7),
      VT_SLOT(IComponent, getBusInfo, 8),
      VT_SLOT(IComponent, getRoutingInfo, 9),
      VT_SLOT(IComponent, activateBus, 10),
      VT_SLOT(IComponent, setActive, 11),
      VT_SLOT(IComponent, setState, 12),
      VT_SLOT(IComponent, getState, 13),
      VT_SLOT(IAudioProcessor, setBusArrangements, 3),
      VT_SLOT(IAudioProcessor, getBusArrangement, 4),
      VT_SLOT(IAudioProcessor, canProcessSampleSize, 5),
      VT_SLOT(IAudioProcessor, getLatencySamples, 6),
      VT_SLOT(IAudioProcessor, setupProcessing, 7),
      VT_SLOT(IAudioProcessor, setProcessing, 8),
      VT_SLOT(IAudioProcessor, process, 9),
      VT_SLOT(IAudioProcessor, getTailSamples, 10),
      VT_SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
      VT_SLOT(IEditController, setComponentState, 5),
      VT_SLOT(IEditController, setState, 6),
      VT_SLOT(IEditController, getState, 7),
      VT_SLOT(IEditController, getParameterCount, 8),
      VT_SLOT(IEditController, getParameterInfo, 9),
      VT_SLOT(IEditController, getParamStringByValue, 10),
      VT_SLOT(IEditController, getParamValueByString, 11),
      VT_SLOT(IEditController, normalizedParamToPlain, 12),
      VT_SLOT(IEditController, plainParamToNormalized, 13),
      VT_SLOT(IEditController, getParamNormalized, 14),
      VT_SLOT(IEditController, setParamNormalized, 15),
      VT_SLOT(IEditController, setComponentHandler, 16),
      VT_SLOT(IEditController, createView, 17),
      VT_SLOT(IEditController2, setKnobMode, 3),
      VT_SLOT(IEditController2, openAboutBox, 5),
      VT_SLOT(IComponentHandler, beginEdit, 3),
      VT_SLOT(IComponentHandler, performEdit, 4),
      VT_SLOT(IComponentHandler, endEdit, 5),
      VT_SLOT(IComponentHandler, restartComponent, 6),
      VT_SLOT(IComponentHandler2, setDirty, 3),
      VT_SLOT(IComponentHandler2, requestOpenEditor, 4),
      VT_SLOT(IComponentHandler2, startGroupEdit, 5),
      VT_SLOT(IComponentHandler2, finishGroupEdit, 6),
      VT_SLOT(IMidiMapping, getMidiControllerAssignment, 3),
      VT_SLOT(IUnitInfo, getUnitCount, 3),
      VT_SLOT(IUnitInfo, getUnitInfo, 4),
      VT_SLOT(IUnitInfo, getProgramListCount, 5),
      VT_SLOT(IUnitInfo, getProgramListInfo, 6),
      VT_SLOT(IUnitInfo, getProgramName, 7),
      VT_SLOT(IUnitInfo, getProgramInfo, 8),
      VT_SLOT(IUnitInfo, hasProgramPitchNames, 9),
      VT_SLOT(IUnitInfo, getProgramPitchName, 10),
      VT_SLOT(IUnitInfo, getSelectedUnit, 11),
      VT_SLOT(IUnitInfo, selectUnit, 12),
      VT_SLOT(IUnitInfo, getUnitByBus, 13),
      VT_SLOT(IUnitInfo, setUnitProgramData, 14),
      VT_SLOT(INoteExpressionController, getNoteExpressionCount, 3),
      VT_SLOT(INoteExpressionController, getNoteExpressionInfo, 4),
      VT_SLOT(INoteExpressionController, getNoteExpressionStringByValue, 5),
      VT_SLOT(INoteExpressionController, getNoteExpressionValueByString, 6),
      VT_SLOT(IConnectionPoint, connect, 3),
      VT_SLOT(IConnectionPoint, disconnect, 4),
      VT_SLOT(IConnectionPoint, notify, 5),
      VT_SLOT(IMessage, getMessageID, 3),
      VT_SLOT(IMessage, setMessageID, 4),
      VT_SLOT(IMessage, getAttributes, 5),
      VT_SLOT(IAttributeList, setInt, 3),
      VT_SLOT(IAttributeList, getInt, 4),
      VT_SLOT(IAttributeList, setFloat, 5),
      VT_SLOT(IAttributeList, getFloat, 6),
      VT_SLOT(IAttributeList, setString, 7),
      VT_SLOT(IAttributeList, getString, 8),
      VT_SLOT(IAttributeList, setBinary, 9),
      VT_SLOT(IAttributeList, getBinary, 10),
      VT_SLOT(IHostApplication, getName, 3),
      VT_SLOT(IHostApplication, createInstance, 4),
      VT_SLOT(IBStream, read, 3),
      VT_SLOT(IBStream, write, 4),
      VT_SLOT(IBStream, seek, 5),
      VT_SLOT(IBStream, tell, 6),
      VT_SLOT(ISizeableStream, getStreamSize, 3),
      VT_SLOT(ISizeableStream, setStreamSize, 4),
      VT_SLOT(IEventList, getEventCount, 3),
      VT_SLOT(IEventList, getEvent, 4),
      VT_SLOT(IEventList, addEvent, 5),
      VT_SLOT(IParameterChanges, getParameterCount, 3),
      VT_SLOT(IParameterChanges, getParameterData, 4),
      VT_SLOT(IParameterChanges, addParameterData, 5),
      VT_SLOT(IParamValueQueue, getParameterId, 3),
      VT_SLOT(IParamValueQueue, getPointCount, 4),
      VT_SLOT(IParamValueQueue, getPoint, 5),
      VT_SLOT(IParamValueQueue, addPoint, 6),
      VT_SLOT(IPlugView, isPlatformTypeSupported, 3),
      VT_SLOT(IPlugView, attached, 4),
      VT_SLOT(IPlugView, removed, 5),
      VT_SLOT(IPlugView, onWheel, 6),
      VT_SLOT(IPlugView, onKeyDown, 7),
      VT_SLOT(IPlugView, onKeyUp, 8),
      VT_SLOT(IPlugView, getSize, 9),
      VT_SLOT(IPlugView, onSize, 10),
      VT_SLOT(IPlugView, onFocus, 11),
      VT_SLOT(IPlugView, setFrame, 12),
      VT_SLOT(IPlugView, canResize, 13),
      VT_SLOT(IPlugView, checkSizeConstraint, 14),
      VT_SLOT(IPlugFrame, resizeView, 3),
      VT_SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),
      VT_SLOT(IRunLoop, registerEventHandler, 3),
      VT_SLOT(IRunLoop, unregisterEventHandler, 4),
      VT_SLOT(IRunLoop, registerTimer, 5),
      VT_SLOT(IRunLoop, unregisterTimer, 6),
      VT_SLOT(IEventHandler, onFDIsSet, 3),
      VT_SLOT(ITimerHandler, onTimer, 3),
  };
  // EXPECT lets the loop run on after a mismatch. One misplaced declaration then shows as a run of
  // failures within its interface, and the first of the run points at the place where the order
  // went wrong.
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

#undef VT_SLOT

// An interface may hold nothing but its vtable pointer, 8 bytes on a 64-bit build. A data member
// or a second polymorphic base would make it larger. The three samples cover the root, an
// interface two levels above it and one from the Linux namespace, so growth along a chain of bases
// would show as well.
TEST(InterfaceSlots, FacesAreOnePointerWide) {
  EXPECT_EQ(sizeof(FUnknown), 8u);
  EXPECT_EQ(sizeof(IEditController), 8u);
  EXPECT_EQ(sizeof(Linux::IRunLoop), 8u);
}

}  // namespace
}  // namespace veltrane::vst3
