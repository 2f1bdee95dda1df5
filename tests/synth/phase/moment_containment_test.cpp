// Whole moment reads against MPFR: for a run of output samples, the exact
// output of the read (the exact moments of the band-limited mixture along
// each sample's interpolated control path by a 24-point Gauss rule at 200
// bits, the exact prefilter and alignment, and the decimator chain with its
// stored coefficients taken as exact) lies in every sample's [lo, hi], and
// the value is within the radius of it.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/synth/phase/mixture_classification.hpp"
#include "core/synth/phase/moment_prefilter.hpp"
#include "core/synth/phase/moment_source.hpp"
#include "core/synth/phase/phase_kernels.hpp"
#include "core/synth/phase/phase_tables.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"
#include "tests/interval/reference.hpp"
#include "tests/synth/phase/integration_fixture.hpp"
#include "tests/synth/phase/phase_reference.hpp"

namespace veltrane::synth::moment_containment_test {
namespace {

namespace fx = integration_fixture;
using interval::Enclosure;

constexpr mpfr_prec_t kBits = 200;

class Real {
 public:
  Real() {
    mpfr_init2(v_, kBits);
    mpfr_set_zero(v_, 1);
  }
  Real(double x) {  // NOLINT: converts as a double does
    mpfr_init2(v_, kBits);
    mpfr_set_d(v_, x, MPFR_RNDN);
  }
  explicit Real(const mpq_class& q) {
    mpfr_init2(v_, kBits);
    mpfr_set_q(v_, q.get_mpq_t(), MPFR_RNDN);
  }
  Real(const Real& o) {
    mpfr_init2(v_, kBits);
    mpfr_set(v_, o.v_, MPFR_RNDN);
  }
  Real& operator=(const Real& o) {
    mpfr_set(v_, o.v_, MPFR_RNDN);
    return *this;
  }
  ~Real() { mpfr_clear(v_); }
  friend Real operator+(const Real& a, const Real& b) { return op(mpfr_add, a, b); }
  friend Real operator-(const Real& a, const Real& b) { return op(mpfr_sub, a, b); }
  friend Real operator*(const Real& a, const Real& b) { return op(mpfr_mul, a, b); }
  friend Real operator/(const Real& a, const Real& b) { return op(mpfr_div, a, b); }
  mpfr_srcptr get() const { return v_; }
  mpfr_ptr get() { return v_; }
  double to_double() const { return mpfr_get_d(v_, MPFR_RNDN); }

