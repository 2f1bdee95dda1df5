// The packed filter bank's step in AVX registers: eight sections a vector.
#include "core/filter/filter_bank_lanes.hpp"

namespace veltrane::filter {

void filter_bank_step_lanes_avx(PackedFilterBank& packed, float input, float* lanes) noexcept {
  bank_lanes::step<bank_lanes::Vector8, bank_lanes::Mask8>(packed, input, lanes);
}

void filter_bank_step_group_avx(PackedFilterBank* const* banks, const float* inputs,
                                std::size_t count, float* lanes) noexcept {
  bank_lanes::step_group<bank_lanes::Vector8, bank_lanes::Mask8>(banks, inputs, count, lanes);
}

}  // namespace veltrane::filter
