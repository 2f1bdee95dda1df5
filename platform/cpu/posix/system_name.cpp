/*
 * Takes both names from uname, or fixed Linux and x86_64 names when it fails.
 */
#include "platform/cpu/system_name.hpp"

#include <sys/utsname.h>

namespace veltrane::cpu {

SystemName system_name() {
  struct utsname names {};
  if (uname(&names) != 0) return {"Linux", "x86_64"};
  return {names.sysname, names.machine};
}

}  // namespace veltrane::cpu
