// Packed enclosure kernels: one enclosure operation applied to every lane of
// arrays of enclosures, with zero-aware products and sums. The scalar form
// defines every result; the AVX2 form gives the same bits four lanes at a
// time. Nothing here allocates.
#pragma once

#include <cstdint>
#include <span>

#include "core/interval/enclosure.hpp"

namespace veltrane::interval {

// 0 selects the scalar kernels, any other value the AVX2 kernels (which still
// run only where the processor supports AVX2; the bits are the same). The
// level is 0 without AVX2, 2 with AVX-512F as well, else 1; it follows the
// process's active vector level, so tests can lower it.
std::uint8_t packed_kernel_level() noexcept;

// dst_k = dst_k + s src_k; nothing is done when s is exactly zero.
void packed_multiply_accumulate(std::uint8_t level, const Enclosure& s,
                                std::span<const Enclosure> src, std::span<Enclosure> dst);

// dst_k = dst_k s + src_k; when s is exactly zero dst becomes a copy of src.
void packed_horner_step(std::uint8_t level, const Enclosure& s, std::span<const Enclosure> src,
                        std::span<Enclosure> dst);

// dst_k = dst_k x_k + src_k with one point per lane (a lane whose point is
// exactly zero gets src_k). Runs the AVX2 form wherever the processor has it.
void packed_horner_step_multipoint(std::span<const Enclosure> x, std::span<const Enclosure> src,
                                   std::span<Enclosure> dst);

// dst_k = dst_k + w (a_k + b_k); nothing is done when w == 0. A zero sum
// times a w that is not finite is the whole line.
void packed_symmetric_accumulate(std::uint8_t level, double w, std::span<const Enclosure> a,
                                 std::span<const Enclosure> b, std::span<Enclosure> dst);

}  // namespace veltrane::interval
