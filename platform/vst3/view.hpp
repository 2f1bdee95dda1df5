// The editor view, the host frame around it, and the host run loop that
// stands in for a global event loop on Linux.
#pragma once

#include <cstddef>

#include "platform/vst3/funknown.hpp"

namespace veltrane::vst3 {

// Platform types a host names in attached(); Linux hosts pass an X11 window id.
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeHIView = "HIView";
inline constexpr const char* kPlatformTypeNSView = "NSView";
inline constexpr const char* kPlatformTypeUIView = "UIView";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Physical pixels on Linux.
struct ViewRect {
  // Edges, not a size: a view at left 10 and right 810 is 800 wide.
  UCoord left;
  UCoord top;
  UCoord right;
  UCoord bottom;
};
// Host and plug-in pass this struct by pointer across a binary boundary, so its size, alignment
// and member offsets are pinned at compile time.
static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, left) == 0 && offsetof(ViewRect, top) == 4 &&
              offsetof(ViewRect, right) == 8 && offsetof(ViewRect, bottom) == 12);

// One bit for each key, so a set travels as a single int16: Shift with Control is 1 | 8 = 9.
inline constexpr int16 kShiftKey = 1 << 0;
inline constexpr int16 kAlternateKey = 1 << 1;
inline constexpr int16 kCommandKey = 1 << 2;
inline constexpr int16 kControlKey = 1 << 3;

// Declared ahead because the view and its frame name each other in their signatures.
class IPlugFrame;

// The host calls through the vtable, so the order and signatures of these virtuals are the binary
// contract. Inserting, removing or swapping one shifts the slots after it, here and in the other
// interfaces below.
class IPlugView : public FUnknown {
 public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
 public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  using ScaleFactor = float;

  virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;
};

namespace Linux {

using TimerInterval = uint64;
using FileDescriptor = int;

class IEventHandler : public FUnknown {
 public:
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
 public:
  virtual void onTimer() = 0;
};

// Linux plug-ins have no shared event loop to hook into, so the host watches descriptors and
// timers for them. The unregister calls take the handler alone: keep the same object alive and
// pass it again to end what it registered.
class IRunLoop : public FUnknown {
 public:
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

}  // namespace Linux

}  // namespace veltrane::vst3
