/*
 * Takes the standard library's processor count, turning its "unknown" answer of 0 into 1.
 */
#include <thread>

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::cpu {

unsigned logical_processor_count() noexcept {
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace veltrane::cpu
