// The packed filter bank's step in AVX registers: eight sections a vector.
#include "core/filter/filter_bank_lanes.hpp"

namespace veltrane::filter {

void filter_bank_step_lanes_avx(PackedFilterBank& packed, float input, float* lanes) noexcept {
  bank_lanes::step<bank_lanes::Vector8, bank_lanes::Mask8>(packed, input, lanes);
}

}  // namespace veltrane::filter
