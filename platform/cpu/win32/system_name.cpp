/*
 * Pairs the fixed name Windows with a name for the native processor architecture, so a 32-bit
 * process on 64-bit x86 Windows still gets x86_64.
 */
#include "platform/cpu/system_name.hpp"

#include <windows.h>

namespace veltrane::cpu {

SystemName system_name() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return {"Windows", "x86_64"};
    case PROCESSOR_ARCHITECTURE_ARM64:
      return {"Windows", "aarch64"};
    case PROCESSOR_ARCHITECTURE_INTEL:
      return {"Windows", "x86"};
    default:
      return {"Windows", "unknown"};
  }
}

}  // namespace veltrane::cpu
