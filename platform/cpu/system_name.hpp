// The operating system's name and the processor architecture, as the
// system reports them ("Linux" or "Windows", "x86_64").
#pragma once

#include <string>

namespace veltrane::cpu {

struct SystemName {
  std::string os;
  std::string machine;
};

SystemName system_name();

}  // namespace veltrane::cpu
