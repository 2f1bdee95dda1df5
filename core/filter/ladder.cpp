#include "core/filter/ladder.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "core/filter/clamp.hpp"
#include "core/math/fused_multiply_add.hpp"
#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::filter {
namespace {

using Vec4 = std::array<double, 4>;

constexpr double kPi = 3.141592653589793;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kMaxNewtonSteps = 16;
constexpr int kMaxTrials = 9;
constexpr double kFastTolerance = 1e-10;
constexpr double kPreciseTolerance = 1.4210854715202004e-14;  // 2^-46
constexpr double kFlushBelow = 1e-30;

void bump(std::uint64_t& count) noexcept {
  if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
}

template <class Real>
LadderSettings<Real> sanitized(const LadderSettings<Real>& raw, double sample_rate) noexcept {
  const Real top = Real(0.45) * static_cast<Real>(sample_rate);
  return LadderSettings<Real>{
      sanitize_setting(raw.cutoff, Real(1200), Real(20), top),
      sanitize_setting(raw.resonance, Real(0.2f), Real(0), Real(1.25)),
      sanitize_setting(raw.drive, Real(0), Real(-24), Real(36)),
      sanitize_setting(raw.saturation, Real(1), Real(0), Real(1)),
      sanitize_setting(raw.compensation, Real(0), Real(0), Real(1)),
  };
}

double prewarp(double cutoff, double sample_rate) noexcept {
  return math::tan(kPi * cutoff / sample_rate);
}

template <class Real>
bool same_setting_bits(const LadderSettings<Real>& a, const LadderSettings<Real>& b) noexcept {
  const auto bits = [](Real value) {
    if constexpr (sizeof(Real) == 4) {
      return std::uint64_t{std::bit_cast<std::uint32_t>(value)};
    } else {
      return std::bit_cast<std::uint64_t>(value);
    }
  };
  return bits(a.cutoff) == bits(b.cutoff) && bits(a.resonance) == bits(b.resonance) &&
         bits(a.drive) == bits(b.drive) && bits(a.saturation) == bits(b.saturation) &&
         bits(a.compensation) == bits(b.compensation);
}

template <class Real>
void update(LadderFilter& filter, const LadderSettings<Real>& raw) noexcept {
  const LadderSettings<Real>* stored = std::get_if<LadderSettings<Real>>(&filter.settings);
  // The stored settings are sanitised, and sanitising leaves finite values
  // within their ranges as they are: settings with the stored bits in the
  // same precision would store the same bits and derive the same values.
  if (stored != nullptr && same_setting_bits(raw, *stored)) return;
  const LadderSettings<Real> clean = sanitized(raw, filter.sample_rate);
  if (stored == nullptr || clean.cutoff != stored->cutoff) {
    filter.g = prewarp(double{clean.cutoff}, filter.sample_rate);
  }
  if (stored == nullptr || clean.resonance != stored->resonance || clean.drive != stored->drive ||
      clean.compensation != stored->compensation) {
    filter.k = 4.0 * double{clean.resonance};
    filter.makeup =
        (filter.k * double{clean.compensation} + 1.0) * math::pow(10.0, double{clean.drive} / 20.0);
  }
  filter.settings = clean;
}

double saturation_of(const LadderFilter& filter) noexcept {
  return std::visit([](const auto& settings) { return double{settings.saturation}; },
                    filter.settings);
}

// What one sample's stage equations are solved against.
struct Problem {
  const Vec4& s;
  double g;
  double k;
  double m;  // saturation
  double x;  // input after makeup
  // The fast solver's residual bound, (max |s_i| + 1) 1e-10: the states do
  // not move during a solve, so it is found once per sample.
  double fast_tolerance = 0.0;
  // Where the five nodes' tanh are taken side by side: every instruction set
  // gives each the scalar function's bits.
  math::MathIsa isa = math::MathIsa::Scalar;
};

// The scalar level is the x86-64 baseline, which has SSE2: its two-lane
// forms take the nodes two at a time with the scalar function's bits, as
// the solver's own registers take the lanes two at a time at that level.
math::MathIsa math_isa_of(cpu::VectorLevel level) noexcept {
  switch (level) {
    case cpu::VectorLevel::Scalar:
    case cpu::VectorLevel::Sse41:
    case cpu::VectorLevel::Avx:
      return math::MathIsa::Sse2;
    case cpu::VectorLevel::Avx2:
      return math::MathIsa::Avx2;
    case cpu::VectorLevel::Avx512f:
      return math::MathIsa::Avx512;
  }
  return math::MathIsa::Scalar;
}

// The residuals at a point and the solver's measure of them. The node values
// v_0 = u, v_1 .. v_4 = y keep their tanh and e^(-2|v|) so that the Jacobian at
// the same point reuses them.
struct Evaluation {
  Vec4 f;
  double residual;  // max |F_i|, infinite if any is not finite
  double measure;   // what the damping compares and the stop test reads
  std::array<double, 5> tanh_of;
  std::array<double, 5> decay_of{};  // e^(-2|v|), precise solver only
};

// tanh and e^(-2|.|) of the stage nodes v_1 .. v_4 when the caller already
// has them for this exact point.
struct KnownStages {
  const std::array<double, 4>& tanh_of;
  const std::array<double, 4>& decay_of;
};

struct Solution {
  Vec4 y;
  std::uint8_t iterations;
  double residual;
  double measure;
  std::array<double, 5> tanh_of;
  std::array<double, 5> decay_of;
};

bool same_bits(const Vec4& a, const Vec4& b) noexcept {
  for (int i = 0; i < 4; ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

double max_abs_residual(const Vec4& f) noexcept {
  double largest = 0.0;
  for (const double value : f) {
    if (!std::isfinite(value)) return kInfinity;
    largest = std::max(largest, std::fabs(value));
  }
  return largest;
}

std::array<double, 5> nodes(const Problem& p, const Vec4& y) noexcept {
  return {p.x - p.k * y[3], y[0], y[1], y[2], y[3]};
}

// phi(v) = m tanh(v) + (1 - m) v. With m exactly 0 it is v itself, bit for bit
// (0 tanh(v) is a zero of v's sign), so the linear ladder skips the tanh.
double phi(double v, double tanh_v, double m) noexcept { return m * tanh_v + (1.0 - m) * v; }

// Plain tanh throughout; the measure is the largest absolute residual.
struct FastSolver {
  static Evaluation evaluate(const Problem& p, const Vec4& y,
                             const KnownStages* known = nullptr) noexcept {
    const std::array<double, 5> v = nodes(p, y);
    std::array<double, 5> tanh_of;
    if (p.m != 0.0) {
      if (known != nullptr) {
        tanh_of[0] = math::tanh(v[0]);
        for (int j = 1; j < 5; ++j) tanh_of[j] = known->tanh_of[j - 1];
      } else {
        math::tanh_block(p.isa, v, tanh_of);
      }
    } else {
      tanh_of = v;
    }
    return finish(p, y, v, tanh_of);
  }

  // The evaluation at `y` from its nodes `v` and their tanh (`v` itself for
  // the linear ladder), however the tanh were taken.
  [[gnu::always_inline]] static Evaluation finish(const Problem& p, const Vec4& y,
                                                  const std::array<double, 5>& v,
                                                  const std::array<double, 5>& tanh_of) noexcept {
    Evaluation out;
    out.tanh_of = tanh_of;
    double previous = phi(v[0], out.tanh_of[0], p.m);
    for (int i = 0; i < 4; ++i) {
      const double current = phi(y[i], out.tanh_of[i + 1], p.m);
      out.f[i] = y[i] - p.s[i] - p.g * (previous - current);
      previous = current;
    }
    out.residual = max_abs_residual(out.f);
    out.measure = out.residual;
    return out;
  }

  // phi' at node j of the evaluated point.
  static double slope(const Evaluation& at, int j, double m) noexcept {
    const double t = at.tanh_of[j];
    return m * (1.0 - t * t) + (1.0 - m);
  }

  static bool done(const Problem& p, const Evaluation& at) noexcept {
    return at.measure <= tolerance(p);
  }

  static bool converged(const Problem& p, const Solution& solution) noexcept {
    return std::isfinite(solution.residual) && !(solution.residual > tolerance(p));
  }

  static double tolerance(const Problem& p) noexcept { return p.fast_tolerance; }

  static double tolerance_of(const Vec4& s) noexcept {
    double largest = 0.0;
    for (const double state : s) largest = std::max(largest, std::fabs(state));
    return (largest + 1.0) * kFastTolerance;
  }

  static constexpr LadderStart kStart = LadderStart::Fast;

  static double stored_output(double y) noexcept {
    return !std::isfinite(y) || std::fabs(y) < kFlushBelow ? 0.0 : clamp_to(y, -1e6, 1e6);
  }
};

// tanh(a) - tanh(b) without cancellation when both have the same sign, given
// tanh and e^(-2|.|) of each.
double tanh_difference(double a, double b, double tanh_a, double tanh_b, double decay_a,
                       double decay_b) noexcept {
  if (!std::isfinite(a) || !std::isfinite(b) || (a < 0.0) != (b < 0.0)) return tanh_a - tanh_b;
  const double abs_a = std::fabs(a);
  const double abs_b = std::fabs(b);
  // h = min(|a|, |b|) and l = max(|a|, |b|).
  const bool a_is_low = !(abs_b < abs_a);
  const double h = a_is_low ? abs_a : abs_b;
  const double l = a_is_low ? abs_b : abs_a;
  const double decay_h = a_is_low ? decay_a : decay_b;
  const double decay_l = a_is_low ? decay_b : decay_a;
  double difference =
      -2.0 * decay_h * math::expm1(-2.0 * (l - h)) / ((decay_l + 1.0) * (decay_h + 1.0));
  if (abs_a < abs_b) difference = -difference;
  if (a < 0.0) difference = -difference;
  return difference;
}

// Fused residuals, cancellation-free differences, and a test scaled per equation.
struct PreciseSolver {
  static Evaluation evaluate(const Problem& p, const Vec4& y,
                             const KnownStages* known = nullptr) noexcept {
    Evaluation out;
    const std::array<double, 5> v = nodes(p, y);
    const bool saturating = p.m != 0.0;
    if (saturating) {
      if (known != nullptr) {
        out.tanh_of[0] = math::tanh(v[0]);
        out.decay_of[0] = math::exp(-2.0 * std::fabs(v[0]));
        for (int j = 1; j < 5; ++j) {
          out.tanh_of[j] = known->tanh_of[j - 1];
          out.decay_of[j] = known->decay_of[j - 1];
        }
      } else {
        math::tanh_block(p.isa, v, out.tanh_of);
        std::array<double, 5> exponents;
        for (int j = 0; j < 5; ++j) exponents[j] = -2.0 * std::fabs(v[j]);
        math::exp_block(p.isa, exponents, out.decay_of);
      }
    } else {
      out.tanh_of = v;
      out.decay_of = {};
    }
    double previous_phi = phi(v[0], out.tanh_of[0], p.m);
    double measure = 0.0;
    for (int i = 0; i < 4; ++i) {
      // With m exactly 0 the tanh term is a signed zero and changes no magnitude.
      const double curved =
          saturating ? p.m * tanh_difference(v[i], v[i + 1], out.tanh_of[i], out.tanh_of[i + 1],
                                             out.decay_of[i], out.decay_of[i + 1])
                     : 0.0;
      const double drop = curved + (1.0 - p.m) * (v[i] - v[i + 1]);
      out.f[i] = math::fma(-p.g, drop, y[i] - p.s[i]);
      const double current_phi = phi(v[i + 1], out.tanh_of[i + 1], p.m);
      const double scale = std::fabs(p.g) * (std::fabs(previous_phi) + std::fabs(current_phi)) +
                           std::fabs(p.s[i]) + std::fabs(y[i]);
      measure = std::max(measure, scaled(out.f[i], scale));
      previous_phi = current_phi;
    }
    out.residual = max_abs_residual(out.f);
    out.measure = measure;
    return out;
  }

  static double scaled(double f, double scale) noexcept {
    if (!std::isfinite(f) || !std::isfinite(scale)) return kInfinity;
    if (f == 0.0 && scale == 0.0) return 0.0;
    return std::fabs(f) / scale;
  }

  // phi' = m 4 e^(-2|v|) / (e^(-2|v|) + 1)^2 + (1 - m) at node j.
  static double slope(const Evaluation& at, int j, double m) noexcept {
    const double e = at.decay_of[j];
    return m * 4.0 * e / ((e + 1.0) * (e + 1.0)) + (1.0 - m);
  }

  static bool done(const Problem&, const Evaluation& at) noexcept {
    return at.measure <= kPreciseTolerance;
  }

  static bool converged(const Problem&, const Solution& solution) noexcept {
    return !(solution.measure > kPreciseTolerance);
  }

  static double stored_output(double y) noexcept { return sanitize_signal(y); }

  static constexpr LadderStart kStart = LadderStart::Precise;
};

// The closed form of the linear ladder (saturation exactly 0).
Vec4 solve_linear(const Problem& p) noexcept {
  const double c = p.g + 1.0;
  const double big_g = p.g / c;
  const Vec4 t{p.s[0] / c, p.s[1] / c, p.s[2] / c, p.s[3] / c};
  const double sum = ((t[0] * big_g + t[1]) * big_g + t[2]) * big_g + t[3];
  Vec4 y;
  y[0] = ((p.x - sum * p.k) / ((big_g * big_g) * (big_g * big_g) * p.k + 1.0)) * big_g + t[0];
  y[1] = big_g * y[0] + t[1];
  y[2] = big_g * y[1] + t[2];
  y[3] = big_g * y[2] + t[3];
  return y;
}

// The Newton step at the evaluated point.
template <class Solver>
[[gnu::always_inline]] inline Vec4 newton_delta(const Problem& p,
                                                const Evaluation& current) noexcept {
  Vec4 gd;    // g phi'(y_i)
  Vec4 diag;  // 1 + g phi'(y_i)
  for (int i = 0; i < 4; ++i) {
    gd[i] = p.g * Solver::slope(current, i + 1, p.m);
    diag[i] = 1.0 + gd[i];
  }
  const double corner = p.k * p.g * Solver::slope(current, 0, p.m);
  // J is lower bidiagonal plus the feedback corner (row 1, column 4):
  // eliminate down the rows with delta_4 unknown, then solve for delta_4 as
  // v / (e + 1) and substitute back.
  const Vec4& f = current.f;
  const double first = -f[0] / diag[0];
  const double corner_ratio = corner / diag[0];
  const double pp = (gd[0] * first - f[1]) / diag[1];
  const double qq = gd[0] * corner_ratio / diag[1];
  const double rr = (gd[1] * pp - f[2]) / diag[2];
  const double vv = (gd[2] * rr - f[3]) / diag[3];
  const double third_coupling = gd[1] * qq / diag[2];
  const double ee = gd[2] * third_coupling / diag[3];
  Vec4 delta;
  delta[3] = vv / (ee + 1.0);
  delta[1] = pp - qq * delta[3];
  delta[2] = rr - third_coupling * delta[3];
  delta[0] = first - corner_ratio * delta[3];
  return delta;
}

// How a damped trial is judged: by the solver's own measure, or (the precise
// solver's rescue) by the plain largest residual.
enum class Damping { Measure, Residual };

// Newton's method on the stage equations, damped by halving the step until the
// measure improves.
template <class Solver, Damping kDamping = Damping::Measure>
Solution solve_newton(const Problem& p, Vec4 y, const KnownStages* known) noexcept {
  Evaluation current = Solver::evaluate(p, y, known);
  int steps = 0;
  while (steps < kMaxNewtonSteps && !Solver::done(p, current)) {
    const Vec4 delta = newton_delta<Solver>(p, current);
    Vec4 trial;
    Evaluation at_trial;
    double lambda = 1.0;
    for (int attempt = 0; attempt < kMaxTrials; ++attempt) {
      for (int i = 0; i < 4; ++i) trial[i] = y[i] + lambda * delta[i];
      at_trial = Solver::evaluate(p, trial);
      const bool better = kDamping == Damping::Measure ? at_trial.measure < current.measure
                                                       : at_trial.residual < current.residual;
      if (better) break;
      lambda *= 0.5;
    }
    y = trial;
    current = at_trial;
    ++steps;
  }
  return Solution{y,
                  static_cast<std::uint8_t>(steps),
                  current.residual,
                  current.measure,
                  current.tanh_of,
                  current.decay_of};
}

template <class Solver>
Solution solve(const Problem& p, const Vec4& start, const KnownStages* known) noexcept {
  if (p.m == 0.0) {
    const Vec4 y = solve_linear(p);
    const Evaluation at = Solver::evaluate(p, y);
    return Solution{y, 0, at.residual, at.measure, at.tanh_of, at.decay_of};
  }
  Solution solution = solve_newton<Solver>(p, start, known);
  if constexpr (std::is_same_v<Solver, PreciseSolver>) {
    // The scaled measure is at most 1 far from the answer, so halving the step
    // can fail to lower it on every trial and the solve stalls with a wrong
    // sample (an audible click). Only then, solve again from the same start
    // damping on the plain residual, which does descend, and keep whichever
    // point passes the scaled test better. Samples that converge are unchanged.
    if (!Solver::converged(p, solution)) {
      Solution rescue = solve_newton<Solver, Damping::Residual>(p, start, known);
      if (rescue.measure < solution.measure) {
        rescue.iterations = static_cast<std::uint8_t>(rescue.iterations + solution.iterations);
        solution = rescue;
      }
    }
  }
  return solution;
}

// What one sample of `filter` is solved against, its tanh taken in `isa`.
template <class Solver>
[[gnu::always_inline]] inline Problem problem_of(const LadderFilter& filter, double input,
                                                 math::MathIsa isa) noexcept {
  const double x = sanitize_signal(input) * filter.makeup;
  Problem problem{filter.s, filter.g, filter.k, saturation_of(filter), x};
  problem.isa = isa;
  if constexpr (std::is_same_v<Solver, FastSolver>) {
    problem.fast_tolerance = FastSolver::tolerance_of(filter.s);
  }
  return problem;
}

template <class Solver>
[[gnu::always_inline]] inline Problem problem_of(const LadderFilter& filter,
                                                 double input) noexcept {
  return problem_of<Solver>(filter, input, math_isa_of(cpu::active_vector_level()));
}

// Whether the solve may start from the tanh (and decays) stored with `y`.
template <class Solver>
bool start_known(const LadderFilter& filter, const Problem& problem) noexcept {
  return problem.m != 0.0 && filter.start == Solver::kStart && same_bits(filter.y, filter.start_y);
}

// The solution into the filter's states, and the taps read from them.
template <class Solver>
[[gnu::always_inline]] inline LadderTaps<double> store_solution(LadderFilter& filter,
                                                                const Problem& problem,
                                                                const Solution& solution,
                                                                LadderTapSet set) noexcept {
  const bool saturating = problem.m != 0.0;
  const double x = problem.x;
  if (!Solver::converged(problem, solution)) bump(filter.non_converged_count);
  for (int i = 0; i < 4; ++i) {
    const double y = solution.y[i];
    const double n = 2.0 * y - filter.s[i];
    if (!std::isfinite(y) || std::fabs(y) > 1e6 || !std::isfinite(n) || std::fabs(n) > 1e6) {
      bump(filter.sanitized_count);
    }
    filter.y[i] = Solver::stored_output(y);
    filter.s[i] = Solver::stored_output(n);
  }
  filter.residual = solution.residual;
  filter.iterations = solution.iterations;
  // The next solve starts where this one ended; keep what was computed there
  // unless storing changed a stage (flushed, clamped or cleared).
  const bool keep_start = saturating && same_bits(filter.y, solution.y);
  filter.start = keep_start ? Solver::kStart : LadderStart::None;
  if (keep_start) {
    filter.start_y = filter.y;
    for (int i = 0; i < 4; ++i) {
      filter.start_tanh[i] = solution.tanh_of[i + 1];
      filter.start_decay[i] = solution.decay_of[i + 1];
    }
  }

  const auto& [y1, y2, y3, y4] = filter.y;
  const double u = x - filter.k * y4;
  LadderTaps<double> taps;
  taps.lowpass = {y1, y2, y3, y4};
  if (set == LadderTapSet::All) {
    taps.highpass = {
        u - y1,
        (u - (y1 + y1)) + y2,
        (3.0 * y2 + (u - 3.0 * y1)) - y3,
        ((6.0 * y2 + (u - 4.0 * y1)) - 4.0 * y3) + y4,
    };
  } else {
    taps.highpass = {0.0, 0.0, 0.0, ((6.0 * y2 + (u - 4.0 * y1)) - 4.0 * y3) + y4};
  }
  taps.bandpass2 = (y1 - y2) * 2.0;
  taps.bandpass4 = ((y2 - (y3 + y3)) + y4) * 4.0;
  for (double& tap : taps.lowpass) tap = sanitize_signal(tap);
  for (double& tap : taps.highpass) tap = sanitize_signal(tap);
  taps.bandpass2 = sanitize_signal(taps.bandpass2);
  taps.bandpass4 = sanitize_signal(taps.bandpass4);
  return taps;
}

template <class Solver>
LadderTaps<double> process(LadderFilter& filter, double input, LadderTapSet set) noexcept {
  const Problem problem = problem_of<Solver>(filter, input);
  const KnownStages start{filter.start_tanh, filter.start_decay};
  const Solution solution =
      solve<Solver>(problem, filter.y, start_known<Solver>(filter, problem) ? &start : nullptr);
  return store_solution<Solver>(filter, problem, solution, set);
}

template <class Real>
Real slope_response(const LadderTaps<Real>& taps, LadderMode mode, Real slope) noexcept {
  const Real clamped = sanitize_setting(slope, Real(24), Real(6), Real(24));
  // Within 0 ..= 3 (6 / 6 and 24 / 6 are exact), so truncating is its floor.
  const Real p = clamped / Real(6) - Real(1);
  const unsigned i = std::min(static_cast<unsigned>(p), 3u);
  const std::array<Real, 4>& row = mode == LadderMode::Highpass ? taps.highpass : taps.lowpass;
  return row[i] + (row[std::min(i, 2u) + 1] - row[i]) * (p - static_cast<Real>(i));
}

// W binary64 lanes in a register: two (SSE2, the baseline) or four (AVX,
// AVX2).
// Element-wise IEEE operations, so each lane has exactly the scalar
// arithmetic's bits at either width. Every function over them is inlined
// into the entry of its width, so the four-lane registers only ever live in
// code built for AVX or AVX2 and no call passes one.
template <std::size_t W>
struct LadderVectors;
template <>
struct LadderVectors<2> {
  using Values = double __attribute__((vector_size(16)));
  using Bits = long long __attribute__((vector_size(16)));
  using Floats = float __attribute__((vector_size(8)));
};
template <>
struct LadderVectors<4> {
  using Values = double __attribute__((vector_size(32)));
  using Bits = long long __attribute__((vector_size(32)));
  using Floats = float __attribute__((vector_size(16)));
};
template <std::size_t W>
using LadderQuad = typename LadderVectors<W>::Values;
template <std::size_t W>
using LadderQuadBits = typename LadderVectors<W>::Bits;

template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_splat(double value) noexcept {
  LadderQuad<W> out;
  for (std::size_t e = 0; e < W; ++e) out[e] = value;
  return out;
}

template <std::size_t W>
[[gnu::always_inline]] inline LadderQuadBits<W> ladder_quad_all_bits() noexcept {
  LadderQuadBits<W> out;
  for (std::size_t e = 0; e < W; ++e) out[e] = -1;
  return out;
}

template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_select(LadderQuadBits<W> mask,
                                                               LadderQuad<W> a,
                                                               LadderQuad<W> b) noexcept {
  return std::bit_cast<LadderQuad<W>>((std::bit_cast<LadderQuadBits<W>>(a) & mask) |
                                      (std::bit_cast<LadderQuadBits<W>>(b) & ~mask));
}

template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_abs(LadderQuad<W> a) noexcept {
  return std::bit_cast<LadderQuad<W>>(std::bit_cast<LadderQuadBits<W>>(a) &
                                      static_cast<long long>(0x7fffffffffffffffLL));
}

// a > b ? a : b and a < b ? a : b lane by lane (b where either is NaN): the
// rules of SSE2's maximum and minimum, which take one instruction where a
// select takes three.
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_max(LadderQuad<W> a,
                                                            LadderQuad<W> b) noexcept {
  if constexpr (W == 2) {
    return _mm_max_pd(a, b);
  } else {
    return ladder_quad_select<W>(a > b, a, b);
  }
}
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_min(LadderQuad<W> a,
                                                            LadderQuad<W> b) noexcept {
  if constexpr (W == 2) {
    return _mm_min_pd(a, b);
  } else {
    return ladder_quad_select<W>(a < b, a, b);
  }
}

// The fast solver of up to kLadderLaneCapacity ladders side by side, a
// register of lanes at a time: every lane runs the Newton steps and damped
// trials of `solve_newton<FastSolver>` in its order and with its
// arithmetic. Each round evaluates every lane at its pending point across
// the registers, with the tanh of the nodes of the lanes still solving
// taken in one block, and then moves each lane on as the scalar loop
// would. A lane that has finished keeps computing on its last point;
// nothing reads those values.
template <std::size_t W>
struct LadderQuads {
  static constexpr std::size_t kQuads = kLadderLaneCapacity / W;
  LadderQuad<W> g[kQuads];
  LadderQuad<W> k[kQuads];
  LadderQuad<W> m[kQuads];
  LadderQuad<W> x[kQuads];
  // 1 - m and k g, as every round forms them.
  LadderQuad<W> linear[kQuads];
  LadderQuad<W> feedback_gain[kQuads];
  LadderQuad<W> s[4][kQuads];
  LadderQuad<W> y[4][kQuads];
  // The five nodes at the point being evaluated: the input node
  // u = x - k y_4, then the point itself (y on the first evaluation, else
  // the trial), which is the four stage nodes. Row by row like `tanh_of`,
  // so a round may take every node's tanh in one block.
  LadderQuad<W> nodes[5][kQuads];
  LadderQuad<W> delta[4][kQuads];
  LadderQuad<W> tanh_of[5][kQuads];
  // The residuals at the nodes, and the lanes that take a new Newton step
  // or halve their last one.
  LadderQuad<W> f[4][kQuads];
  LadderQuadBits<W> renewed[kQuads];
  LadderQuadBits<W> halved[kQuads];
  // The accepted evaluation's residual.
  LadderQuad<W> current_residual[kQuads];
  LadderQuad<W> lambda[kQuads];
  LadderQuad<W> tolerance[kQuads];
  // Each lane's Newton steps and failed trials of the current step, as
  // whole numbers, and whether it still solves (all bits set).
  LadderQuad<W> steps[kQuads];
  LadderQuad<W> attempt[kQuads];
  LadderQuadBits<W> solving[kQuads];
  // The group's lanes (not those past the last).
  LadderQuadBits<W> present[kQuads];
  bool known[kLadderLaneCapacity];
  bool saturating[kLadderLaneCapacity];
};

// A row of four binary32 taps (moved to and from memory by copies, which
// take any address).
using LadderTapRow = float __attribute__((vector_size(16)));

// Four doubles of each of W lanes (a lane's s, y or start_tanh) as four
// registers of one index each: the same bits moved.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_columns(const std::array<const double*, W>& rows,
                                                        LadderQuad<W> (&out)[4]) noexcept {
  if constexpr (W == 4) {
    LadderQuad<4> r[4];
    for (std::size_t e = 0; e < 4; ++e) __builtin_memcpy(&r[e], rows[e], sizeof(r[e]));
    const LadderQuad<4> t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
    const LadderQuad<4> t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
    const LadderQuad<4> t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
    const LadderQuad<4> t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    out[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  } else {
    LadderQuad<2> low[2];
    LadderQuad<2> high[2];
    for (std::size_t e = 0; e < 2; ++e) {
      __builtin_memcpy(&low[e], rows[e], sizeof(low[e]));
      __builtin_memcpy(&high[e], rows[e] + 2, sizeof(high[e]));
    }
    out[0] = __builtin_shufflevector(low[0], low[1], 0, 2);
    out[1] = __builtin_shufflevector(low[0], low[1], 1, 3);
    out[2] = __builtin_shufflevector(high[0], high[1], 0, 2);
    out[3] = __builtin_shufflevector(high[0], high[1], 1, 3);
  }
}

// The inverse: lane e's four values (one from each register) as a row in
// `out[e * 4 / W]` onwards.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_rows(const LadderQuad<W> (&in)[4],
                                                     LadderQuad<W> (&out)[4]) noexcept {
  if constexpr (W == 4) {
    const LadderQuad<4> t0 = __builtin_shufflevector(in[0], in[1], 0, 4, 2, 6);
    const LadderQuad<4> t1 = __builtin_shufflevector(in[0], in[1], 1, 5, 3, 7);
    const LadderQuad<4> t2 = __builtin_shufflevector(in[2], in[3], 0, 4, 2, 6);
    const LadderQuad<4> t3 = __builtin_shufflevector(in[2], in[3], 1, 5, 3, 7);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    out[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  } else {
    out[0] = __builtin_shufflevector(in[0], in[1], 0, 2);
    out[1] = __builtin_shufflevector(in[2], in[3], 0, 2);
    out[2] = __builtin_shufflevector(in[0], in[1], 1, 3);
    out[3] = __builtin_shufflevector(in[2], in[3], 1, 3);
  }
}

// Lane e's row of `rows` (as `ladder_quads_rows` lays them) into four doubles.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_put_row(const LadderQuad<W> (&rows)[4],
                                                        std::size_t e, double* to) noexcept {
  for (std::size_t part = 0; part < 4 / W; ++part) {
    __builtin_memcpy(to + part * W, &rows[e * (4 / W) + part], sizeof(LadderQuad<W>));
  }
}

// Whether the lanes of a and b hold the same bits. Without SSE4.1 a 64-bit
// comparison is made of two 32-bit ones.
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuadBits<W> ladder_quad_same_bits(LadderQuad<W> a,
                                                                      LadderQuad<W> b) noexcept {
  if constexpr (W == 2) {
    using Words = int __attribute__((vector_size(16)));
    const Words same = std::bit_cast<Words>(a) == std::bit_cast<Words>(b);
    return std::bit_cast<LadderQuadBits<W>>(same & __builtin_shufflevector(same, same, 1, 0, 3, 2));
  } else {
    return std::bit_cast<LadderQuadBits<W>>(a) == std::bit_cast<LadderQuadBits<W>>(b);
  }
}

template <std::size_t W>
[[gnu::always_inline]] inline bool ladder_quad_any(LadderQuadBits<W> mask) noexcept {
  long long any = 0;
  for (std::size_t e = 0; e < W; ++e) any |= mask[e];
  return any != 0;
}

template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_nodes(LadderQuads<W>& q,
                                                      std::size_t quads) noexcept {
  for (std::size_t b = 0; b < quads; ++b) {
    q.nodes[0][b] = q.x[b] - q.k[b] * q.nodes[4][b];
  }
}

// A round of register b once its nodes' tanh are in: `FastSolver::finish`
// at every lane's point, then the decisions `solve_newton` makes for every
// lane still solving (the first evaluation is kept; a trial is kept when
// its residual is lower or it was the last allowed, else the step is
// halved; a kept evaluation ends the solve at the step limit or once its
// residual passes the test) and the kept points. A lane's accepted
// evaluation is this round's wherever it is read: its residual is kept for
// the next round's test, its Newton step is taken this round from `f` and
// `tanh_of`, and once it ends its point and so its tanh no longer change.
// Each lane's values are its own, so the registers take their rounds in
// any order.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_decide(LadderQuads<W>& q, std::size_t b,
                                                       bool first_round) noexcept {
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> one = ladder_quad_splat<W>(1.0);
  const LadderQuad<W> m = q.m[b];
  const LadderQuad<W> linear = q.linear[b];
  const LadderQuad<W> g = q.g[b];
  LadderQuad<W> residual;
  {
    LadderQuad<W> previous = m * q.tanh_of[0][b] + linear * q.nodes[0][b];
    LadderQuad<W> largest = zero;
    LadderQuadBits<W> finite = ladder_quad_all_bits<W>();
    for (std::size_t i = 0; i < 4; ++i) {
      const LadderQuad<W> point = q.nodes[i + 1][b];
      const LadderQuad<W> current = m * q.tanh_of[i + 1][b] + linear * point;
      const LadderQuad<W> value = point - q.s[i][b] - g * (previous - current);
      q.f[i][b] = value;
      previous = current;
      finite &= (value - value) == zero;
      // `largest < magnitude ? magnitude : largest`, at a NaN too.
      largest = ladder_quad_max<W>(ladder_quad_abs<W>(value), largest);
    }
    residual = ladder_quad_select<W>(finite, largest, ladder_quad_splat<W>(kInfinity));
  }

  const LadderQuadBits<W> active = q.solving[b];
  LadderQuadBits<W> accepted = active;
  LadderQuadBits<W> halved{};
  if (!first_round) {
    const LadderQuadBits<W> better =
        (residual < q.current_residual[b]) | (q.attempt[b] == ladder_quad_splat<W>(kMaxTrials - 1));
    accepted = active & better;
    halved = active & ~better;
    q.steps[b] = ladder_quad_select<W>(accepted, q.steps[b] + one, q.steps[b]);
    q.attempt[b] = ladder_quad_select<W>(halved, q.attempt[b] + one, q.attempt[b]);
    // The stepping lanes move to their trial.
    for (std::size_t i = 0; i < 4; ++i) {
      q.y[i][b] = ladder_quad_select<W>(accepted, q.nodes[i + 1][b], q.y[i][b]);
    }
  }
  const LadderQuadBits<W> renewed = accepted &
                                    (q.steps[b] < ladder_quad_splat<W>(kMaxNewtonSteps)) &
                                    ~(residual <= q.tolerance[b]);
  q.attempt[b] = ladder_quad_select<W>(renewed, zero, q.attempt[b]);
  q.solving[b] = active & ~(accepted & ~renewed);
  q.current_residual[b] = ladder_quad_select<W>(accepted, residual, q.current_residual[b]);
  q.renewed[b] = renewed;
  q.halved[b] = halved;
}

// `newton_delta` at the lanes of register b that take a new step, and the
// next trial point, y + lambda delta, of those that move, with its input
// node. Made for every register after all have decided, so the registers'
// chains of divisions overlap.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_step(LadderQuads<W>& q, std::size_t b) noexcept {
  const LadderQuad<W> one = ladder_quad_splat<W>(1.0);
  const LadderQuadBits<W> renewed = q.renewed[b];
  const LadderQuadBits<W> halved = q.halved[b];
  const LadderQuadBits<W> moves = renewed | halved;
  if (!ladder_quad_any<W>(moves)) return;
  LadderQuad<W> next_delta[4];
  if (ladder_quad_any<W>(renewed)) {
    const LadderQuad<W> m = q.m[b];
    const LadderQuad<W> linear = q.linear[b];
    const LadderQuad<W> g = q.g[b];
    LadderQuad<W> slope[5];
    for (std::size_t j = 0; j < 5; ++j) {
      const LadderQuad<W> t = q.tanh_of[j][b];
      slope[j] = m * (1.0 - t * t) + linear;
    }
    const LadderQuad<W> gd0 = g * slope[1];
    const LadderQuad<W> gd1 = g * slope[2];
    const LadderQuad<W> gd2 = g * slope[3];
    const LadderQuad<W> gd3 = g * slope[4];
    const LadderQuad<W> diag0 = 1.0 + gd0;
    const LadderQuad<W> diag1 = 1.0 + gd1;
    const LadderQuad<W> diag2 = 1.0 + gd2;
    const LadderQuad<W> diag3 = 1.0 + gd3;
    const LadderQuad<W> corner = q.feedback_gain[b] * slope[0];
    const LadderQuad<W> first = -q.f[0][b] / diag0;
    const LadderQuad<W> corner_ratio = corner / diag0;
    const LadderQuad<W> pp = (gd0 * first - q.f[1][b]) / diag1;
    const LadderQuad<W> qq = gd0 * corner_ratio / diag1;
    const LadderQuad<W> rr = (gd1 * pp - q.f[2][b]) / diag2;
    const LadderQuad<W> vv = (gd2 * rr - q.f[3][b]) / diag3;
    const LadderQuad<W> third_coupling = gd1 * qq / diag2;
    const LadderQuad<W> ee = gd2 * third_coupling / diag3;
    const LadderQuad<W> d3 = vv / (ee + 1.0);
    next_delta[3] = d3;
    next_delta[1] = pp - qq * d3;
    next_delta[2] = rr - third_coupling * d3;
    next_delta[0] = first - corner_ratio * d3;
  } else {
    for (std::size_t i = 0; i < 4; ++i) next_delta[i] = q.delta[i][b];
  }
  const LadderQuad<W> lambda = ladder_quad_select<W>(
      renewed, one, ladder_quad_select<W>(halved, q.lambda[b] * 0.5, q.lambda[b]));
  q.lambda[b] = lambda;
  for (std::size_t i = 0; i < 4; ++i) {
    const LadderQuad<W> delta = ladder_quad_select<W>(renewed, next_delta[i], q.delta[i][b]);
    q.delta[i][b] = delta;
    q.nodes[i + 1][b] = ladder_quad_select<W>(moves, q.y[i][b] + lambda * delta, q.nodes[i + 1][b]);
  }
  q.nodes[0][b] = q.x[b] - q.k[b] * q.nodes[4][b];
}

