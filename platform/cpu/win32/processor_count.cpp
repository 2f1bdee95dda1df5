#include <windows.h>

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::cpu {

// Every processor group counts: a machine with more than 64 logical
// processors has several, and the process may run threads on all of them.
unsigned logical_processor_count() noexcept {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (count > 0) return static_cast<unsigned>(count);
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

}  // namespace veltrane::cpu
