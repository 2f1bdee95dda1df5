// Cauchy coefficient bounds: a quick rigorous bound on |sum over k >= n of
// F_k t^k| for |t| <= h, where F(t) = c A_1(t) ... A_m(t) exp(i 2 pi d
// phi(t)) carries harmonic d along a phase series phi. A phase plan caches
// what every harmonic and radius of one phase series needs again; like the
// tail power cache it only saves work, never changes a bound. Nothing here
// allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/interval/cell_taylor.hpp"
#include "core/interval/enclosure.hpp"

namespace veltrane::interval {

// One radius a plan remembers.
struct CauchyRadiusSlot {
  enum State : std::uint64_t {
    kExpValid = 1,
    kExpInvalid = 0,
    kMajorantKnown = 2,
    kEmpty = 3,
  };
  std::uint64_t state = kEmpty;
  double exp_bound = 0.0;
  std::uint64_t exp_key = 0;
  double radius = 0.0;
  Enclosure majorant{};
};

// Owned by the caller, one per phase series, one thread at a time.
struct CauchyPhasePlan {
  // The series it serves, zero-padded; a call with another series does not
  // use the plan.
  std::array<Enclosure, 20> phase{};
  std::uint32_t phase_length = 0;
  bool magnitudes_known = false;
  std::array<double, 20> magnitudes{};
  // sum over k of k |phi_k| 2^(e k), e = 0 .. 30; valid where `derivative_mask`
  // has bit e.
  std::array<double, 31> derivative_sums{};
  std::array<CauchyRadiusSlot, 5> slots{};
  std::uint32_t next_slot = 0;
  std::uint32_t derivative_mask = 0;
};

// A new plan for a phase series of 1 .. 20 coefficients (longer ones keep
// their first 20 and the plan is never used).
CauchyPhasePlan make_cauchy_phase_plan(std::span<const Enclosure> phase) noexcept;

struct CauchyBoundContext {
  CauchyPhasePlan* plan = nullptr;
  // Keys a radius slot's exponential bound; the caller passes d.
  std::uint64_t exp_key = 0;
  // 1 .. 64.
  std::uint32_t order = 24;
  TailPowerCache* power_cache = nullptr;
};

struct CauchyBound {
  bool present = false;
  // Zero or positive finite.
  double bound = 0.0;
};

// Absent for a phase series of other than 1 .. 20 coefficients, other than 1
// .. 3 factors of 1 .. 20 coefficients, a non-finite coefficient, c or h not
// finite or negative, d above 2^53, an order outside 1 .. 64, or when no
// radius gives a bound.
CauchyBound cauchy_coefficient_bounds(std::span<const Enclosure> phase,
                                      std::span<const std::span<const Enclosure>> factors, double c,
                                      std::uint64_t d, double h,
                                      const CauchyBoundContext& context) noexcept;

// An upper bound of e^a, present for finite a in [0, 1024] whose bound stays
// finite.
std::optional<double> exp_upper_bound(double a) noexcept;

}  // namespace veltrane::interval