LadderTaps<float> single_taps(const LadderTaps<double>& taps) noexcept {
  LadderTaps<float> out;
  for (int i = 0; i < 4; ++i) {
    out.lowpass[i] = static_cast<float>(taps.lowpass[i]);
    out.highpass[i] = static_cast<float>(taps.highpass[i]);
  }
  out.bandpass2 = static_cast<float>(taps.bandpass2);
  out.bandpass4 = static_cast<float>(taps.bandpass4);
  return out;
}

// `sanitize_signal` lane by lane.
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_sanitized(LadderQuad<W> value) noexcept {
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> lower = ladder_quad_splat<W>(-1e6);
  const LadderQuad<W> upper = ladder_quad_splat<W>(1e6);
  // Only where the value is finite, so the rule of either comparison at a
  // NaN does not matter, nor which of two equal nonzero values is taken.
  const LadderQuad<W> clamped = ladder_quad_min<W>(ladder_quad_max<W>(value, lower), upper);
  return ladder_quad_select<W>((value - value) == zero, clamped, zero);
}

// `FastSolver::stored_output` lane by lane, given where the value is finite.
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_stored(LadderQuad<W> value,
                                                               LadderQuadBits<W> finite) noexcept {
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> limit = ladder_quad_splat<W>(1e6);
  // As in `ladder_quad_sanitized`, only finite values keep the clamp.
  const LadderQuad<W> clamped = ladder_quad_min<W>(ladder_quad_max<W>(value, -limit), limit);
  return ladder_quad_select<W>(
      finite & ~(ladder_quad_abs<W>(value) < ladder_quad_splat<W>(kFlushBelow)), clamped, zero);
}

