/*
 * Computes one sample of the small utility nodes: performance signals, mixer, VCA, math, constant
 * and stereo output. A state made by utility_new fixes the kind, and the template step switches on
 * it for float, double and mixed precision. Mixer and output nodes can also run as a group:
 * utility_lanes_place registers the lanes starting from index 0, utility_lanes_columns may then
 * bind column storage, and utility_lanes_step computes them together in SIMD registers. A group
 * whose lanes differ in kind or are too short falls back to step, lane by lane.
 */
#include "core/synth/nodes/utility/utility.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/runtime/lanes/lane_vectors.hpp"

namespace veltrane::synth {
namespace {

// The runtime's one bounds failure: `slots` must reach index `needed - 1`.
void require(std::size_t slots, std::size_t needed, const char* /*what*/) {
  // The third argument goes unused and merely labels the call sites.
  base::require_length(slots, needed);
}

constexpr const char* kNotUtilityText =
    "internal error: entered unreachable code: construction bound an ordinary utility node";

float sanitize_curvature(float control) noexcept {
  // Zero means a straight line, so a curvature that is not finite gives a linear response. The cap
  // of 8 keeps expm1 of it near 2980, well within range.
  return std::isfinite(control) ? std::clamp(control, 0.0f, 8.0f) : 0.0f;
}

void set_curvature(UtilityState& state, float curvature) noexcept {
  // Both fields change together, since vca_factor takes a matching curvature as proof that the
  // stored expm1 belongs to it.
  state.curvature = curvature;
  state.curvature_expm1 = math::expm1(static_cast<double>(curvature));
}

// The vca's control law: 0 below or at zero (and when not finite), 1 from
// one up, the normalised exponential curve in between.
template <class Value>
Value vca_factor(UtilityState& state, Value control, float curvature) noexcept {
  // The cache is refreshed before the early returns, so it follows the curvature control even
  // while the VCA is closed.
  if (base::bits_of(curvature) != base::bits_of(state.curvature)) set_curvature(state, curvature);
  // Written as a negation so that NaN lands here too. Positive infinity also gives 0, not 1.
  if (!(std::isfinite(control) && control > Value(0))) return Value(0);
  if (control >= Value(1)) return Value(1);
  // A zero curvature has a stored expm1 of 0, so the division below would be 0 / 0.
  if (state.curvature == 0.0f) return control;
  // With curvature 2 and control 0.5 this is expm1(1) / expm1(2) = 1.718 / 6.389, about 0.269. The
  // quotient reaches 1 as control reaches 1, so the curve joins the early return without a jump.
  return static_cast<Value>(
      math::expm1(static_cast<double>(control) * static_cast<double>(state.curvature)) /
      state.curvature_expm1);
}

template <class Value>
Value math(MathOperation operation, Value a, Value b) noexcept {
  switch (operation) {
    case MathOperation::Add:
      return a + b;
    case MathOperation::Subtract:
      return a - b;
    case MathOperation::Multiply:
      return a * b;
    case MathOperation::Minimum:
      // A NaN operand is ignored on either side: a NaN in a is caught here, and std::min returns
      // its first argument when the comparison with a NaN b is false. The maximum works the same
      // way.
      return std::isnan(a) ? b : std::min(a, b);
    case MathOperation::Maximum:
      return std::isnan(a) ? b : std::max(a, b);
    case MathOperation::Absolute:
      return std::fabs(a);
    case MathOperation::Clamp: {
      // The bound's sign is dropped because std::clamp needs its lower limit not to exceed the
      // upper one: a = 3 with b = -2 gives 2.
      const Value limit = std::fabs(b);
      return std::clamp(a, -limit, limit);
    }
  }
  return Value(0);
}

// Each output passes through `Finish` as it is stored.
struct UtilityStoreAsIs {
  template <class Value>
  static Value apply(Value value) noexcept {
    return value;
  }
};

// The binary32 dispatch's rule for every node output: not finite gives 0,
// anything else is held within -1e6..=1e6.
struct UtilityStoreSanitized {
  static float apply(float value) noexcept {
    // NaN has to be caught first, since both comparisons below are false for it and would pass it
    // on.
    if (!std::isfinite(value)) return 0.0f;
    return value < -1.0e6f ? -1.0e6f : value > 1.0e6f ? 1.0e6f : value;
  }
};

template <class Finish = UtilityStoreAsIs, class Value, class Control>
void step(UtilityState& state, std::span<const Value> in, std::span<const Control> controls,
          const PerformanceSignals<Value>& frame, std::span<Value> out) {
  // Controls are widened to the signal's type before any arithmetic, which lets double signals
  // work with float controls.
  const auto control = [&](std::size_t i) { return static_cast<Value>(controls[i]); };
  switch (state.kind) {
    case UtilitySubKind::Performance:
      // This kind reads neither inputs nor controls; its eight outputs come from the frame in a
      // fixed order.
      require(out.size(), 8, "outputs");
      out[0] = Finish::apply(frame.frequency);
      out[1] = Finish::apply(frame.note);
      out[2] = Finish::apply(frame.gate);
      out[3] = Finish::apply(frame.velocity);
      out[4] = Finish::apply(frame.pressure);
      out[5] = Finish::apply(frame.mod_wheel);
      out[6] = Finish::apply(frame.pitch_bend);
      out[7] = Finish::apply(frame.timbre);
      return;
    case UtilitySubKind::Mixer:
      require(in.size(), 4, "inputs");
      require(controls.size(), 4, "controls");
      require(out.size(), 1, "outputs");
      // The parentheses fix the order of the additions. Floating-point sums depend on that order,
      // and utility_group_run uses the same one so that a mixer gives equal results on either
      // path.
      out[0] = Finish::apply(((in[0] * control(0) + in[1] * control(1)) + in[2] * control(2)) +
                             in[3] * control(3));
      return;
    case UtilitySubKind::Vca: {
      require(in.size(), 2, "inputs");
      require(controls.size(), 3, "controls");
      require(out.size(), 1, "outputs");
      // The offset, control 1, joins the control input before the curve, while control 0 scales
      // the result after it.
      const Value factor = vca_factor(state, in[1] + control(1),
                                      sanitize_curvature(static_cast<float>(controls[2])));
      out[0] = Finish::apply(in[0] * factor * control(0));
      return;
    }
    case UtilitySubKind::Math:
      require(in.size(), 2, "inputs");
      require(controls.size(), 2, "controls");
      require(out.size(), 1, "outputs");
      // Control 0 scales the result and control 1 is then added, so the offset itself is not
      // scaled.
      out[0] = Finish::apply(math(state.operation, in[0], in[1]) * control(0) + control(1));
      return;
    case UtilitySubKind::Constant:
      require(controls.size(), 1, "controls");
      require(out.size(), 1, "outputs");
      out[0] = Finish::apply(control(0));
      return;
    case UtilitySubKind::Output: {
      require(in.size(), 2, "inputs");
      require(controls.size(), 2, "controls");
      require(out.size(), 2, "outputs");
      const Value gain = control(0);
      const Value balance = control(1);
      // At balance 0 both roots are 1 and the sides pass at the plain gain; at balance 1 the left
      // is 0 and the right about 1.414 times the gain.
      out[0] = Finish::apply(gain * in[0] * std::sqrt(Value(1) - balance));
      out[1] = Finish::apply(gain * in[1] * std::sqrt(Value(1) + balance));
      return;
    }
  }
}

// The frame a utility node that reads no frame signal is given.
const PerformanceSignals<float> kUtilityNoFrame{};

}  // namespace

UtilityState utility_new(const NodeKind& kind, std::span<const float> controls) {
  switch (kind.tag()) {
    case NodeKindTag::Performance:
      // The operation matters to the math kind alone; Add fills the parameter for the others and
      // the overload below does not store it.
      return utility_new(UtilitySubKind::Performance, MathOperation::Add, controls);
    case NodeKindTag::Mixer:
      return utility_new(UtilitySubKind::Mixer, MathOperation::Add, controls);
    case NodeKindTag::Vca:
      return utility_new(UtilitySubKind::Vca, MathOperation::Add, controls);
    case NodeKindTag::Math:
      return utility_new(UtilitySubKind::Math, std::get<NodeKind::Math>(kind.payload).operation,
                         controls);
    case NodeKindTag::Constant:
      return utility_new(UtilitySubKind::Constant, MathOperation::Add, controls);
    case NodeKindTag::Output:
      return utility_new(UtilitySubKind::Output, MathOperation::Add, controls);
    default:
      base::internal_error(kNotUtilityText);
  }
}

UtilityState utility_new(UtilitySubKind kind, MathOperation operation,
                         std::span<const float> controls) {
  // Compares the raw numbers, so a value cast from an out-of-range integer is refused before step
  // can switch on it. An enumerator numbered above Output or Clamp would be refused too until this
  // check is widened.
  if (static_cast<std::uint8_t>(kind) > static_cast<std::uint8_t>(UtilitySubKind::Output) ||
      static_cast<std::uint8_t>(operation) > static_cast<std::uint8_t>(MathOperation::Clamp)) {
    base::internal_error(kNotUtilityText);
  }
  UtilityState state;
  state.kind = kind;
  if (kind == UtilitySubKind::Math) state.operation = operation;
  if (kind == UtilitySubKind::Vca) {
    require(controls.size(), 3, "controls");
    // Fills the curve's cache up front, so a first step with the same curvature skips the expm1
    // for the denominator.
    set_curvature(state, sanitize_curvature(controls[2]));
  }
  return state;
}

void utility_step(UtilityState& state, std::span<const float> inputs,
                  std::span<const float> controls, const PerformanceSignals<float>& frame,
                  std::span<float> outputs) {
  // Results are stored as computed, so infinities and NaN reach the outputs here.
  step(state, inputs, controls, frame, outputs);
}

void utility_step_sanitized(UtilityState& state, std::span<const float> inputs,
                            std::span<const float> controls, const PerformanceSignals<float>& frame,
                            std::span<float> outputs) {
  step<UtilityStoreSanitized>(state, inputs, controls, frame, outputs);
}

namespace {

// The binary32 dispatch's sanitising rule (`UtilityStoreSanitized`) per lane.
template <class V>
[[gnu::always_inline]] inline V utility_sanitize_lanes(const V& value) noexcept {
  using namespace lanes;
  const V low = splat<V>(-1.0e6f);
  const V high = splat<V>(1.0e6f);
  // NaN fails both comparisons and stays in held, while infinities become the 1e6 limits. The
  // finite test therefore looks at the original value, so that infinities end up as 0 just as in
  // the scalar rule.
  const V held = select<V>(value < low, low, select<V>(value > high, high, value));
  return select<V>(finite<V>(value), held, splat<V>(0.0f));
}

// The control rows of a packed group from its lanes' controls.
void utility_group_controls(UtilityGroup& group, std::size_t count) noexcept {
  if (group.kind == UtilitySubKind::Mixer) {
    for (std::size_t j = 0; j < count; ++j) {
      // Turns each lane's controls into rows, one row per control with the lanes side by side,
      // which is the layout the registers load.
      const float* controls = group.controls[j].data();
      for (std::size_t t = 0; t < 4; ++t) group.control[t][j] = controls[t];
    }
    return;
  }
  for (std::size_t j = 0; j < count; ++j) {
    const float* controls = group.controls[j].data();
    const float balance = controls[1];
    group.control[0][j] = controls[0];
    // For the output kind, rows 1 and 2 hold terms derived from the balance, not controls 1 and 2
    // themselves.
    group.control[1][j] = 1.0f - balance;
    group.control[2][j] = 1.0f + balance;
  }
  // The square roots four lanes a register: each lane's root is the
  // correctly rounded one std::sqrt gives it (any NaN, such as a negative
  // lane's, is stored as 0 after its product).
  for (std::size_t j = 0; j < count; j += 4) {
    // Whole registers are processed, so a count of 5 also touches lanes 5 to 7. The rows need room
    // up to the next multiple of four and 16-byte alignment for these loads and stores.
    _mm_store_ps(group.control[1] + j, _mm_sqrt_ps(_mm_load_ps(group.control[1] + j)));
    _mm_store_ps(group.control[2] + j, _mm_sqrt_ps(_mm_load_ps(group.control[2] + j)));
  }
}

// The mixer's and the output's steps of `step` for `kWidth<V>` lanes a
// register, the same operations in the same order for each lane.
template <class V>
[[gnu::always_inline]] inline void utility_group_run(UtilityGroup& group,
                                                     std::size_t count) noexcept {
  using namespace lanes;
  if (group.kind == UtilitySubKind::Mixer) {
    // The count is rounded up to full registers: 5 lanes at width 8 compute all 8. The surplus
    // results stay in the group's rows, because utility_lanes_step copies out just the first count
    // lanes.
    for (std::size_t j = 0; j < count; j += kWidth<V>) {
      const V sum = ((load<V>(group.input[0] + j) * load<V>(group.control[0] + j) +
                      load<V>(group.input[1] + j) * load<V>(group.control[1] + j)) +
                     load<V>(group.input[2] + j) * load<V>(group.control[2] + j)) +
                    load<V>(group.input[3] + j) * load<V>(group.control[3] + j);
      store(group.output[0] + j, utility_sanitize_lanes<V>(sum));
    }
    return;
  }
  // control[1] and control[2] hold the balance's two square roots.
  for (std::size_t j = 0; j < count; j += kWidth<V>) {
    const V gain = load<V>(group.control[0] + j);
    // Gain times input times root, the same order as in step, so rounding agrees with the scalar
    // path.
    const V left = gain * load<V>(group.input[0] + j) * load<V>(group.control[1] + j);
    const V right = gain * load<V>(group.input[1] + j) * load<V>(group.control[2] + j);
    store(group.output[0] + j, utility_sanitize_lanes<V>(left));
    store(group.output[1] + j, utility_sanitize_lanes<V>(right));
  }
}

void utility_group_run_one(UtilityGroup& group, std::size_t count) noexcept {
  utility_group_run<float>(group, count);
}
void utility_group_run_sse(UtilityGroup& group, std::size_t count) noexcept {
  utility_group_run<lanes::LanesX4>(group, count);
}
// Called only where the level says AVX2.
[[gnu::target("avx2")]] void utility_group_run_avx2(UtilityGroup& group,
                                                    std::size_t count) noexcept {
  // The shared body is forced inline, so its AVX2 form is generated inside this function and the
  // target attribute stays confined to it.
  utility_group_run<lanes::LanesX8>(group, count);
}

}  // namespace

void utility_lanes_place(UtilityGroup& group, std::size_t index, UtilityState& state,
                         std::span<const float> inputs, std::span<const float> controls,
                         std::span<float> outputs) {
  base::check_index(index, kUtilityGroupLanes);
  // Kinds other than mixer and output leave this false and so send the whole group down the scalar
  // path.
  bool packs = false;
  if (state.kind == UtilitySubKind::Mixer) {
    // A lane with spans that are too short is not packed; step then applies its length checks to
    // it, which the packed path does not repeat.
    packs = inputs.size() >= 4 && controls.size() >= 4 && !outputs.empty();
  } else if (state.kind == UtilitySubKind::Output) {
    packs = inputs.size() >= 2 && controls.size() >= 2 && outputs.size() >= 2;
  }
  // Lane 0 starts the group over, dropping column bindings and fixed controls from earlier use, so
  // it has to be placed first and columns bound afterwards.
  if (index == 0) {
    group.kind = state.kind;
    group.packed = packs;
    group.width = static_cast<unsigned char>(lanes::active_lane_width());
    group.column_inputs = nullptr;
    group.column_outputs = nullptr;
    group.stride = 0;
    group.fixed_controls = false;
  } else {
    // One unsuitable lane unpacks the group, and later lanes cannot pack it again.
    group.packed = group.packed && packs && state.kind == group.kind;
  }
  // The group keeps a pointer and spans, not copies, so the state and the buffers must outlive the
  // steps that use them.
  group.state[index] = &state;
  group.inputs[index] = inputs;
  group.controls[index] = controls;
  group.outputs[index] = outputs;
}

void utility_lanes_step(UtilityGroup& group, std::size_t count) {
  if (!group.packed) {
    for (std::size_t j = 0; j < count; ++j) {
      step<UtilityStoreSanitized>(*group.state[j], group.inputs[j], group.controls[j],
                                  kUtilityNoFrame, group.outputs[j]);
    }
    return;
  }
  // In the packed path all inputs are gathered into rows before any output is stored, so an output
  // buffer that overlaps another lane's input does not alter the current sample.
  const float* columns = group.column_inputs;
  const std::size_t stride = group.stride;
  if (columns != nullptr) {
    const std::size_t inputs = group.kind == UtilitySubKind::Mixer ? 4 : 2;
    for (std::size_t t = 0; t < inputs; ++t) {
      // Input t of lane j sits at t x stride + j; with a stride of 8, input 2 of lane 3 is element
      // 19.
      for (std::size_t j = 0; j < count; ++j) group.input[t][j] = columns[t * stride + j];
    }
  } else if (group.kind == UtilitySubKind::Mixer) {
    for (std::size_t j = 0; j < count; ++j) {
      for (std::size_t t = 0; t < 4; ++t) group.input[t][j] = group.inputs[j][t];
    }
  } else {
    for (std::size_t j = 0; j < count; ++j) {
      group.input[0][j] = group.inputs[j][0];
      group.input[1][j] = group.inputs[j][1];
    }
  }
  // With fixed controls the rows from utility_lanes_columns are reused, square roots included, so
  // later control changes have no effect until the columns are bound again or the group is placed
  // anew.
  if (!group.fixed_controls) utility_group_controls(group, count);
  switch (static_cast<lanes::LaneWidth>(group.width)) {
    case lanes::LaneWidth::Eight:
      utility_group_run_avx2(group, count);
      break;
    case lanes::LaneWidth::Four:
      utility_group_run_sse(group, count);
      break;
    case lanes::LaneWidth::One:
    default:
      utility_group_run_one(group, count);
      break;
  }
  const std::size_t outputs = group.kind == UtilitySubKind::Mixer ? 1 : 2;
  // Input and output columns are tested separately, so either may be null and that side then uses
  // the lanes' spans.
  if (group.column_outputs != nullptr) {
    for (std::size_t o = 0; o < outputs; ++o) {
      float* column = group.column_outputs + o * stride;
      for (std::size_t j = 0; j < count; ++j) column[j] = group.output[o][j];
    }
    return;
  }
  for (std::size_t j = 0; j < count; ++j) {
    float* out = group.outputs[j].data();
    for (std::size_t o = 0; o < outputs; ++o) out[o] = group.output[o][j];
  }
}

bool utility_lanes_columns(UtilityGroup& group, std::size_t count, const float* inputs,
                           float* outputs, std::size_t stride, bool fixed) noexcept {
  // Returns before binding anything, so an unpacked group goes on using its spans and the caller
  // must not expect results in the columns.
  if (!group.packed) return false;
  group.column_inputs = inputs;
  group.column_outputs = outputs;
  group.stride = stride;
  // The rows are filled for count lanes, so later steps with fixed controls must not run more
  // lanes than that.
  if (fixed) utility_group_controls(group, count);
  group.fixed_controls = fixed;
  return true;
}

void utility_step(UtilityState& state, std::span<const double> inputs,
                  std::span<const double> controls, const PerformanceSignals<double>& frame,
                  std::span<double> outputs) {
  // The double overloads store results unsanitized; the 1e6 limit belongs to the float paths.
  step(state, inputs, controls, frame, outputs);
}

void utility_step(UtilityState& state, std::span<const double> inputs,
                  std::span<const float> controls, const PerformanceSignals<double>& frame,
                  std::span<double> outputs) {
  step(state, inputs, controls, frame, outputs);
}

void copy_utility_from(UtilityState& state, const UtilityState& other) {
  // A state never changes kind through a copy. Past this check the whole state is assigned, which
  // keeps the curvature and its expm1 paired.
  if (state.kind != other.kind) {
    base::internal_error("internal error: entered unreachable code: checkpoint utility kind");
  }
  state = other;
}

}  // namespace veltrane::synth
