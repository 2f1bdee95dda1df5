// Why a control revision was refused or failed, as one-byte codes with their
// texts: all that the code which only passes a refusal on needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane::synth {

// One-byte codes; 13 is success.
enum class ControlRevisionError : std::uint8_t {
  Budget = 0,
  Owners = 1,
  NonControl = 2,
  MusicalTime = 3,
  Unavailable = 4,
  StaleRevision = 5,
  SourceBoundary = 6,
  Closed = 7,
  InFlight = 8,
  ForeignStream = 9,
  IdentitiesExhausted = 10,
  BlockSize = 11,
  Unknown = 12,
};
inline constexpr std::uint8_t kControlRevisionSuccess = 13;

std::string_view control_revision_error_text(ControlRevisionError error) noexcept;
// Appends the error's text.
void fmt_control_revision_error(ControlRevisionError error, std::string& sink);

}  // namespace veltrane::synth
