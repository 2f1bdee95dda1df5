#include "core/filter/ladder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "core/filter/clamp.hpp"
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

math::MathIsa math_isa_of(cpu::VectorLevel level) noexcept {
  switch (level) {
    case cpu::VectorLevel::Scalar:
      return math::MathIsa::Scalar;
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
      out.f[i] = std::fma(-p.g, drop, y[i] - p.s[i]);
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
};
template <>
struct LadderVectors<4> {
  using Values = double __attribute__((vector_size(32)));
  using Bits = long long __attribute__((vector_size(32)));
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
  enum Phase : std::uint8_t { kFirst, kTrial, kDone };
  LadderQuad<W> g[kQuads];
  LadderQuad<W> k[kQuads];
  LadderQuad<W> m[kQuads];
  LadderQuad<W> x[kQuads];
  LadderQuad<W> s[4][kQuads];
  LadderQuad<W> y[4][kQuads];
  // The five nodes at the point being evaluated: the input node
  // u = x - k y_4, then the point itself (y on the first evaluation, else
  // the trial), which is the four stage nodes. Row by row like `tanh_of`,
  // so a round may take every node's tanh in one block.
  LadderQuad<W> nodes[5][kQuads];
  LadderQuad<W> delta[4][kQuads];
  LadderQuad<W> next_delta[4][kQuads];
  LadderQuad<W> tanh_of[5][kQuads];
  LadderQuad<W> f[4][kQuads];
  LadderQuad<W> residual[kQuads];
  // The accepted evaluation.
  LadderQuad<W> current_f[4][kQuads];
  LadderQuad<W> current_tanh[5][kQuads];
  LadderQuad<W> current_residual[kQuads];
  LadderQuad<W> lambda[kQuads];
  double tolerance[kLadderLaneCapacity];
  int steps[kLadderLaneCapacity];
  int attempt[kLadderLaneCapacity];
  Phase phase[kLadderLaneCapacity];
  bool known[kLadderLaneCapacity];
  bool saturating[kLadderLaneCapacity];
};

template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_nodes(LadderQuads<W>& q,
                                                      std::size_t quads) noexcept {
  for (std::size_t b = 0; b < quads; ++b) {
    q.nodes[0][b] = q.x[b] - q.k[b] * q.nodes[4][b];
  }
}

// `FastSolver::finish` at every lane's point.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_evaluate(LadderQuads<W>& q,
                                                         std::size_t quads) noexcept {
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> infinite = ladder_quad_splat<W>(kInfinity);
  for (std::size_t b = 0; b < quads; ++b) {
    const LadderQuad<W> m = q.m[b];
    LadderQuad<W> previous = m * q.tanh_of[0][b] + (1.0 - m) * q.nodes[0][b];
    LadderQuad<W> largest = zero;
    LadderQuadBits<W> finite = ladder_quad_all_bits<W>();
    for (std::size_t i = 0; i < 4; ++i) {
      const LadderQuad<W> point = q.nodes[i + 1][b];
      const LadderQuad<W> current = m * q.tanh_of[i + 1][b] + (1.0 - m) * point;
      const LadderQuad<W> value = point - q.s[i][b] - q.g[b] * (previous - current);
      q.f[i][b] = value;
      previous = current;
      finite &= (value - value) == zero;
      const LadderQuad<W> magnitude = ladder_quad_abs<W>(value);
      largest = ladder_quad_select<W>(largest < magnitude, magnitude, largest);
    }
    q.residual[b] = ladder_quad_select<W>(finite, largest, infinite);
  }
}

