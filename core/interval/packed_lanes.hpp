// Entry points shared by the baseline and AVX2 translation units of the packed
// enclosure kernels and the affine cell moments. Enclosures travel as arrays
// of interleaved (lower, upper) binary64 pairs; counts are in enclosures.
//
// This header is included by code compiled with -mavx2, so it holds
// declarations only: an inline function here could be emitted with AVX2
// instructions and then shared with baseline code.
#pragma once

#include <cstddef>

namespace veltrane::interval::lanes {

// Whether the processor and operating system allow the AVX2 forms.
bool avx2_usable() noexcept;

// Scalar kernels over `count` lanes (baseline code); they define every result.
// `s` points at one enclosure.
void multiply_accumulate_scalar(const double* s, const double* src, double* dst,
                                std::size_t count) noexcept;
void horner_step_scalar(const double* s, const double* src, double* dst,
                        std::size_t count) noexcept;
void horner_step_multipoint_scalar(const double* x, const double* src, double* dst,
                                   std::size_t count) noexcept;
void symmetric_accumulate_scalar(double w, const double* a, const double* b, double* dst,
                                 std::size_t count) noexcept;

// AVX2 forms: four lanes per group, each group falling back to the scalar
// kernel when an input or a result is not finite and ordered.
void multiply_accumulate_avx2(const double* s, const double* src, double* dst,
                              std::size_t count) noexcept;
void horner_step_avx2(const double* s, const double* src, double* dst, std::size_t count) noexcept;
void horner_step_multipoint_avx2(const double* x, const double* src, double* dst,
                                 std::size_t count) noexcept;
void symmetric_accumulate_avx2(double w, const double* a, const double* b, double* dst,
                               std::size_t count) noexcept;

// Sub-step affine moments. One node's Bernstein terms added into the eight
// accumulators, moments k0 .. k0 + 3 (k0 is 0 or 4): acc_k += g (C(7, k)
// (t^k s^(7-k))), zero-aware. `t_powers` and `s_powers` hold eight enclosures
// each (powers 0 .. 7), `binomials` eight binary64 values.
void moment_group_scalar(const double* g, const double* t_powers, const double* s_powers,
                         const double* binomials, double* acc, unsigned k0);
void accumulate_bernstein_rows_avx2(const double* g, const double* t_powers, const double* s_powers,
                                    const double* binomials, double* acc);

// The sub-step quadrature over the eight nodes, given each node's phase,
// time, complement and weight (eight enclosures each) and the cell's eight
// coefficients; adds every node's terms into `acc`. Returns false when a
// node value is not finite (the moments then have no result).
bool affine_moments_gauss_avx2(const double* coefficients, const double* phases,
                               const double* times, const double* complements,
                               const double* weights, const double* binomials, double* acc);

}  // namespace veltrane::interval::lanes