// Four registers of binary32 taps (one tap each, rounded from binary64 as a
// cast does) as each lane's row of four.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_float_rows(const LadderQuad<W> (&in)[4],
                                                           LadderTapRow (&rows)[W]) noexcept {
  using Floats = typename LadderVectors<W>::Floats;
  using Row = float __attribute__((vector_size(16)));
  const Floats f0 = __builtin_convertvector(in[0], Floats);
  const Floats f1 = __builtin_convertvector(in[1], Floats);
  const Floats f2 = __builtin_convertvector(in[2], Floats);
  const Floats f3 = __builtin_convertvector(in[3], Floats);
  if constexpr (W == 4) {
    const Row t0 = __builtin_shufflevector(f0, f1, 0, 4, 1, 5);
    const Row t1 = __builtin_shufflevector(f0, f1, 2, 6, 3, 7);
    const Row t2 = __builtin_shufflevector(f2, f3, 0, 4, 1, 5);
    const Row t3 = __builtin_shufflevector(f2, f3, 2, 6, 3, 7);
    rows[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    rows[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    rows[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    rows[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
  } else {
    const Row t01 = __builtin_shufflevector(f0, f1, 0, 2, 1, 3);
    const Row t23 = __builtin_shufflevector(f2, f3, 0, 2, 1, 3);
    rows[0] = __builtin_shufflevector(t01, t23, 0, 1, 4, 5);
    rows[1] = __builtin_shufflevector(t01, t23, 2, 3, 6, 7);
  }
}

// `store_solution<FastSolver>` and `single_taps` for every saturating lane:
// the stored stages, the start of the next solve and the taps are found
// across the registers with the scalar operations, then written lane by
// lane with the counts.
// A register's stages as the ladder stores them after its solve: each
// stage and its next state kept where finite, which stages were clipped
// (not finite, or beyond 1e6), and whether every stored stage kept its bits.
template <std::size_t W>
struct LadderQuadsClipped {
  LadderQuad<W> stored_y[4];
  LadderQuad<W> stored_s[4];
  LadderQuadBits<W> clipped{};
  LadderQuadBits<W> kept = ladder_quad_all_bits<W>();
  LadderQuadBits<W> clipped_at[4];
};

template <std::size_t W>
[[gnu::always_inline]] inline LadderQuadsClipped<W> ladder_quads_clip(const LadderQuads<W>& q,
                                                                      std::size_t b) noexcept {
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> limit = ladder_quad_splat<W>(1e6);
  LadderQuadsClipped<W> out;
  for (std::size_t i = 0; i < 4; ++i) {
    const LadderQuad<W> y = q.y[i][b];
    const LadderQuad<W> next = 2.0 * y - q.s[i][b];
    const LadderQuadBits<W> y_finite = (y - y) == zero;
    const LadderQuadBits<W> next_finite = (next - next) == zero;
    out.clipped_at[i] = ~y_finite | (ladder_quad_abs<W>(y) > limit) | ~next_finite |
                        (ladder_quad_abs<W>(next) > limit);
    out.clipped |= out.clipped_at[i];
    out.stored_y[i] = ladder_quad_stored<W>(y, y_finite);
    out.stored_s[i] = ladder_quad_stored<W>(next, next_finite);
    out.kept &= ladder_quad_same_bits<W>(out.stored_y[i], y);
  }
  return out;
}

template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_store(const LadderQuads<W>& q, std::size_t quads,
                                                      std::span<LadderLane> lanes) noexcept {
  const std::size_t n = lanes.size();
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  for (std::size_t b = 0; b < quads; ++b) {
    const std::size_t first_lane = b * W;
    bool any = false;
    for (std::size_t e = 0; e < W; ++e) {
      any = any || (first_lane + e < n && q.saturating[first_lane + e]);
    }
    if (!any) continue;
    const LadderQuadsClipped<W> clip = ladder_quads_clip<W>(q, b);
    const LadderQuad<W>(&stored_y)[4] = clip.stored_y;
    const LadderQuad<W>(&stored_s)[4] = clip.stored_s;
    const LadderQuadBits<W> clipped = clip.clipped;
    LadderQuadBits<W> kept = clip.kept;
    const LadderQuadBits<W>(&clipped_at)[4] = clip.clipped_at;
    const LadderQuad<W> residual = q.current_residual[b];
    const LadderQuadBits<W> unconverged =
        ~(((residual - residual) == zero) & ~(residual > q.tolerance[b]));
    const bool any_unconverged = ladder_quad_any<W>(unconverged);
    const bool any_clipped = ladder_quad_any<W>(clipped);
    const LadderQuad<W> y1 = stored_y[0];
    const LadderQuad<W> y2 = stored_y[1];
    const LadderQuad<W> y3 = stored_y[2];
    const LadderQuad<W> y4 = stored_y[3];
    const LadderQuad<W> u = q.x[b] - q.k[b] * y4;
    const LadderQuad<W> high[4] = {
        ladder_quad_sanitized<W>(u - y1),
        ladder_quad_sanitized<W>((u - (y1 + y1)) + y2),
        ladder_quad_sanitized<W>((3.0 * y2 + (u - 3.0 * y1)) - y3),
        ladder_quad_sanitized<W>(((6.0 * y2 + (u - 4.0 * y1)) - 4.0 * y3) + y4),
    };
    const LadderQuad<W> band2 = ladder_quad_sanitized<W>((y1 - y2) * 2.0);
    const LadderQuad<W> band4 = ladder_quad_sanitized<W>(((y2 - (y3 + y3)) + y4) * 4.0);
    LadderQuad<W> low[4];
    for (std::size_t i = 0; i < 4; ++i) low[i] = ladder_quad_sanitized<W>(stored_y[i]);
    // Each lane's rows, so that a lane's record takes whole-row stores.
    LadderQuad<W> rows_y[4];
    LadderQuad<W> rows_s[4];
    LadderQuad<W> rows_tanh[4];
    ladder_quads_rows<W>(stored_y, rows_y);
    ladder_quads_rows<W>(stored_s, rows_s);
    const LadderQuad<W> ends[4] = {q.tanh_of[1][b], q.tanh_of[2][b], q.tanh_of[3][b],
                                   q.tanh_of[4][b]};
    ladder_quads_rows<W>(ends, rows_tanh);
    LadderTapRow rows_low[W];
    LadderTapRow rows_high[W];
    ladder_quads_float_rows<W>(low, rows_low);
    ladder_quads_float_rows<W>(high, rows_high);
    for (std::size_t e = 0; e < W; ++e) {
      const std::size_t l = first_lane + e;
      if (l >= n || !q.saturating[l]) continue;
      LadderFilter& filter = *lanes[l].filter;
      if (any_unconverged && unconverged[e] != 0) bump(filter.non_converged_count);
      if (any_clipped) {
        for (std::size_t i = 0; i < 4; ++i) {
          if (clipped_at[i][e] != 0) bump(filter.sanitized_count);
        }
      }
      ladder_quads_put_row<W>(rows_y, e, filter.y.data());
      ladder_quads_put_row<W>(rows_s, e, filter.s.data());
      filter.residual = residual[e];
      filter.iterations = static_cast<std::uint8_t>(q.steps[b][e]);
      const bool keep_start = kept[e] != 0;
      filter.start = keep_start ? FastSolver::kStart : LadderStart::None;
      if (keep_start) {
        ladder_quads_put_row<W>(rows_y, e, filter.start_y.data());
        ladder_quads_put_row<W>(rows_tanh, e, filter.start_tanh.data());
        filter.start_decay = {};
      }
      LadderTaps<float>& taps = lanes[l].taps;
      __builtin_memcpy(taps.lowpass.data(), &rows_low[e], sizeof(rows_low[e]));
      if (lanes[l].taps_wanted == LadderTapSet::All) {
        __builtin_memcpy(taps.highpass.data(), &rows_high[e], sizeof(rows_high[e]));
      } else {
        taps.highpass = {0.0f, 0.0f, 0.0f, rows_high[e][3]};
      }
      taps.bandpass2 = static_cast<float>(band2[e]);
      taps.bandpass4 = static_cast<float>(band4[e]);
    }
  }
}

// A row of `nodes` or `tanh_of`: the lanes of all `quads` registers.
template <std::size_t W>
[[gnu::always_inline]] inline std::span<double> ladder_quads_row(
    LadderQuad<W> (&row)[LadderQuads<W>::kQuads], std::size_t quads) noexcept {
  return std::span<double>(reinterpret_cast<double*>(row), quads * W);
}

// The tanh of a round, each the same function of the same node however the
// nodes are grouped. Where every lane of the group wants the same nodes, row
// by row across the registers: on the first round, the input node alone
// when every lane starts from its stored tanh (already in the stage rows);
// on a later one, all five nodes when no lane has finished. Otherwise the
// nodes of the lanes still solving are gathered into one block.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_tanh(LadderQuads<W>& q, std::size_t quads,
                                                     std::size_t n, bool every_lane_solving,
                                                     bool all_known, math::MathIsa isa,
                                                     bool first_round) noexcept {
  if (first_round && all_known) {
    math::tanh_block(isa, ladder_quads_row<W>(q.nodes[0], quads),
                     ladder_quads_row<W>(q.tanh_of[0], quads));
    return;
  }
  if (!first_round && every_lane_solving) {
    if (quads == LadderQuads<W>::kQuads) {
      const std::span<const double> all(reinterpret_cast<const double*>(q.nodes), 5 * quads * W);
      math::tanh_block(isa, all,
                       std::span<double>(reinterpret_cast<double*>(q.tanh_of), all.size()));
    } else {
      for (std::size_t j = 0; j < 5; ++j) {
        math::tanh_block(isa, ladder_quads_row<W>(q.nodes[j], quads),
                         ladder_quads_row<W>(q.tanh_of[j], quads));
      }
    }
    return;
  }
  std::array<double, 5 * kLadderLaneCapacity> in;
  std::array<double, 5 * kLadderLaneCapacity> out;
  std::size_t count = 0;
  for (std::size_t l = 0; l < n; ++l) {
    const std::size_t b = l / W;
    const std::size_t e = l % W;
    if (q.solving[b][e] == 0) continue;
    const std::size_t wanted = first_round && q.known[l] ? 1 : 5;
    for (std::size_t j = 0; j < wanted; ++j) in[count++] = q.nodes[j][b][e];
  }
  math::tanh_block(isa, std::span<const double>(in.data(), count),
                   std::span<double>(out.data(), count));
  count = 0;
  for (std::size_t l = 0; l < n; ++l) {
    const std::size_t b = l / W;
    const std::size_t e = l % W;
    if (q.solving[b][e] == 0) continue;
    const std::size_t wanted = first_round && q.known[l] ? 1 : 5;
    for (std::size_t j = 0; j < wanted; ++j) q.tanh_of[j][b][e] = out[count++];
  }
}

// The Newton rounds of the `solving` of `n` lanes set up in `q`: each
// round takes the tanh of every solving lane's nodes, lets every register
// decide, then steps every register, until no lane solves.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_rounds(LadderQuads<W>& q, std::size_t quads,
                                                       std::size_t n, std::size_t solving,
                                                       bool all_known, math::MathIsa isa) noexcept {
  ladder_quads_nodes(q, quads);
  bool first_round = true;
  bool every_lane_solving = solving == n;
  bool any_solving = solving > 0;
  while (any_solving) {
    ladder_quads_tanh(q, quads, n, every_lane_solving, all_known, isa, first_round);
    for (std::size_t b = 0; b < quads; ++b) ladder_quads_decide(q, b, first_round);
    first_round = false;
    // The lanes still solving, and whether all of the group's do.
    LadderQuadBits<W> any{};
    LadderQuadBits<W> all = ladder_quad_all_bits<W>();
    for (std::size_t b = 0; b < quads; ++b) {
      any |= q.solving[b];
      all &= q.solving[b] | ~q.present[b];
    }
    any_solving = ladder_quad_any<W>(any);
    if (!any_solving) break;
    every_lane_solving = !ladder_quad_any<W>(~all);
    for (std::size_t b = 0; b < quads; ++b) ladder_quads_step(q, b);
  }
}

// Up to kLadderLaneCapacity lanes.
template <std::size_t W>
[[gnu::always_inline]] inline void process_single_lanes(std::span<LadderLane> lanes) noexcept {
  LadderQuads<W> q;
  const std::size_t n = lanes.size();
  const std::size_t quads = (n + W - 1) / W;
  std::size_t solving = 0;
  bool all_known = true;
  // The level is read once for the group: every lane takes its tanh in the
  // same block.
  const math::MathIsa isa = math_isa_of(cpu::active_vector_level());
  // Lanes past the last are copies of the first, finished from the start.
  // A linear lane's problem is made again where it is solved (the filter
  // does not change in between): keeping the records costs more than making
  // them.
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> one = ladder_quad_splat<W>(1.0);
  for (std::size_t b = 0; b < quads; ++b) {
    // Every lane of a register is made before it is stored whole.
    std::array<const double*, W> states;
    std::array<const double*, W> stages;
    std::array<const double*, W> start_tanh;
    LadderQuad<W> gains;
    LadderQuad<W> feedbacks;
    LadderQuad<W> saturations;
    LadderQuad<W> inputs;
    LadderQuadBits<W> saturating_lanes;
    LadderQuadBits<W> present;
    for (std::size_t e = 0; e < W; ++e) {
      const std::size_t l = b * W + e;
      const std::size_t from = l < n ? l : 0;
      const LadderFilter& filter = *lanes[from].filter;
      // `problem_of<FastSolver>`'s values; the tolerance follows from the
      // states below.
      const double m = saturation_of(filter);
      states[e] = filter.s.data();
      stages[e] = filter.y.data();
      start_tanh[e] = filter.start_tanh.data();
      gains[e] = filter.g;
      feedbacks[e] = filter.k;
      saturations[e] = m;
      inputs[e] = sanitize_signal(double{lanes[from].input}) * filter.makeup;
      // The linear ladder is solved in closed form below.
      const bool saturating = l < n && m != 0.0;
      q.known[l] =
          saturating && filter.start == FastSolver::kStart && same_bits(filter.y, filter.start_y);
      q.saturating[l] = saturating;
      saturating_lanes[e] = saturating ? -1 : 0;
      present[e] = l < n ? -1 : 0;
      if (saturating) ++solving;
      if (l < n && !q.known[l]) all_known = false;
    }
    q.g[b] = gains;
    q.k[b] = feedbacks;
    q.m[b] = saturations;
    q.x[b] = inputs;
    q.linear[b] = 1.0 - saturations;
    q.feedback_gain[b] = feedbacks * gains;
    q.lambda[b] = one;
    q.steps[b] = zero;
    q.attempt[b] = zero;
    // Only a solving lane's residual is used, but every lane's is compared
    // before it is masked, so none is left unwritten.
    q.current_residual[b] = zero;
    q.solving[b] = saturating_lanes;
    q.present[b] = present;
    LadderQuad<W> s[4];
    LadderQuad<W> y[4];
    LadderQuad<W> known_tanh[4];
    ladder_quads_columns<W>(states, s);
    ladder_quads_columns<W>(stages, y);
    // A lane that starts from its stored tanh keeps them as its stage
    // nodes' tanh; the others' are taken on the first round.
    ladder_quads_columns<W>(start_tanh, known_tanh);
    // `FastSolver::tolerance_of`, lane by lane.
    LadderQuad<W> largest = zero;
    for (std::size_t i = 0; i < 4; ++i) {
      q.s[i][b] = s[i];
      q.y[i][b] = y[i];
      q.nodes[i + 1][b] = y[i];
      q.delta[i][b] = zero;
      q.tanh_of[i + 1][b] = known_tanh[i];
      const LadderQuad<W> magnitude = ladder_quad_abs<W>(s[i]);
      largest = ladder_quad_select<W>(largest < magnitude, magnitude, largest);
    }
    q.tolerance[b] = (largest + 1.0) * kFastTolerance;
    q.tanh_of[0][b] = zero;
  }
  ladder_quads_rounds(q, quads, n, solving, all_known, isa);
  ladder_quads_store(q, quads, lanes);
  // The linear lanes in closed form.
  for (std::size_t l = 0; l < n; ++l) {
    if (q.saturating[l]) continue;
    LadderFilter& filter = *lanes[l].filter;
    const Problem p = problem_of<FastSolver>(filter, double{lanes[l].input}, isa);
    const Solution solution = solve<FastSolver>(p, filter.y, nullptr);
    lanes[l].taps =
        single_taps(store_solution<FastSolver>(filter, p, solution, lanes[l].taps_wanted));
  }
}

// A register of column `row` from lane b W on.
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_column_get(const double* row,
                                                              std::size_t b) noexcept {
  LadderQuad<W> value;
  __builtin_memcpy(&value, row + b * W, sizeof(value));
  return value;
}
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_column_put(double* row, std::size_t b,
                                                     LadderQuad<W> value) noexcept {
  __builtin_memcpy(row + b * W, &value, sizeof(value));
}
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_column_put_floats(float* row, std::size_t b,
                                                            LadderQuad<W> value) noexcept {
  using Floats = typename LadderVectors<W>::Floats;
  const Floats rounded = __builtin_convertvector(value, Floats);
  __builtin_memcpy(row + b * W, &rounded, sizeof(rounded));
}

// `ladder_quads_store` into the columns: the saturating lanes' stages,
// states, start, residual, step count and taps, with the counts bumped in
// their filters.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_store_columns(const LadderQuads<W>& q,
                                                              std::size_t quads, std::size_t n,
                                                              LadderColumns& c,
                                                              LadderColumnTaps& taps) noexcept {
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  for (std::size_t b = 0; b < quads; ++b) {
    const std::size_t first_lane = b * W;
    LadderQuadBits<W> saturating{};
    bool any = false;
    for (std::size_t e = 0; e < W; ++e) {
      const bool lane = first_lane + e < n && q.saturating[first_lane + e];
      saturating[e] = lane ? -1 : 0;
      any = any || lane;
    }
    if (!any) continue;
    const LadderQuadsClipped<W> clip = ladder_quads_clip<W>(q, b);
    const LadderQuad<W>(&stored_y)[4] = clip.stored_y;
    const LadderQuad<W>(&stored_s)[4] = clip.stored_s;
    const LadderQuadBits<W> clipped = clip.clipped;
    LadderQuadBits<W> kept = clip.kept;
    const LadderQuadBits<W>(&clipped_at)[4] = clip.clipped_at;
    kept &= saturating;
    const LadderQuad<W> residual = q.current_residual[b];
    const LadderQuadBits<W> unconverged =
        ~(((residual - residual) == zero) & ~(residual > q.tolerance[b]));
    const bool any_unconverged = ladder_quad_any<W>(unconverged & saturating);
    const bool any_clipped = ladder_quad_any<W>(clipped & saturating);
    if (any_unconverged || any_clipped) {
      for (std::size_t e = 0; e < W; ++e) {
        if (saturating[e] == 0) continue;
        LadderFilter& filter = *c.filter[first_lane + e];
        if (unconverged[e] != 0) bump(filter.non_converged_count);
        for (std::size_t i = 0; i < 4; ++i) {
          if (clipped_at[i][e] != 0) bump(filter.sanitized_count);
        }
      }
    }
    for (std::size_t i = 0; i < 4; ++i) {
      ladder_column_put<W>(
          c.y[i], b,
          ladder_quad_select<W>(saturating, stored_y[i], ladder_column_get<W>(c.y[i], b)));
      ladder_column_put<W>(
          c.s[i], b,
          ladder_quad_select<W>(saturating, stored_s[i], ladder_column_get<W>(c.s[i], b)));
      ladder_column_put<W>(
          c.start_y[i], b,
          ladder_quad_select<W>(kept, stored_y[i], ladder_column_get<W>(c.start_y[i], b)));
      ladder_column_put<W>(c.start_tanh[i], b,
                           ladder_quad_select<W>(kept, q.tanh_of[i + 1][b],
                                                 ladder_column_get<W>(c.start_tanh[i], b)));
    }
    ladder_column_put<W>(
        c.residual, b,
        ladder_quad_select<W>(saturating, residual, ladder_column_get<W>(c.residual, b)));
    for (std::size_t e = 0; e < W; ++e) {
      if (saturating[e] == 0) continue;
      const std::size_t l = first_lane + e;
      c.iterations[l] = static_cast<std::uint8_t>(q.steps[b][e]);
      const bool keep_start = kept[e] != 0;
      c.start[l] = keep_start ? FastSolver::kStart : LadderStart::None;
      c.start_fast[l] = keep_start;
      c.start_stored[l] = c.start_stored[l] || keep_start;
    }
    const LadderQuad<W> y1 = stored_y[0];
    const LadderQuad<W> y2 = stored_y[1];
    const LadderQuad<W> y3 = stored_y[2];
    const LadderQuad<W> y4 = stored_y[3];
    const LadderQuad<W> u = q.x[b] - q.k[b] * y4;
    ladder_column_put_floats<W>(taps.highpass[0], b, ladder_quad_sanitized<W>(u - y1));
    ladder_column_put_floats<W>(taps.highpass[1], b,
                                ladder_quad_sanitized<W>((u - (y1 + y1)) + y2));
    ladder_column_put_floats<W>(taps.highpass[2], b,
                                ladder_quad_sanitized<W>((3.0 * y2 + (u - 3.0 * y1)) - y3));
    ladder_column_put_floats<W>(
        taps.highpass[3], b,
        ladder_quad_sanitized<W>(((6.0 * y2 + (u - 4.0 * y1)) - 4.0 * y3) + y4));
    ladder_column_put_floats<W>(taps.bandpass2, b, ladder_quad_sanitized<W>((y1 - y2) * 2.0));
    ladder_column_put_floats<W>(taps.bandpass4, b,
                                ladder_quad_sanitized<W>(((y2 - (y3 + y3)) + y4) * 4.0));
    for (std::size_t i = 0; i < 4; ++i) {
      ladder_column_put_floats<W>(taps.lowpass[i], b, ladder_quad_sanitized<W>(stored_y[i]));
    }
  }
}

// `process_single_lanes` on the columns: each register's values are loaded
// and stored whole, with no lane's record in between.
template <std::size_t W>
[[gnu::always_inline]] inline void process_single_columns(LadderColumns& c, std::size_t n,
                                                          LadderColumnTaps& taps) noexcept {
  LadderQuads<W> q;
  const std::size_t quads = (n + W - 1) / W;
  std::size_t solving = 0;
  bool all_known = true;
  const math::MathIsa isa = math_isa_of(cpu::active_vector_level());
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> one = ladder_quad_splat<W>(1.0);
  for (std::size_t b = 0; b < quads; ++b) {
    LadderQuad<W> inputs;
    LadderQuadBits<W> saturating_lanes;
    LadderQuadBits<W> present;
    const LadderQuad<W> makeup = ladder_column_get<W>(c.makeup, b);
    const LadderQuad<W> saturations = ladder_column_get<W>(c.m, b);
    for (std::size_t e = 0; e < W; ++e) {
      const std::size_t l = b * W + e;
      // Lanes past the last hold what they held, finished from the start.
      inputs[e] = sanitize_signal(double{c.input[l]}) * makeup[e];
      const bool saturating = l < n && saturations[e] != 0.0;
      q.known[l] = saturating && c.start_fast[l];
      q.saturating[l] = saturating;
      saturating_lanes[e] = saturating ? -1 : 0;
      present[e] = l < n ? -1 : 0;
      if (saturating) ++solving;
      if (l < n && !q.known[l]) all_known = false;
    }
    const LadderQuad<W> gains = ladder_column_get<W>(c.g, b);
    const LadderQuad<W> feedbacks = ladder_column_get<W>(c.k, b);
    q.g[b] = gains;
    q.k[b] = feedbacks;
    q.m[b] = saturations;
    q.x[b] = inputs;
    q.linear[b] = 1.0 - saturations;
    q.feedback_gain[b] = feedbacks * gains;
    q.lambda[b] = one;
    q.steps[b] = zero;
    q.attempt[b] = zero;
    // Only a solving lane's residual is used, but every lane's is compared
    // before it is masked, so none is left unwritten.
    q.current_residual[b] = zero;
    q.solving[b] = saturating_lanes;
    q.present[b] = present;
    LadderQuad<W> largest = zero;
    for (std::size_t i = 0; i < 4; ++i) {
      const LadderQuad<W> s = ladder_column_get<W>(c.s[i], b);
      const LadderQuad<W> y = ladder_column_get<W>(c.y[i], b);
      q.s[i][b] = s;
      q.y[i][b] = y;
      q.nodes[i + 1][b] = y;
      q.delta[i][b] = zero;
      q.tanh_of[i + 1][b] = ladder_column_get<W>(c.start_tanh[i], b);
      const LadderQuad<W> magnitude = ladder_quad_abs<W>(s);
      largest = ladder_quad_select<W>(largest < magnitude, magnitude, largest);
    }
    q.tolerance[b] = (largest + 1.0) * kFastTolerance;
    q.tanh_of[0][b] = zero;
  }
  ladder_quads_rounds(q, quads, n, solving, all_known, isa);
  ladder_quads_store_columns(q, quads, n, c, taps);
  // The linear lanes in closed form, on their filters.
  for (std::size_t l = 0; l < n; ++l) {
    if (q.saturating[l]) continue;
    LadderFilter& filter = *c.filter[l];
    for (std::size_t i = 0; i < 4; ++i) {
      filter.s[i] = c.s[i][l];
      filter.y[i] = c.y[i][l];
    }
    const Problem p = problem_of<FastSolver>(filter, double{c.input[l]}, isa);
    const Solution solution = solve<FastSolver>(p, filter.y, nullptr);
    const LadderTaps<float> out =
        single_taps(store_solution<FastSolver>(filter, p, solution, LadderTapSet::All));
    for (std::size_t i = 0; i < 4; ++i) {
      c.s[i][l] = filter.s[i];
      c.y[i][l] = filter.y[i];
      taps.lowpass[i][l] = out.lowpass[i];
      taps.highpass[i][l] = out.highpass[i];
    }
    taps.bandpass2[l] = out.bandpass2;
    taps.bandpass4[l] = out.bandpass4;
    c.residual[l] = filter.residual;
    c.iterations[l] = filter.iterations;
    c.start[l] = filter.start;
    c.start_fast[l] = false;
  }
}

void process_single_columns_sse2(LadderColumns& c, std::size_t n, LadderColumnTaps& taps) noexcept {
  process_single_columns<2>(c, n, taps);
}
[[gnu::target("avx2")]] void process_single_columns_avx2(LadderColumns& c, std::size_t n,
                                                         LadderColumnTaps& taps) noexcept {
  process_single_columns<4>(c, n, taps);
}
[[gnu::target("avx")]] void process_single_columns_avx(LadderColumns& c, std::size_t n,
                                                       LadderColumnTaps& taps) noexcept {
  process_single_columns<4>(c, n, taps);
}

void process_single_lanes_sse2(std::span<LadderLane> lanes) noexcept {
  process_single_lanes<2>(lanes);
}

// Called only where the processor has AVX2, or AVX (the level says so).
[[gnu::target("avx2")]] void process_single_lanes_avx2(std::span<LadderLane> lanes) noexcept {
  process_single_lanes<4>(lanes);
}
[[gnu::target("avx")]] void process_single_lanes_avx(std::span<LadderLane> lanes) noexcept {
  process_single_lanes<4>(lanes);
}

}  // namespace

