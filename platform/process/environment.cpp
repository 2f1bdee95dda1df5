#include "platform/process/detached_start.hpp"

namespace veltrane::process {
namespace {

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> environment_with(std::vector<std::string> environment,
                                          const std::vector<std::string>& overrides) {
  for (const std::string& entry : overrides) {
    const std::string name = name_of(entry);
    bool replaced = false;
    for (std::string& existing : environment) {
      if (name_of(existing) == name) {
        existing = entry;
        replaced = true;
      }
    }
    if (!replaced) environment.push_back(entry);
  }
  return environment;
}

}  // namespace veltrane::process
