// The root of every VST3 interface. Interfaces are abstract classes with
// only pure virtual methods in the SDK's slot order and no destructor, so a
// face is one vtable pointer and hosts call by slot.
#pragma once

#include "platform/vst3/types.hpp"

namespace veltrane::vst3 {

class FUnknown {
 public:
  virtual tresult queryInterface(const char* iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};

}  // namespace veltrane::vst3