 private:
  template <class F>
  static Real op(F f, const Real& a, const Real& b) {
    Real r;
    f(r.v_, a.v_, b.v_, MPFR_RNDN);
    return r;
  }
  mpfr_t v_;
};

struct GaussRule {
  std::vector<Real> nodes, weights;  // on [0, 1]
  // B_m at each node.
  std::vector<std::array<Real, 8>> bernstein;
};

// Gauss-Legendre on [0, 1] by Newton's method at 200 bits.
GaussRule gauss_rule(int n) {
  GaussRule rule;
  for (int i = 1; i <= n; ++i) {
    Real x(std::cos(M_PI * (i - 0.25) / (n + 0.5)));
    Real derivative;
    for (int iteration = 0; iteration < 14; ++iteration) {
      Real p0(1.0), p1 = x;
      for (int k = 2; k <= n; ++k) {
        const Real p2 = (Real(2.0 * k - 1) * x * p1 - Real(k - 1.0) * p0) / Real(double(k));
        p0 = p1;
        p1 = p2;
      }
      derivative = Real(double(n)) * (x * p1 - p0) / (x * x - Real(1.0));
      x = x - p1 / derivative;
    }
    const Real s = (x + Real(1.0)) / Real(2.0);
    rule.nodes.push_back(s);
    rule.weights.push_back(Real(1.0) / ((Real(1.0) - x * x) * derivative * derivative));
    static constexpr double kBinomial[] = {1, 7, 21, 35, 35, 21, 7, 1};
    std::array<Real, 8> b;
    for (unsigned r = 0; r < 8; ++r) {
      Real v(kBinomial[r]);
      for (unsigned k = 0; k < r; ++k) v = v * s;
      for (unsigned k = r; k < 7; ++k) v = v * (Real(1.0) - s);
      b[r] = v;
    }
    rule.bernstein.push_back(b);
  }
  return rule;
}

// A lane's coefficients rounded once to 200 bits, evaluated in place.
struct Lane {
  std::array<Real, kChannelCoefficients> c;
  explicit Lane(const ref::ExactPolynomial& p) {
    for (std::size_t k = 0; k < p.size(); ++k) c[k] = Real(p[k]);
  }
  void at(const Real& u, Real& out) const {
    mpfr_set_zero(out.get(), 1);
    for (std::size_t k = c.size(); k-- > 0;) {
      mpfr_mul(out.get(), out.get(), u.get(), MPFR_RNDN);
      mpfr_add(out.get(), out.get(), c[k].get(), MPFR_RNDN);
    }
  }
};

// One frame's harmonics at 200 bits, summed in place by the phasor
// recurrence: the waveform 2 sum (re cos 2 pi n x - im sin 2 pi n x).
struct Waveform {
  std::vector<Real> re, im;
  explicit Waveform(std::span<const interval::HarmonicCoefficient> harmonics) {
    for (const interval::HarmonicCoefficient& h : harmonics) {
      re.emplace_back(2.0 * h.re);
      im.emplace_back(2.0 * h.im);
    }
  }
  void at(const Real& x, Real& out) const {
    thread_local Real pi, angle, c1, s1, c, s, next, t;
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    mpfr_mul(angle.get(), pi.get(), x.get(), MPFR_RNDN);
    mpfr_mul_2ui(angle.get(), angle.get(), 1, MPFR_RNDN);
    mpfr_sin_cos(s1.get(), c1.get(), angle.get(), MPFR_RNDN);
    mpfr_set(c.get(), c1.get(), MPFR_RNDN);
    mpfr_set(s.get(), s1.get(), MPFR_RNDN);
    mpfr_set_zero(out.get(), 1);
    for (std::size_t n = 0; n < re.size(); ++n) {
      mpfr_mul(t.get(), re[n].get(), c.get(), MPFR_RNDN);
      mpfr_add(out.get(), out.get(), t.get(), MPFR_RNDN);
      mpfr_mul(t.get(), im[n].get(), s.get(), MPFR_RNDN);
      mpfr_sub(out.get(), out.get(), t.get(), MPFR_RNDN);
      // (c, s) <- (c c1 - s s1, s c1 + c s1)
      mpfr_mul(next.get(), c.get(), c1.get(), MPFR_RNDN);
      mpfr_mul(t.get(), s.get(), s1.get(), MPFR_RNDN);
      mpfr_sub(next.get(), next.get(), t.get(), MPFR_RNDN);
      mpfr_mul(s.get(), s.get(), c1.get(), MPFR_RNDN);
      mpfr_mul(t.get(), c.get(), s1.get(), MPFR_RNDN);
      mpfr_add(s.get(), s.get(), t.get(), MPFR_RNDN);
      mpfr_swap(c.get(), next.get());
    }
  }
};

Real weight_at(const AffineMixtureWeight& weight, const Real& x) {
  const double offset = 0.5 * weight.offset.lower + 0.5 * weight.offset.upper;
  if (interval::is_exact_zero(weight.slope)) return Real(offset);
  return Real(0.5 * weight.slope.lower + 0.5 * weight.slope.upper) * x + Real(offset);
}

Enclosure lane_range(const ref::ExactPolynomial& exact) {
  const Lane p(exact);
  Real value;
  double lo = INFINITY, hi = -INFINITY;
  for (int q = 0; q <= 256; ++q) {
    p.at(Real(q / 256.0 - 0.5), value);
    const double v = value.to_double();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const double margin = 1e-9 * (1.0 + std::abs(hi));
  return {lo - margin, hi + margin};
}

// The exact moments of the 32 dense intervals of the sample whose
// trajectory is given, appended to `moments` (eight per interval).
bool append_exact_moments(const MixtureRateBinding& binding, const PhaseTrajectory& trajectory,
                          std::vector<std::array<Real, 8>>& moments) {
  // Twelve nodes integrate each interval's integrand, a polynomial of degree
  // 7 times a signal that moves a small part of a cycle per interval, far
  // below the 200 bits.
  static const GaussRule rule = gauss_rule(12);
  const auto exact_phase = ref::exact_lane_polynomial(trajectory, TrajectoryLane::TotalPhase);
  const auto exact_level = ref::exact_lane_polynomial(trajectory, TrajectoryLane::Level);
  const auto exact_frequency = ref::exact_lane_polynomial(trajectory, TrajectoryLane::Frequency);
  const auto exact_position = ref::exact_lane_polynomial(trajectory, TrajectoryLane::Position);
  const Lane phase(exact_phase), level(exact_level), frequency(exact_frequency),
      position(exact_position);
  MixtureQuery query;
  query.position = lane_range(exact_position);
  query.frequency = lane_range(exact_frequency);
  query.widened_frequency = query.frequency;
  const auto classification = classify_frame_mixture_at_position(binding, query);
  if (!classification) return false;
  std::vector<Waveform> waveforms;
  for (std::size_t k = 0; k < classification->component_count; ++k) {
    const MixtureComponent& component = classification->components[k];
    waveforms.emplace_back(binding.mixture->harmonics.storage->levels[component.level]
                               .entries[component.frame]
                               .harmonics());
  }
  Real w;
  for (std::uint64_t i = 0; i < kDenseIntervals; ++i) {
    std::array<Real, 8> expected;
    for (std::size_t q = 0; q < rule.nodes.size(); ++q) {
      const Real u = (Real(static_cast<double>(i)) + rule.nodes[q]) / Real(32.0) - Real(0.5);
      Real x, p, f, l;
      phase.at(u, x);
      position.at(u, p);
      frequency.at(u, f);
      level.at(u, l);
      Real mixture;
      for (std::size_t k = 0; k < classification->component_count; ++k) {
        const MixtureComponent& component = classification->components[k];
        waveforms[k].at(x, w);
        mixture = mixture +
                  weight_at(component.frame_weight, p) * weight_at(component.level_weight, f) * w;
      }
      const Real value = l * mixture * rule.weights[q];
      for (unsigned m = 0; m < 8; ++m) expected[m] = expected[m] + value * rule.bernstein[q][m];
    }
    moments.push_back(expected);
  }
  return true;
}

// The prefilter over the whole dense stream (silence before it), then the
// alignment's delay of 28 dense samples.
std::vector<Real> exact_prefilter_aligned(const std::vector<std::array<Real, 8>>& moments) {
  const PrefilterNumerators m = bspline_bernstein_numerators();
  std::vector<Real> aligned(moments.size());
  for (std::size_t k = 0; k + 28 < moments.size(); ++k) {
    Real y;
    for (std::size_t lag = 0; lag < 8 && lag <= k; ++lag) {
      for (std::size_t j = 0; j < 8; ++j) {
        if (m[lag][j] == 0) continue;
        y = y + Real(mpq_class(static_cast<long>(m[lag][j]), 5040)) * moments[k - lag][j];
      }
    }
    aligned[k + 28] = y;
  }
  return aligned;
}

// The decimator chain as plain FIR filters over the whole stream with its
// stored coefficients: the output of block m is the final filter at
// two-times sample 2m + 1.
std::vector<Real> exact_decimation(const DecimatorCoefficients& c, std::vector<Real> x) {
  std::array<double, 63> g{};
  for (int k = 0; k < 16; ++k) g[2 * k] = g[62 - 2 * k] = c.halfband[k];
  g[31] = 0.5;
  for (int stage = 0; stage < 4; ++stage) {
    std::vector<Real> y(x.size() / 2);
    for (std::size_t m = 0; m < y.size(); ++m) {
      Real sum;
      for (std::size_t j = 0; j < 63; ++j) {
        if (2 * m >= j && g[j] != 0.0) sum = sum + Real(g[j]) * x[2 * m - j];
      }
      y[m] = sum;
    }
    x = std::move(y);
  }
  std::array<double, 129> h{};
  for (int k = 0; k <= 64; ++k) h[k] = h[128 - k] = c.final[k];
  std::vector<Real> out(x.size() / 2);
  for (std::size_t m = 0; m < out.size(); ++m) {
    Real sum;
    for (std::size_t j = 0; j < 129; ++j) {
      if (2 * m + 1 >= j && h[j] != 0.0) sum = sum + Real(h[j]) * x[2 * m + 1 - j];
    }
    out[m] = sum;
  }
  return out;
}

// Frame 0 holds one harmonic, frame 1 three.
WavetableSpec two_frame_spec() {
  WavetableSpec spec;
  spec.id = 7;
  for (int harmonics : {1, 3}) {
    std::vector<float> frame(256);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      double x = 0.0;
      for (int n = 1; n <= harmonics; ++n) {
        x += 0.45 / n * std::sin(2.0 * M_PI * (n * static_cast<double>(i) / 256.0 + 0.1 * n));
      }
      frame[i] = static_cast<float>(x);
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

struct Case {
  const char* name;
  WavetableSpec spec;
  float position;
  bool vibrato;
};

TEST(MomentReadContainment, EveryOutputEnclosesTheExactOutputOfTheRead) {
  constexpr std::size_t kSamples = 64;
  const WavetableSpec one_frame_one = fx::harmonic_spec(1, 256, 1, 4);
  WavetableSpec one_frame_three = two_frame_spec();
  one_frame_three.frames.erase(one_frame_three.frames.begin());
  const Case cases[] = {
      {"one harmonic, steady", one_frame_one, 0.0f, false},
      {"three harmonics, vibrato", one_frame_three, 0.0f, true},
      {"two frames at 0.4, steady", two_frame_spec(), 0.4f, false},
      {"two frames at 0.4, vibrato", two_frame_spec(), 0.4f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto binding = fx::bound_mixture(c.spec);
    ASSERT_TRUE(binding);
    Moment20SourceState source =
        new_moment20_source(static_cast<float>(fx::kOutputRate), 0.2, kStandaloneTables,
                            share_phase_reconstruction_tables({}), share_moment_prefilter({}));
    auto scratch = std::make_unique<Moment20Scratch>();
    const MixtureIntegrationControls controls = fx::source_controls();
    std::vector<Moment20Sample> samples;
    std::vector<std::array<Real, 8>> moments;
    for (std::size_t n = 0; n < kSamples; ++n) {
      // A slow vibrato: a quarter semitone at 20 Hz about 310 Hz.
      const double t = static_cast<double>(n) / fx::kOutputRate;
      PhaseControlSample sample;
      sample.frequency = static_cast<float>(
          310.0 * (c.vibrato ? std::exp2(0.25 / 12.0 * std::sin(2.0 * M_PI * 20.0 * t)) : 1.0));
      sample.level = 0.75f;
      sample.position = c.position;
      const auto read =
          render_moment20_sample_checked(source, sample, controls, *binding, *scratch);
      ASSERT_TRUE(read) << n << ": " << display_text(read.error());
      ASSERT_TRUE(append_exact_moments(*binding, scratch->trajectory, moments)) << n;
      commit_moment20_sample(source, *scratch);
      samples.push_back(*read);
    }
    const std::vector<Real> exact =
        exact_decimation(source.plan.tables->decimator, exact_prefilter_aligned(moments));
    ASSERT_EQ(exact.size(), kSamples);
    double peak = 0.0;
    for (std::size_t n = 0; n < kSamples; ++n) {
      const Moment20Sample& s = samples[n];
      EXPECT_TRUE(interval::ref::contains({s.lower, s.upper}, exact[n].get()))
          << n << ": [" << s.lower << ", " << s.upper << "] against " << exact[n].to_double();
      const Real difference = Real(s.value) - exact[n];
      EXPECT_LE(std::fabs(difference.to_double()), s.radius) << n;
      EXPECT_LT(s.radius, 1e-5) << n;
      peak = std::max(peak, std::fabs(exact[n].to_double()));
    }
    // The run reaches the signal, past the chain's delay.
    EXPECT_GT(peak, 0.1);
  }
}

}  // namespace
}  // namespace veltrane::synth::moment_containment_test