LadderFilter ladder_new(float sample_rate) noexcept {
  // The vector level is detected once per process; do it where filters are
  // made, so the solver's reading of it on the audio thread meets no first
  // initialisation.
  (void)cpu::active_vector_level();
  LadderFilter filter;
  filter.sample_rate =
      std::isfinite(sample_rate) ? clamp_to(sample_rate, 8000.0f, 1536000.0f) : 48000.0f;
  LadderSettings<float> settings;
  settings.cutoff = std::min(0.45f * static_cast<float>(filter.sample_rate), 1200.0f);
  filter.settings = settings;
  filter.g = prewarp(double{settings.cutoff}, filter.sample_rate);
  filter.k = 4.0 * double{settings.resonance};
  filter.makeup = 1.0;
  return filter;
}

void ladder_update_single(LadderFilter& filter, const LadderSettings<float>& settings) noexcept {
  update(filter, settings);
}

void ladder_update_double(LadderFilter& filter, const LadderSettings<double>& settings) noexcept {
  update(filter, settings);
}

LadderTaps<float> ladder_process_single(LadderFilter& filter, float x, LadderTapSet set) noexcept {
  return single_taps(process<FastSolver>(filter, double{x}, set));
}

void ladder_process_single_lanes(std::span<LadderLane> lanes) noexcept {
  const int level = static_cast<int>(cpu::active_vector_level());
  for (std::size_t first = 0; first < lanes.size(); first += kLadderLaneCapacity) {
    const std::span<LadderLane> part =
        lanes.subspan(first, std::min(kLadderLaneCapacity, lanes.size() - first));
    if (level >= static_cast<int>(cpu::VectorLevel::Avx2)) {
      process_single_lanes_avx2(part);
    } else if (level == static_cast<int>(cpu::VectorLevel::Avx)) {
      process_single_lanes_avx(part);
    } else {
      process_single_lanes_sse2(part);
    }
  }
}

