// The command-line acceptance mode: every argument list that does not start
// the editor comes here whole. The acceptance areas are not part of this
// build, so every list ends with the dispatcher's usage error.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::app {

inline constexpr std::string_view kAcceptanceUsageError =
    "expected --help, --acceptance-create or --acceptance-replay";

// The error's text is what the program prints after "Error: ".
tl::expected<void, std::string> run_acceptance_command(const std::vector<std::string>& arguments);

}  // namespace veltrane::app
