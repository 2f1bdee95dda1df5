/*
 * Stores an MPE input as five single bytes in a fixed order, which the reader must mirror, and
 * checks the member counts on the way in.
 */
#include "core/synth/engine/mpe/mpe_input_spec.hpp"

#include <array>

namespace veltrane::synth {

binary::CodecStatus write_mpe_input_spec(const MpeInputSpec& spec, binary::DocumentBuffer& out) {
  const std::array<std::uint8_t, 5> bytes{spec.input, spec.lower_track, spec.upper_track,
                                          spec.initial_zones.lower, spec.initial_zones.upper};
  return out.append(bytes);
}

binary::CodecResult<MpeInputSpec> read_mpe_input_spec(binary::DocumentCursor& in) noexcept {
  auto bytes = in.take(5);
  if (!bytes) return tl::unexpected(bytes.error());
  const auto& b = *bytes;
  const MpeInputSpec spec{b[0], b[1], b[2], MpeZones{b[3], b[4]}};
  // Counts 15 and 0 pass; 8 and 7 do not, since two zones in use may have 14 members together.
  if (!mpe_zones_are_valid(spec.initial_zones)) return tl::unexpected(binary::CodecError::Invalid);
  return spec;
}

}  // namespace veltrane::synth