void ladder_columns_load(LadderColumns& columns, std::size_t lane, LadderFilter& filter) noexcept {
  columns.filter[lane] = &filter;
  for (std::size_t i = 0; i < 4; ++i) {
    columns.s[i][lane] = filter.s[i];
    columns.y[i][lane] = filter.y[i];
    columns.start_y[i][lane] = filter.start_y[i];
    columns.start_tanh[i][lane] = filter.start_tanh[i];
  }
  columns.residual[lane] = filter.residual;
  columns.iterations[lane] = filter.iterations;
  columns.start[lane] = filter.start;
  columns.start_fast[lane] =
      filter.start == FastSolver::kStart && same_bits(filter.y, filter.start_y);
  columns.start_stored[lane] = false;
  columns.input[lane] = 0.0f;
  ladder_columns_coefficients(columns, lane);
}

void ladder_columns_coefficients(LadderColumns& columns, std::size_t lane) noexcept {
  const LadderFilter& filter = *columns.filter[lane];
  columns.g[lane] = filter.g;
  columns.k[lane] = filter.k;
  columns.m[lane] = saturation_of(filter);
  columns.makeup[lane] = filter.makeup;
}

void ladder_columns_store(const LadderColumns& columns, std::size_t lane) noexcept {
  LadderFilter& filter = *columns.filter[lane];
  for (std::size_t i = 0; i < 4; ++i) {
    filter.s[i] = columns.s[i][lane];
    filter.y[i] = columns.y[i][lane];
    filter.start_y[i] = columns.start_y[i][lane];
    filter.start_tanh[i] = columns.start_tanh[i][lane];
  }
  filter.residual = columns.residual[lane];
  filter.iterations = columns.iterations[lane];
  filter.start = columns.start[lane];
  if (columns.start_stored[lane]) filter.start_decay = {};
}

void ladder_process_single_columns(LadderColumns& columns, std::size_t count,
                                   LadderColumnTaps& taps) noexcept {
  if (count == 0) return;
  const int level = static_cast<int>(cpu::active_vector_level());
  if (level >= static_cast<int>(cpu::VectorLevel::Avx2)) {
    process_single_columns_avx2(columns, count, taps);
  } else if (level == static_cast<int>(cpu::VectorLevel::Avx)) {
    process_single_columns_avx(columns, count, taps);
  } else {
    process_single_columns_sse2(columns, count, taps);
  }
}

LadderTaps<double> ladder_process_double(LadderFilter& filter, double x,
                                         LadderTapSet set) noexcept {
  return process<PreciseSolver>(filter, x, set);
}

float ladder_slope_response(const LadderTaps<float>& taps, LadderMode mode, float slope) noexcept {
  return slope_response(taps, mode, slope);
}

double ladder_response_precise(const LadderTaps<double>& taps, LadderMode mode,
                               double slope) noexcept {
  return slope_response(taps, mode, slope);
}

}  // namespace veltrane::filter
