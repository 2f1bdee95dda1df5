// What an instrument answers when a prepared mapping install is checked
// against it or applied to it. The install itself belongs to the mapping
// installer; instruments other than the modular host only refuse it.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltrane::synth {

struct PreparedMappingInstall;

// Codes: 10 installed (or, from a preflight, acceptable); 7 already installed
// or shaped for another program; 8 staged storage or credit shape differs; 9
// a mapping control is out of range; 0 and 1 the budget cannot cover the
// credits; 5 the instrument takes no mapping installs.
struct MappingInstallResult {
  std::uint8_t code = 0;
  friend constexpr bool operator==(MappingInstallResult, MappingInstallResult) = default;
};

inline constexpr MappingInstallResult kMappingInstallUnsupported{5};
inline constexpr MappingInstallResult kMappingInstallInstalled{10};

// How the unsupported refusal reads where a continuation is refused.
inline constexpr std::string_view kMappingInstallUnsupportedText =
    "mapping continuation requires a modular instrument";

}  // namespace veltrane::synth