// `newton_delta<FastSolver>` at every lane's accepted evaluation.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_delta(LadderQuads<W>& q,
                                                      std::size_t quads) noexcept {
  for (std::size_t b = 0; b < quads; ++b) {
    const LadderQuad<W> m = q.m[b];
    const LadderQuad<W> g = q.g[b];
    LadderQuad<W> slope[5];
    for (std::size_t j = 0; j < 5; ++j) {
      const LadderQuad<W> t = q.current_tanh[j][b];
      slope[j] = m * (1.0 - t * t) + (1.0 - m);
    }
    const LadderQuad<W> gd0 = g * slope[1];
    const LadderQuad<W> gd1 = g * slope[2];
    const LadderQuad<W> gd2 = g * slope[3];
    const LadderQuad<W> gd3 = g * slope[4];
    const LadderQuad<W> diag0 = 1.0 + gd0;
    const LadderQuad<W> diag1 = 1.0 + gd1;
    const LadderQuad<W> diag2 = 1.0 + gd2;
    const LadderQuad<W> diag3 = 1.0 + gd3;
    const LadderQuad<W> corner = q.k[b] * g * slope[0];
    const LadderQuad<W> first = -q.current_f[0][b] / diag0;
    const LadderQuad<W> corner_ratio = corner / diag0;
    const LadderQuad<W> pp = (gd0 * first - q.current_f[1][b]) / diag1;
    const LadderQuad<W> qq = gd0 * corner_ratio / diag1;
    const LadderQuad<W> rr = (gd1 * pp - q.current_f[2][b]) / diag2;
    const LadderQuad<W> vv = (gd2 * rr - q.current_f[3][b]) / diag3;
    const LadderQuad<W> third_coupling = gd1 * qq / diag2;
    const LadderQuad<W> ee = gd2 * third_coupling / diag3;
    const LadderQuad<W> d3 = vv / (ee + 1.0);
    q.next_delta[3][b] = d3;
    q.next_delta[1][b] = pp - qq * d3;
    q.next_delta[2][b] = rr - third_coupling * d3;
    q.next_delta[0][b] = first - corner_ratio * d3;
  }
}

// The lanes of register b where `flags` holds, as a mask.
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuadBits<W> ladder_quad_mask(
    const std::array<bool, kLadderLaneCapacity>& flags, std::size_t b) noexcept {
  LadderQuadBits<W> mask;
  for (std::size_t e = 0; e < W; ++e) mask[e] = -static_cast<long long>(flags[b * W + e]);
  return mask;
}

// A round's moves, made across the registers once every lane has decided
// (each lane's values are its own, so the order among lanes is free): the
// accepted lanes keep their evaluation, the stepping ones move to their
// trial. Written a lane at a time, the registers read next would wait for
// the narrow stores.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_accept(
    LadderQuads<W>& q, std::size_t quads, const std::array<bool, kLadderLaneCapacity>& accepted,
    const std::array<bool, kLadderLaneCapacity>& stepped) noexcept {
  for (std::size_t b = 0; b < quads; ++b) {
    const LadderQuadBits<W> take = ladder_quad_mask<W>(accepted, b);
    const LadderQuadBits<W> step = ladder_quad_mask<W>(stepped, b);
    for (std::size_t i = 0; i < 4; ++i) {
      q.y[i][b] = ladder_quad_select<W>(step, q.nodes[i + 1][b], q.y[i][b]);
      q.current_f[i][b] = ladder_quad_select<W>(take, q.f[i][b], q.current_f[i][b]);
    }
    for (std::size_t j = 0; j < 5; ++j) {
      q.current_tanh[j][b] = ladder_quad_select<W>(take, q.tanh_of[j][b], q.current_tanh[j][b]);
    }
    q.current_residual[b] = ladder_quad_select<W>(take, q.residual[b], q.current_residual[b]);
  }
}

// The next trial of the lanes that take a new Newton step (full step) or
// halve their last one: y + lambda delta, as the scalar loop forms it.
template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_trial(
    LadderQuads<W>& q, std::size_t quads, const std::array<bool, kLadderLaneCapacity>& fresh,
    const std::array<bool, kLadderLaneCapacity>& halved) noexcept {
  const LadderQuad<W> one = ladder_quad_splat<W>(1.0);
  for (std::size_t b = 0; b < quads; ++b) {
    const LadderQuadBits<W> renew = ladder_quad_mask<W>(fresh, b);
    const LadderQuadBits<W> halve = ladder_quad_mask<W>(halved, b);
    const LadderQuad<W> lambda = ladder_quad_select<W>(
        renew, one, ladder_quad_select<W>(halve, q.lambda[b] * 0.5, q.lambda[b]));
    q.lambda[b] = lambda;
    const LadderQuadBits<W> moves = renew | halve;
    for (std::size_t i = 0; i < 4; ++i) {
      const LadderQuad<W> delta = ladder_quad_select<W>(renew, q.next_delta[i][b], q.delta[i][b]);
      q.delta[i][b] = delta;
      q.nodes[i + 1][b] =
          ladder_quad_select<W>(moves, q.y[i][b] + lambda * delta, q.nodes[i + 1][b]);
    }
  }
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
  const LadderQuad<W> raised = ladder_quad_select<W>(value < lower, lower, value);
  const LadderQuad<W> clamped = ladder_quad_select<W>(upper < raised, upper, raised);
  return ladder_quad_select<W>((value - value) == zero, clamped, zero);
}

