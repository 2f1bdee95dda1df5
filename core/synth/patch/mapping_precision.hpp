// Switching a patch's mapping numbers between binary32 and binary64: the
// precision flag and every macro value, route depth, cable and modulation
// scale and offset move together, so the patch never mixes the two forms.
#pragma once

#include "core/synth/patch/patch.hpp"

namespace veltrane::synth {

// Widening is exact; narrowing rounds to the nearest binary32 value.
MappingValue mapping_value_in_domain(const MappingValue& value, bool binary64) noexcept;

// Sets `mapping_precision` and converts every mapping value of the patch.
void set_mapping_precision(Patch& patch, bool binary64);

}  // namespace veltrane::synth
