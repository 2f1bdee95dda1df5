// The five-byte record of an MPE input inside the scene document: input,
// lower track, upper track, lower and upper member counts.
#pragma once

#include "core/binary/binary_document.hpp"
#include "core/synth/engine/mpe/mpe_receiver.hpp"

namespace veltrane::synth {

binary::CodecStatus write_mpe_input_spec(const MpeInputSpec& spec, binary::DocumentBuffer& out);
// Invalid when truncated or when the member counts break the zone rule.
binary::CodecResult<MpeInputSpec> read_mpe_input_spec(binary::DocumentCursor& in) noexcept;

}  // namespace veltrane::synth
