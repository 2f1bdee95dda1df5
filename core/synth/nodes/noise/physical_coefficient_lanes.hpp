// The physical noise law's section design, written once over a lane type so
// that the scalar routine and the 4- and 8-wide routines evaluate the same
// operations in the same order (and, compiled without contraction, give the
// same bits). A lane type L converts from double and provides + - * /,
// unary minus, and (found through its namespace) lane_sqrt,
// lane_select_equal, lane_load (tagged by an L pointer) and lane_store.
// Included by the scalar and by each instruction-set file.
#pragma once

#include <cstddef>

namespace veltrane::synth::noise_lanes {

inline constexpr double kPi = 3.141592653589793;

template <class L>
struct SectionSet {
  L c0, c1, c2, a;
};

// The second-order section whose magnitude follows the physical law's shape
// around frequency f.
template <class L>
SectionSet<L> section_set(L fs, L f) {
  const L w = fs / (L(kPi) * f);
  const L a = w * w;
  const L b = lane_sqrt(L(0.16827744039039283) * a + L(0.07598850481752528));
  const L c = (b + L(1.0)) / L(2.0);
  const L d = (L(0.26062022079755076) - L(0.8317225596096072) * a) * L(-0.25);
  const L c0 = (lane_sqrt(c * c + d) + c) / L(2.0);
  return {c0, (L(1.0) - b) / L(2.0), -d / (L(4.0) * c0), a};
}

// The squared magnitude shape of a set with parameter A at x = sin^2 of the
// reference angle.
template <class L>
L normalisation(L a, L x, L xx) {
  return ((L(0.26062022079755076) - L(0.8317225596096072) * a) * xx +
          (a - L(1.1846317159800255)) * x) +
         L(1.0);
}

struct PoleArrays {
  const double* c0;
  const double* c1;
  const double* c2;
  const double* a;
};
struct PoleOutputs {
  double* c0;
  double* c1;
  double* c2;
  double* a;
};
struct SectionOutputs {
  double* a1;
  double* a2;
  double* b0;
  double* b1;
  double* b2;
};

template <class L>
void pole_group(double sample_rate, const double* frequencies, PoleOutputs out, std::size_t i) {
  const SectionSet<L> p =
      section_set(L(sample_rate), lane_load(static_cast<L*>(nullptr), frequencies + i));
  lane_store(out.c0 + i, p.c0);
  lane_store(out.c1 + i, p.c1);
  lane_store(out.c2 + i, p.c2);
  lane_store(out.a + i, p.a);
}

template <class L>
void coefficient_group(double sample_rate, const double* frequencies, double zero_ratio, double x,
                       PoleArrays poles, SectionOutputs out, std::size_t i) {
  const L xl(x);
  const L xx(x * x);
  const SectionSet<L> z = section_set(
      L(sample_rate), lane_load(static_cast<L*>(nullptr), frequencies + i) * L(zero_ratio));
  const L pc0 = lane_load(static_cast<L*>(nullptr), poles.c0 + i);
  const L pc1 = lane_load(static_cast<L*>(nullptr), poles.c1 + i);
  const L pc2 = lane_load(static_cast<L*>(nullptr), poles.c2 + i);
  const L pa = lane_load(static_cast<L*>(nullptr), poles.a + i);
  const L g = lane_sqrt(normalisation(pa, xl, xx) / normalisation(z.a, xl, xx));
  const L a1 = pc1 / pc0;
  const L a2 = pc2 / pc0;
  // Zero slope: the pole and zero sets coincide and the section is exactly
  // the identity.
  lane_store(out.a1 + i, a1);
  lane_store(out.a2 + i, a2);
  lane_store(out.b0 + i, lane_select_equal(pa, z.a, L(1.0), z.c0 * g / pc0));
  lane_store(out.b1 + i, lane_select_equal(pa, z.a, a1, z.c1 * g / pc0));
  lane_store(out.b2 + i, lane_select_equal(pa, z.a, a2, z.c2 * g / pc0));
}

}  // namespace veltrane::synth::noise_lanes