// `store_solution<FastSolver>` and `single_taps` for every saturating lane:
// the stored stages, the start of the next solve and the taps are found
// across the registers with the scalar operations, then written lane by
// lane with the counts.
// `FastSolver::stored_output` lane by lane, given where the value is finite.
template <std::size_t W>
[[gnu::always_inline]] inline LadderQuad<W> ladder_quad_stored(LadderQuad<W> value,
                                                               LadderQuadBits<W> finite) noexcept {
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> limit = ladder_quad_splat<W>(1e6);
  const LadderQuad<W> raised = ladder_quad_select<W>(value < -limit, -limit, value);
  const LadderQuad<W> clamped = ladder_quad_select<W>(limit < raised, limit, raised);
  return ladder_quad_select<W>(
      finite & ~(ladder_quad_abs<W>(value) < ladder_quad_splat<W>(kFlushBelow)), clamped, zero);
}

template <std::size_t W>
[[gnu::always_inline]] inline void ladder_quads_store(const LadderQuads<W>& q, std::size_t quads,
                                                      std::span<LadderLane> lanes) noexcept {
  const std::size_t n = lanes.size();
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  const LadderQuad<W> limit = ladder_quad_splat<W>(1e6);
  for (std::size_t b = 0; b < quads; ++b) {
    const std::size_t first_lane = b * W;
    bool any = false;
    for (std::size_t e = 0; e < W; ++e) {
      any = any || (first_lane + e < n && q.saturating[first_lane + e]);
    }
    if (!any) continue;
    LadderQuad<W> stored_y[4];
    LadderQuad<W> stored_s[4];
    LadderQuadBits<W> clipped[4];
    LadderQuadBits<W> kept = ladder_quad_all_bits<W>();
    for (std::size_t i = 0; i < 4; ++i) {
      const LadderQuad<W> y = q.y[i][b];
      const LadderQuad<W> next = 2.0 * y - q.s[i][b];
      const LadderQuadBits<W> y_finite = (y - y) == zero;
      const LadderQuadBits<W> next_finite = (next - next) == zero;
      clipped[i] = ~y_finite | (ladder_quad_abs<W>(y) > limit) | ~next_finite |
                   (ladder_quad_abs<W>(next) > limit);
      stored_y[i] = ladder_quad_stored<W>(y, y_finite);
      stored_s[i] = ladder_quad_stored<W>(next, next_finite);
      kept &= std::bit_cast<LadderQuadBits<W>>(stored_y[i]) == std::bit_cast<LadderQuadBits<W>>(y);
    }
    const LadderQuad<W> y1 = stored_y[0];
    const LadderQuad<W> y2 = stored_y[1];
    const LadderQuad<W> y3 = stored_y[2];
    const LadderQuad<W> y4 = stored_y[3];
    const LadderQuad<W> u = q.x[b] - q.k[b] * y4;
    const LadderQuad<W> high1 = ladder_quad_sanitized<W>(u - y1);
    const LadderQuad<W> high2 = ladder_quad_sanitized<W>((u - (y1 + y1)) + y2);
    const LadderQuad<W> high3 = ladder_quad_sanitized<W>((3.0 * y2 + (u - 3.0 * y1)) - y3);
    const LadderQuad<W> high4 =
        ladder_quad_sanitized<W>(((6.0 * y2 + (u - 4.0 * y1)) - 4.0 * y3) + y4);
    const LadderQuad<W> band2 = ladder_quad_sanitized<W>((y1 - y2) * 2.0);
    const LadderQuad<W> band4 = ladder_quad_sanitized<W>(((y2 - (y3 + y3)) + y4) * 4.0);
    LadderQuad<W> low[4];
    for (std::size_t i = 0; i < 4; ++i) low[i] = ladder_quad_sanitized<W>(stored_y[i]);
    for (std::size_t e = 0; e < W; ++e) {
      const std::size_t l = first_lane + e;
      if (l >= n || !q.saturating[l]) continue;
      LadderFilter& filter = *lanes[l].filter;
      const double residual = q.current_residual[b][e];
      if (!(std::isfinite(residual) && !(residual > q.tolerance[l]))) {
        bump(filter.non_converged_count);
      }
      for (std::size_t i = 0; i < 4; ++i) {
        if (clipped[i][e] != 0) bump(filter.sanitized_count);
        filter.y[i] = stored_y[i][e];
        filter.s[i] = stored_s[i][e];
      }
      filter.residual = residual;
      filter.iterations = static_cast<std::uint8_t>(q.steps[l]);
      const bool keep_start = kept[e] != 0;
      filter.start = keep_start ? FastSolver::kStart : LadderStart::None;
      if (keep_start) {
        // From the registers rather than `filter.y`: a wide load of the
        // stages just stored one by one would wait for the stores.
        for (std::size_t i = 0; i < 4; ++i) {
          filter.start_y[i] = stored_y[i][e];
          filter.start_tanh[i] = q.current_tanh[i + 1][b][e];
          filter.start_decay[i] = 0.0;
        }
      }
      LadderTaps<float>& taps = lanes[l].taps;
      for (std::size_t i = 0; i < 4; ++i) taps.lowpass[i] = static_cast<float>(low[i][e]);
      if (lanes[l].taps_wanted == LadderTapSet::All) {
        taps.highpass = {static_cast<float>(high1[e]), static_cast<float>(high2[e]),
                         static_cast<float>(high3[e]), static_cast<float>(high4[e])};
      } else {
        taps.highpass = {0.0f, 0.0f, 0.0f, static_cast<float>(high4[e])};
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

// The tanh of a round taken row by row across the registers, without
// gathering the lanes that still solve, where every lane of the group wants
// the same nodes: on the first round, the input node alone when every lane
// starts from its stored tanh; on a later one, all five nodes when no lane
// has finished. Each value is the same function of the same node either
// way. False (nothing taken) otherwise.
template <std::size_t W>
[[gnu::always_inline]] inline bool ladder_quads_tanh_in_rows(LadderQuads<W>& q, std::size_t quads,
                                                             std::size_t n,
                                                             std::span<const LadderLane> lanes,
                                                             math::MathIsa isa,
                                                             bool first_round) noexcept {
  if (first_round) {
    for (std::size_t l = 0; l < n; ++l) {
      if (!q.saturating[l] || !q.known[l]) return false;
    }
    const std::span<double> node = ladder_quads_row<W>(q.nodes[0], quads);
    math::tanh_block(isa, node, ladder_quads_row<W>(q.tanh_of[0], quads));
    // A register at a time (lanes past the last keep 0).
    for (std::size_t b = 0; b < quads; ++b) {
      for (std::size_t j = 1; j < 5; ++j) {
        LadderQuad<W> known;
        for (std::size_t e = 0; e < W; ++e) {
          const std::size_t l = b * W + e;
          known[e] = l < n ? lanes[l].filter->start_tanh[j - 1] : 0.0;
        }
        q.tanh_of[j][b] = known;
      }
    }
    return true;
  }
  for (std::size_t l = 0; l < n; ++l) {
    if (q.phase[l] != LadderQuads<W>::kTrial) return false;
  }
  if (quads == LadderQuads<W>::kQuads) {
    const std::span<const double> all(reinterpret_cast<const double*>(q.nodes), 5 * quads * W);
    math::tanh_block(isa, all, std::span<double>(reinterpret_cast<double*>(q.tanh_of), all.size()));
  } else {
    for (std::size_t j = 0; j < 5; ++j) {
      math::tanh_block(isa, ladder_quads_row<W>(q.nodes[j], quads),
                       ladder_quads_row<W>(q.tanh_of[j], quads));
    }
  }
  return true;
}

// Up to kLadderLaneCapacity lanes.
template <std::size_t W>
[[gnu::always_inline]] inline void process_single_lanes(std::span<LadderLane> lanes) noexcept {
  LadderQuads<W> q;
  const std::size_t n = lanes.size();
  const std::size_t quads = (n + W - 1) / W;
  std::size_t solving = 0;
  // The level is read once for the group: every lane takes its tanh in the
  // same block.
  const math::MathIsa isa = math_isa_of(cpu::active_vector_level());
  // Lanes past the last are copies of the first, finished from the start.
  // A linear lane's problem is made again where it is solved (the filter
  // does not change in between): keeping the records costs more than making
  // them.
  const LadderQuad<W> zero = ladder_quad_splat<W>(0.0);
  for (std::size_t b = 0; b < quads; ++b) {
    // Both lanes of a register are made before it is stored whole.
    std::array<const LadderFilter*, W> filters;
    std::array<double, W> g;
    std::array<double, W> k;
    std::array<double, W> m;
    std::array<double, W> x;
    for (std::size_t e = 0; e < W; ++e) {
      const std::size_t l = b * W + e;
      const std::size_t from = l < n ? l : 0;
      const LadderFilter& filter = *lanes[from].filter;
      const Problem p = problem_of<FastSolver>(filter, double{lanes[from].input}, isa);
      filters[e] = &filter;
      g[e] = p.g;
      k[e] = p.k;
      m[e] = p.m;
      x[e] = p.x;
      q.tolerance[l] = p.fast_tolerance;
      q.steps[l] = 0;
      q.attempt[l] = 0;
      q.known[l] = start_known<FastSolver>(filter, p);
      // The linear ladder is solved in closed form below.
      const bool saturating = l < n && p.m != 0.0;
      q.phase[l] = saturating ? LadderQuads<W>::kFirst : LadderQuads<W>::kDone;
      q.saturating[l] = saturating;
      if (saturating) ++solving;
    }
    LadderQuad<W> gains;
    LadderQuad<W> feedbacks;
    LadderQuad<W> saturations;
    LadderQuad<W> inputs;
    for (std::size_t e = 0; e < W; ++e) {
      gains[e] = g[e];
      feedbacks[e] = k[e];
      saturations[e] = m[e];
      inputs[e] = x[e];
    }
    q.g[b] = gains;
    q.k[b] = feedbacks;
    q.m[b] = saturations;
    q.x[b] = inputs;
    q.lambda[b] = ladder_quad_splat<W>(1.0);
    for (std::size_t i = 0; i < 4; ++i) {
      LadderQuad<W> states;
      LadderQuad<W> stages;
      for (std::size_t e = 0; e < W; ++e) {
        states[e] = filters[e]->s[i];
        stages[e] = filters[e]->y[i];
      }
      q.s[i][b] = states;
      q.y[i][b] = stages;
      q.nodes[i + 1][b] = q.y[i][b];
      q.delta[i][b] = zero;
    }
    for (std::size_t j = 0; j < 5; ++j) q.tanh_of[j][b] = zero;
  }
  std::array<double, 5 * kLadderLaneCapacity> in;
  std::array<double, 5 * kLadderLaneCapacity> out;
  bool first_round = true;
  while (solving > 0) {
    ladder_quads_nodes(q, quads);
    if (!ladder_quads_tanh_in_rows(q, quads, n, lanes, isa, first_round)) {
      std::size_t count = 0;
      for (std::size_t l = 0; l < n; ++l) {
        if (q.phase[l] == LadderQuads<W>::kDone) continue;
        const std::size_t wanted = q.phase[l] == LadderQuads<W>::kFirst && q.known[l] ? 1 : 5;
        const std::size_t b = l / W;
        const std::size_t e = l % W;
        for (std::size_t j = 0; j < wanted; ++j) in[count++] = q.nodes[j][b][e];
      }
      math::tanh_block(isa, std::span<const double>(in.data(), count),
                       std::span<double>(out.data(), count));
      count = 0;
      for (std::size_t l = 0; l < n; ++l) {
        if (q.phase[l] == LadderQuads<W>::kDone) continue;
        const std::size_t b = l / W;
        const std::size_t e = l % W;
        if (q.phase[l] == LadderQuads<W>::kFirst && q.known[l]) {
          q.tanh_of[0][b][e] = out[count++];
          const LadderFilter& filter = *lanes[l].filter;
          for (std::size_t j = 1; j < 5; ++j) q.tanh_of[j][b][e] = filter.start_tanh[j - 1];
        } else {
          for (std::size_t j = 0; j < 5; ++j) q.tanh_of[j][b][e] = out[count++];
        }
      }
    }
    first_round = false;
    ladder_quads_evaluate(q, quads);
    std::array<bool, kLadderLaneCapacity> accepted{};
    std::array<bool, kLadderLaneCapacity> stepped{};
    std::array<bool, kLadderLaneCapacity> needs_delta{};
    std::array<bool, kLadderLaneCapacity> halved{};
    bool any_delta = false;
    for (std::size_t l = 0; l < n; ++l) {
      if (q.phase[l] == LadderQuads<W>::kDone) continue;
      const std::size_t b = l / W;
      const std::size_t e = l % W;
      if (q.phase[l] == LadderQuads<W>::kFirst) {
        accepted[l] = true;
      } else if (q.residual[b][e] < q.current_residual[b][e] || q.attempt[l] + 1 == kMaxTrials) {
        accepted[l] = true;
        stepped[l] = true;
        ++q.steps[l];
      } else {
        halved[l] = true;
        ++q.attempt[l];
        continue;
      }
      // The accepted residual is this round's.
      if (q.steps[l] < kMaxNewtonSteps && !(q.residual[b][e] <= q.tolerance[l])) {
        needs_delta[l] = true;
        any_delta = true;
        q.attempt[l] = 0;
        q.phase[l] = LadderQuads<W>::kTrial;
      } else {
        q.phase[l] = LadderQuads<W>::kDone;
        --solving;
      }
    }
    ladder_quads_accept(q, quads, accepted, stepped);
    if (any_delta) ladder_quads_delta(q, quads);
    if (solving > 0) ladder_quads_trial(q, quads, needs_delta, halved);
  }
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
