#include "app/program/entry/acceptance.hpp"

namespace veltrane::app {

tl::expected<void, std::string> run_acceptance_command(const std::vector<std::string>&) {
  return tl::unexpected(std::string(kAcceptanceUsageError));
}

}  // namespace veltrane::app
