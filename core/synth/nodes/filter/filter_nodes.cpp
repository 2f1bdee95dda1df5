/*
 * Steps the filter nodes one sample at a time: a state-variable filter with one output, one with
 * seven, a ladder and a bank of sections. A step adds the modulation inputs to the controls, turns
 * semitones and decibels into factors through small caches in the node state, updates the core
 * filter and then ticks it. Group versions take several nodes side by side and repeat the single
 * step's operations per lane. They are placed, stepped and, where the group holds copies of the
 * running state, stored back; until that store the node's own state is stale.
 */
#include "core/synth/nodes/filter/filter_nodes.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/base/bounds.hpp"
#include "core/base/numeric.hpp"
#include "core/filter/clamp.hpp"
#include "core/filter/filter_bank_lanes.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/runtime/lanes/lane_vectors.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

using filter::clamp_to;
using filter::sanitize_setting;

// A slice of `length` entries must reach index `needed - 1`; the text is the
// dispatch's own bounds failure.
void require(std::size_t length, std::size_t needed) { base::require_length(length, needed); }

void require(std::size_t controls, std::size_t needed_controls, std::size_t inputs,
             std::size_t needed_inputs, std::size_t outputs, std::size_t needed_outputs) {
  // All the lengths are checked up front because the steps index their spans without further
  // tests. A step that returns its value instead of writing a span passes 0 and 0 for the outputs.
  require(controls, needed_controls);
  require(inputs, needed_inputs);
  require(outputs, needed_outputs);
}

// Key tracking around MIDI 60 plus the cutoff offset input, in semitones.
template <class Real>
Real cutoff_for(PitchRatioCache<Real>& cache, Real cutoff, Real key_tracking, Real note,
                Real cutoff_offset) noexcept {
  // The tracking and the offset input are summed before the clamp, so together they move the
  // cutoff by at most 16 octaves either way. Note 72 with tracking 1 and no offset gives 12
  // semitones, a ratio of 2, and turns a 1000 Hz cutoff into 2000 Hz.
  const Real offset =
      clamp_to((note - Real(60)) * key_tracking + cutoff_offset, Real(-192), Real(192));
  return cutoff * pitch_ratio(cache, offset);
}

filter::LadderMode core_mode(LadderMode mode) noexcept {
  // The node and the core have separate mode types, so the value is mapped rather than cast.
  // Whatever is not Highpass becomes Lowpass.
  return mode == LadderMode::Highpass ? filter::LadderMode::Highpass : filter::LadderMode::Lowpass;
}

// The solver counts describe the solves since the last reset, so they restart too.
void clear_history(filter::LadderFilter& core) noexcept {
  // What goes here is the signal history and the solver's bookkeeping. The settings and
  // coefficients stay, so the next step runs on the tuning already in place and needs no new
  // design.
  core.s = {};
  core.y = {};
  core.residual = 0.0;
  core.non_converged_count = 0;
  core.sanitized_count = 0;
  core.iterations = 0;
}

template <class Real>
LadderNodeState<Real> ladder_new(float sample_rate, LadderMode mode) noexcept {
  LadderNodeState<Real> state{filter::ladder_new(sample_rate), {}, {}, mode};
  return state;
}

}  // namespace

float pitch_ratio(PitchRatioCache<float>& cache, float offset) noexcept {
  // Comparing bits rather than values lets a NaN offset hit the cache on its second use. An offset
  // of -0 after +0 misses once and computes the same ratio again. The group steps make the same
  // comparison on their own copies of the cache, so the two have to change together.
  if (base::bits_of(offset) != base::bits_of(cache.offset)) {
    cache.offset = offset;
    // Twelve semitones are one octave: an offset of 12 gives 2, -12 gives 0.5 and 7 gives about
    // 1.498.
    cache.ratio = math::exp2(offset / 12.0f);
  }
  return cache.ratio;
}

double pitch_ratio(PitchRatioCache<double>& cache, double offset) noexcept {
  if (base::bits_of(offset) != base::bits_of(cache.offset)) {
    cache.offset = offset;
    cache.ratio = math::exp2(offset / 12.0);
  }
  return cache.ratio;
}

float decibel_factor(DecibelCache<float>& cache, float decibels) noexcept {
  // This cache compares by value, unlike the pitch cache: -0 and +0 share an entry, and a NaN
  // differs from itself and is computed anew at each call. The group steps test the gain in the
  // same way.
  if (decibels != cache.decibels) {
    cache.decibels = decibels;
    // This is an amplitude factor, hence the division by 20: 20 dB gives 10, 0 dB gives 1 and -6
    // dB gives about 0.501.
    cache.factor = math::pow(10.0f, decibels / 20.0f);
  }
  return cache.factor;
}

double decibel_factor(DecibelCache<double>& cache, double decibels) noexcept {
  if (decibels != cache.decibels) {
    cache.decibels = decibels;
    cache.factor = math::pow(10.0, decibels / 20.0);
  }
  return cache.factor;
}

// ---------------------------------------------------------------- filter

FilterNodeState filter_node_new(float sample_rate, FilterMode mode) noexcept {
  FilterNodeState state{{}, filter::tpt_svf_f32_new(sample_rate), mode};
  // The cast relies on both mode types giving the same numbers to the same modes. The node's step
  // picks its output by `state.mode`, so the two fields have to agree.
  state.svf.mode = static_cast<filter::SvfMode>(mode);
  return state;
}

namespace {

[[gnu::always_inline]] inline float filter_node_step_inline(FilterNodeState& state,
                                                            std::span<const float> controls,
                                                            std::span<const float> inputs,
                                                            float note) {
  require(controls.size(), kFilterControls, inputs.size(), kFilterInputs, 0, 0);
  // The controls are cutoff, resonance and key tracking; the inputs are the signal, a cutoff
  // offset in semitones and a resonance offset. The coefficients are brought up to date before the
  // tick, so modulation acts on the very sample it arrives with.
  const float cutoff = cutoff_for(state.pitch, controls[0], controls[2], note, inputs[1]);
  filter::tpt_svf_f32_update(state.svf, cutoff, controls[1] + inputs[2]);
  const filter::SvfOutputs<float> out = filter::tpt_svf_tick(state.svf, inputs[0]);
  // One tick yields all three responses from the same integrators, so the mode merely selects
  // among them, and a value outside the named modes falls through to the lowpass.
  switch (state.mode) {
    case FilterMode::Bandpass:
      return out.bp;
    case FilterMode::Highpass:
      return out.hp;
    case FilterMode::Lowpass:
      break;
  }
  return out.lp;
}

}  // namespace

float filter_node_step(FilterNodeState& state, std::span<const float> controls,
                       std::span<const float> inputs, float note) {
  return filter_node_step_inline(state, controls, inputs, note);
}

namespace {

// The constant is binary32, like the lanes, so that the tangent's argument is formed without a
// detour through double, which could round differently.
constexpr float kFilterLanesPi = 3.1415927f;

// `clamp_to` over lanes.
template <class V>
[[gnu::always_inline]] inline V filter_clamp_lanes(const V& value, const V& lower,
                                                   const V& upper) noexcept {
  // Both comparisons are false for a NaN, which therefore passes through unchanged. Callers that
  // must not let one through replace non-finite values before clamping, as the update below does
  // for cutoff and resonance.
  const V raised = lanes::select<V>(value < lower, lower, value);
  return lanes::select<V>(upper < raised, upper, raised);
}

// The update's clamps and `apply`'s decisions for `kWidth<V>` lanes: the
// damping, the retune flag, a moved cutoff and its tangent's argument.
template <class V>
[[gnu::always_inline]] inline void filter_group_update(FilterGroup& group,
                                                       std::size_t count) noexcept {
  using namespace lanes;
  const V zero = splat<V>(0.0f);
  const V one = splat<V>(1.0f);
  // The step is a whole register, so the last pass may cover lanes beyond `count`. Their results
  // land in array slots that the store does not read back, while the tangents between this pass
  // and the tick are taken for the first `count` lanes alone.
  for (std::size_t j = 0; j < count; j += kWidth<V>) {
    const V rate = load<V>(group.sample_rate + j);
    const V raw_cutoff = load<V>(group.cutoff_control + j) * load<V>(group.pitch_ratio + j);
    const V raw_resonance = load<V>(group.resonance + j);
    // A resonance that is not finite counts as 0, and the rest is held within 0..=1 before it
    // becomes a damping.
    const V r =
        filter_clamp_lanes(select<V>(finite(raw_resonance), raw_resonance, zero), zero, one);
    // Damping falls as resonance rises: 0 gives 2, 0.5 gives 1.05 and 1 gives 0.1. It stays above
    // 0 over the whole range, so the filter keeps some loss even at full resonance.
    const V k = splat<V>(2.0f) - splat<V>(1.9f) * r;
    // The upper bound keeps the tangent's argument at or below 0.45 pi, about 1.41 and short of
    // the pole at pi / 2. At a rate of 48000 the cutoff therefore stops at 21600 Hz. A cutoff that
    // is not finite becomes 1000 Hz.
    const V cutoff =
        filter_clamp_lanes(select<V>(finite(raw_cutoff), raw_cutoff, splat<V>(1000.0f)),
                           splat<V>(20.0f), splat<V>(0.45f) * rate);
    const V old_cutoff = load<V>(group.cutoff + j);
    // Two separate questions are asked here. A change of either cutoff or damping means new gains,
    // but a change of damping alone needs no new tangent, so a resonance sweep at a fixed cutoff
    // skips the costly part.
    const auto same = (cutoff == old_cutoff) & (k == load<V>(group.k + j));
    const auto moved = cutoff != old_cutoff;
    store(group.retuned + j, select<V>(same, zero, one));
    // A moved cutoff's argument; NaN marks a lane whose tangent stays.
    const V nan = splat<V>(__builtin_nanf(""));
    store(group.argument + j, select<V>(moved, splat<V>(kFilterLanesPi) * cutoff / rate, nan));
    // The old cutoff was loaded above, so it can be replaced now. The damping waits in `value`
    // instead, because the tick still chooses between the old and new one; the tick later
    // overwrites that slot with the output.
    store(group.cutoff + j, cutoff);
    store(group.value + j, k);
  }
}

// The retuned lanes' damping and gains, then the tick.
template <class V>
[[gnu::always_inline]] inline void filter_group_tick(FilterGroup& group,
                                                     std::size_t count) noexcept {
  using namespace lanes;
  const V one = splat<V>(1.0f);
  const V two = splat<V>(2.0f);
  for (std::size_t j = 0; j < count; j += kWidth<V>) {
    // By now `g` holds the new tangent for lanes whose cutoff moved and the old one for the rest,
    // so one formula serves both reasons for retuning.
    const auto retuned = load<V>(group.retuned + j) != splat<V>(0.0f);
    const V g = load<V>(group.g + j);
    const V k = select<V>(retuned, load<V>(group.value + j), load<V>(group.k + j));
    // With g = 1 and k = 2 the denominator is (2 + 1) * 1 + 1 = 4, so all three gains are 0.25.
    V a1 = one / ((k + g) * g + one);
    V a2 = a1 * g;
    V a3 = a2 * g;
    // The gains are computed for the whole register and then discarded where nothing was retuned.
    // Such a lane keeps its stored bits, so a steady filter does not depend on this formula
    // reproducing them.
    a1 = select<V>(retuned, a1, load<V>(group.a1 + j));
    a2 = select<V>(retuned, a2, load<V>(group.a2 + j));
    a3 = select<V>(retuned, a3, load<V>(group.a3 + j));
    store(group.k + j, k);
    store(group.a1 + j, a1);
    store(group.a2 + j, a2);
    store(group.a3 + j, a3);
    const V x = load<V>(group.input + j);
    const V ic1 = load<V>(group.ic1eq + j);
    const V ic2 = load<V>(group.ic2eq + j);
    // Both responses are solved from the state before this sample, `ic1` and `ic2`, which is why
    // the integrators are stored after the two lines and not between them.
    const V bp = (x - ic2) * a2 + a1 * ic1;
    const V lp = (x - ic2) * a3 + (a2 * ic1 + ic2);
    // The trapezoidal rule makes the new state twice the output less the old state. With an old
    // state of 0.2 and an output of 0.5 the next state is 0.8.
    store(group.ic1eq + j, two * bp - ic1);
    store(group.ic2eq + j, two * lp - ic2);
    V value = lp;
    // The mode is tested once per register rather than per lane, which is correct because a group
    // is packed only when its lanes share one mode.
    if (group.mode == FilterMode::Bandpass) {
      value = bp;
    } else if (group.mode == FilterMode::Highpass) {
      // The highpass is what the input has left after the damped band and the low response are
      // taken away, so it must use the `k` selected above, not the stored one.
      value = x - k * bp - lp;
    }
    store(group.value + j, value);
  }
}

void filter_group_update_one(FilterGroup& group, std::size_t count) noexcept {
  filter_group_update<float>(group, count);
}
void filter_group_update_sse(FilterGroup& group, std::size_t count) noexcept {
  filter_group_update<lanes::LanesX4>(group, count);
}
// The target attribute extends to the template inlined into it, so this function may run only
// where the width chosen at placing is Eight. The tick's counterpart below carries the same
// condition.
[[gnu::target("avx2")]] void filter_group_update_avx2(FilterGroup& group,
                                                      std::size_t count) noexcept {
  filter_group_update<lanes::LanesX8>(group, count);
}
void filter_group_tick_one(FilterGroup& group, std::size_t count) noexcept {
  filter_group_tick<float>(group, count);
}
void filter_group_tick_sse(FilterGroup& group, std::size_t count) noexcept {
  filter_group_tick<lanes::LanesX4>(group, count);
}
[[gnu::target("avx2")]] void filter_group_tick_avx2(FilterGroup& group,
                                                    std::size_t count) noexcept {
  filter_group_tick<lanes::LanesX8>(group, count);
}

// `block(isa, in, out)` of the entries of `values` (one per lane) marked by
// `take`, in place: one lane alone through `single`.
template <class Take>
void block_of_lanes(float* values, std::size_t count, const Take& take, math::MathIsa isa,
                    float (*single)(float),
                    void (*block)(math::MathIsa, std::span<const float>, std::span<float>)) {
  // The marked values are packed to the front, computed in one call and scattered back through
  // `lane`. With lanes 1 and 3 marked, `packed` holds their two values, `lane` holds 1 and 3, and
  // the results return to those places; the other entries of `values` are left as they were.
  std::array<float, kFilterGroupLanes> packed;
  std::array<std::uint8_t, kFilterGroupLanes> lane;
  std::size_t n = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (!take(j)) continue;
    packed[n] = values[j];
    lane[n] = static_cast<std::uint8_t>(j);
    ++n;
  }
  // With nothing marked neither function is called, which is the usual case for steady controls. A
  // lone value skips the block call, so `single` and `block` have to compute the same function for
  // a lane's result not to depend on its neighbours.
  if (n == 1) {
    values[lane[0]] = single(packed[0]);
  } else if (n > 1) {
    const std::span<float> run(packed.data(), n);
    block(isa, run, run);
    for (std::size_t i = 0; i < n; ++i) values[lane[i]] = packed[i];
  }
}

}  // namespace

void filter_lanes_place(FilterGroup& group, std::size_t index, FilterNodeState& state,
                        std::span<const float> controls, std::span<const float> inputs,
                        const float* note, float* output) {
  require(controls.size(), kFilterControls, inputs.size(), kFilterInputs, 0, 0);
  base::check_index(index, kFilterGroupLanes);
  // Lane 0 resets everything that belongs to the group as a whole, including columns taken
  // earlier, so placing has to begin there. A stride of 1 means that a lane's inputs lie next to
  // each other in its own span.
  if (index == 0) {
    group.packed = true;
    group.mode = state.mode;
    group.width = static_cast<unsigned char>(lanes::active_lane_width());
    group.isa = static_cast<unsigned char>(fx::unit_math_isa());
    group.stride = 1;
    group.columns = nullptr;
    group.column_output = nullptr;
  } else {
    // The tick chooses its output once for the group, so a lane with a different mode sends the
    // group down the lane-by-lane path.
    group.packed = group.packed && state.mode == group.mode;
  }
  group.state[index] = &state;
  group.controls[index] = controls.data();
  group.inputs[index] = inputs.data();
  group.note[index] = note;
  group.output[index] = output;
  const filter::TptStateVariableFilter& svf = state.svf;
  // From here on a packed group works on these copies. The node must not be stepped or reset by
  // itself until `filter_lanes_store` has run, or the store would overwrite what that did.
  group.pitch_offset[index] = state.pitch.offset;
  group.pitch_ratio[index] = state.pitch.ratio;
  group.sample_rate[index] = svf.sample_rate;
  group.cutoff[index] = svf.cutoff;
  group.g[index] = svf.g;
  group.k[index] = svf.k;
  group.a1[index] = svf.a1;
  group.a2[index] = svf.a2;
  group.a3[index] = svf.a3;
  group.ic1eq[index] = svf.ic1eq;
  group.ic2eq[index] = svf.ic2eq;
}

void filter_lanes_step(FilterGroup& group, std::size_t count) {
  // The single step runs on the nodes themselves, caches and integrators included. The copies made
  // at placing are ignored, and the store later leaves the nodes alone.
  if (!group.packed) {
    for (std::size_t j = 0; j < count; ++j) {
      group.value[j] = filter_node_step_inline(
          *group.state[j], std::span<const float>(group.controls[j], kFilterControls),
          std::span<const float>(group.inputs[j], kFilterInputs), *group.note[j]);
    }
    return;
  }
  const auto isa = static_cast<math::MathIsa>(group.isa);
  // The key tracking's offsets, lane by lane; those whose bits moved take
  // their 2^x together.
  std::array<bool, kFilterGroupLanes> offset_moved;
  const std::size_t stride = group.stride;
  // In this form the controls are fixed and their share was worked out when the columns were
  // taken. The inputs lie in rows: with a stride of 16, lane 3 has its signal at 3, its cutoff
  // offset at 19 and its resonance offset at 35.
  if (const float* columns = group.columns; columns != nullptr) {
    // Without branches: an offset that did not move has the stored bits.
    for (std::size_t j = 0; j < count; ++j) {
      const float sum = group.note_term[j] + columns[stride + j];
      // These two selections make the same choices as the clamp in the other path, written so that
      // the loop has no branches.
      const float raised = sum < -192.0f ? -192.0f : sum;
      const float offset = 192.0f < raised ? 192.0f : raised;
      const bool moved = base::bits_of(offset) != base::bits_of(group.pitch_offset[j]);
      const float ratio = offset / 12.0f;
      offset_moved[j] = moved;
      group.pitch_offset[j] = offset;
      // For a moved lane the ratio slot briefly holds the exponent, not the ratio. The block call
      // below replaces it with the power of two, so nothing may read this column in between.
      group.pitch_ratio[j] = moved ? ratio : group.pitch_ratio[j];
      group.resonance[j] = group.resonance_control[j] + columns[2 * stride + j];
      group.input[j] = columns[j];
    }
  }
  // The second condition makes this loop do nothing when the columns have already supplied the
  // values.
  for (std::size_t j = 0; j < count && group.columns == nullptr; ++j) {
    const float* controls = group.controls[j];
    const float* lane_inputs = group.inputs[j];
    // The three inputs are `stride` apart, which covers both a lane's own span, with stride 1, and
    // columns whose controls may still change.
    const float inputs[kFilterInputs] = {lane_inputs[0], lane_inputs[stride],
                                         lane_inputs[2 * stride]};
    const float offset =
        clamp_to((*group.note[j] - 60.0f) * controls[2] + inputs[1], -192.0f, 192.0f);
    // The flag is kept beside the cache because the offset is overwritten at once, after which the
    // comparison could not be repeated.
    offset_moved[j] = base::bits_of(offset) != base::bits_of(group.pitch_offset[j]);
    if (offset_moved[j]) {
      group.pitch_offset[j] = offset;
      group.pitch_ratio[j] = offset / 12.0f;
    }
    group.cutoff_control[j] = controls[0];
    group.resonance[j] = controls[1] + inputs[2];
    group.input[j] = inputs[0];
  }
  // The exponents of the moved lanes become ratios here: an offset of 12 semitones was stored as 1
  // and turns into 2. This has to precede the update, which multiplies the cutoff control by the
  // ratio.
  block_of_lanes(
      group.pitch_ratio, count, [&](std::size_t j) { return offset_moved[j]; }, isa, &math::exp2,
      &math::exp2_block);
  const auto width = static_cast<lanes::LaneWidth>(group.width);
  // The order from here is fixed: the update decides which cutoffs moved, the tangents are then
  // taken for those lanes, and the tick builds its gains from them.
  switch (width) {
    case lanes::LaneWidth::Eight:
      filter_group_update_avx2(group, count);
      break;
    case lanes::LaneWidth::Four:
      filter_group_update_sse(group, count);
      break;
    case lanes::LaneWidth::One:
    default:
      filter_group_update_one(group, count);
      break;
  }
  // The moved cutoffs' tangents.
  std::array<bool, kFilterGroupLanes> cutoff_moved;
  for (std::size_t j = 0; j < count; ++j) {
    // NaN can serve as the mark because the cutoff was made finite before its argument was formed.
    // An unmarked lane keeps the tangent already in `g`, while a marked one has its argument
    // placed there for the block call to replace.
    cutoff_moved[j] = !std::isnan(group.argument[j]);
    if (cutoff_moved[j]) group.g[j] = group.argument[j];
  }
  block_of_lanes(
      group.g, count, [&](std::size_t j) { return cutoff_moved[j]; }, isa, &math::tan,
      &math::tan_block);
  switch (width) {
    case lanes::LaneWidth::Eight:
      filter_group_tick_avx2(group, count);
      break;
    case lanes::LaneWidth::Four:
      filter_group_tick_sse(group, count);
      break;
    case lanes::LaneWidth::One:
    default:
      filter_group_tick_one(group, count);
      break;
  }
}

bool filter_lanes_columns(FilterGroup& group, std::size_t count, const float* inputs,
                          float* outputs, std::size_t stride, bool fixed) noexcept {
  // An unpacked group steps through the spans given at placing, so it refuses columns, and the
  // caller must go on feeding it through those spans.
  if (!group.packed) return false;
  lanes::point_lanes_at_columns(group, count, inputs, outputs);
  group.stride = stride;
  // Without fixed controls the lanes still read through their redirected input pointers, with the
  // controls and note fetched again at each step.
  if (!fixed) return true;
  group.columns = inputs;
  for (std::size_t j = 0; j < count; ++j) {
    const float* controls = group.controls[j];
    // The note is read once here together with the controls, so a later change to either goes
    // unseen until the group is placed again. Note 72 with tracking 0.5 leaves a constant 6
    // semitones, to which each step adds the offset input.
    group.note_term[j] = (*group.note[j] - 60.0f) * controls[2];
    group.resonance_control[j] = controls[1];
    group.cutoff_control[j] = controls[0];
  }
  return true;
}

void filter_lanes_store(const FilterGroup& group, std::size_t count) noexcept {
  // Only a packed group holds anything newer than its nodes. Copying the lanes of an unpacked one
  // would put the filters back to where they stood at placing.
  if (!group.packed) return;
  for (std::size_t j = 0; j < count; ++j) {
    FilterNodeState& state = *group.state[j];
    filter::TptStateVariableFilter& svf = state.svf;
    // The pitch cache goes back as a pair, because an offset stored without its ratio would later
    // hit the cache and return the wrong factor. The cutoff, tangent, damping and gains belong
    // together in the same way.
    state.pitch.offset = group.pitch_offset[j];
    state.pitch.ratio = group.pitch_ratio[j];
    svf.cutoff = group.cutoff[j];
    svf.g = group.g[j];
    svf.k = group.k[j];
    svf.a1 = group.a1[j];
    svf.a2 = group.a2[j];
    svf.a3 = group.a3[j];
    svf.ic1eq = group.ic1eq[j];
    svf.ic2eq = group.ic2eq[j];
  }
}

void filter_node_reset(FilterNodeState& state) noexcept {
  // Clearing the two integrators silences the filter. The coefficients and the pitch cache depend
  // on settings rather than on past signal, so they remain valid and stay.
  state.svf.ic1eq = 0.0f;
  state.svf.ic2eq = 0.0f;
}

// ---------------------------------------------------------------- state_variable_filter

namespace {

// Gains outside the catalogue range would only be reached by modulation.
template <class Real>
Real gain_decibels(Real decibels) noexcept {
  // A gain that is not finite counts as 0 dB, which leaves the level alone. The rest is held
  // between -96 and 24 dB, factors of about 0.000016 and 15.8.
  return sanitize_setting(decibels, Real(0), Real(-96), Real(24));
}

}  // namespace

StateVariableFilterState state_variable_filter_new(double sample_rate) noexcept {
  StateVariableFilterState state;
  state.svf = filter::tpt_svf_f64_new(static_cast<float>(sample_rate));
  return state;
}

void state_variable_filter_step(StateVariableFilterState& state, std::span<const float> controls,
                                std::span<const float> inputs, float note,
                                std::span<float> outputs) {
  require(controls.size(), kStateVariableFilterControls, inputs.size(), kStateVariableFilterInputs,
          outputs.size(), kStateVariableFilterOutputs);
  // The cutoff is formed in binary32 from the controls, while the filter's own state and tick are
  // binary64. The precise version further down does the whole chain in binary64.
  const float cutoff = cutoff_for(state.pitch, controls[0], controls[2], note, inputs[1]);
  filter::tpt_svf_f64_update_single(state.svf, cutoff, controls[1] + inputs[2]);
  // Modulation is added to the input gain before the limit, so control and input together cannot
  // exceed it. The output gain has no modulation input.
  const float input_factor =
      decibel_factor(state.input_gain, gain_decibels(controls[6] + inputs[3]));
  const float output_factor = decibel_factor(state.output_gain, gain_decibels(controls[7]));

  // The product is rounded to binary32 first and widened afterwards. Multiplying in double would
  // give the filter slightly different input.
  const double x = double{input_factor * inputs[0]};
  const filter::SvfOutputs<double> out = filter::tpt_svf_tick(state.svf, x);
  // Scaling the band response by the damping evens out its peak across resonance settings. The
  // same product serves outputs 5 and 6 below.
  const double kb = state.svf.k * out.bp;
  const float lp = static_cast<float>(out.lp);
  const float bp = static_cast<float>(out.bp);
  const float hp = static_cast<float>(out.hp);
  // The mix uses the responses after rounding to binary32, and the output gain comes last, applied
  // to all seven outputs alike.
  const float mixed = (controls[3] * lp + controls[4] * bp) + controls[5] * hp;
  outputs[0] = mixed * output_factor;
  outputs[1] = lp * output_factor;
  outputs[2] = bp * output_factor;
  outputs[3] = hp * output_factor;
  // Low plus high is the notch, and taking the scaled band away once more gives the all-pass. Both
  // sums are formed in double and rounded afterwards, so the cancellation does not work on values
  // already rounded.
  outputs[4] = static_cast<float>(out.lp + out.hp) * output_factor;
  outputs[5] = static_cast<float>(out.lp + out.hp - kb) * output_factor;
  outputs[6] = static_cast<float>(kb) * output_factor;
}

void state_variable_filter_reset(StateVariableFilterState& state) noexcept {
  // As with the simpler filter, the signal history goes while the coefficients and the three
  // caches stay.
  state.svf.ic1eq = 0.0;
  state.svf.ic2eq = 0.0;
}

PreciseStateVariableFilterState precise_state_variable_filter_new(double sample_rate) noexcept {
  PreciseStateVariableFilterState state;
  state.svf = filter::tpt_svf_f64_new(static_cast<float>(sample_rate));
  return state;
}

void precise_state_variable_filter_step(PreciseStateVariableFilterState& state,
                                        std::span<const double> controls,
                                        std::span<const double> inputs, double note,
                                        std::span<double> outputs) {
  require(controls.size(), kStateVariableFilterControls, inputs.size(), kStateVariableFilterInputs,
          outputs.size(), kStateVariableFilterOutputs);
  // The steps match the binary32 node's, in the same order and with the same control and input
  // indices, but nothing is narrowed between the controls and the outputs.
  const double cutoff = cutoff_for(state.pitch, controls[0], controls[2], note, inputs[1]);
  filter::tpt_svf_f64_update(state.svf, cutoff, controls[1] + inputs[2]);
  const double input_factor =
      decibel_factor(state.input_gain, gain_decibels(controls[6] + inputs[3]));
  const double output_factor = decibel_factor(state.output_gain, gain_decibels(controls[7]));

  const double x = input_factor * inputs[0];
  const filter::SvfOutputs<double> out = filter::tpt_svf_tick(state.svf, x);
  // Read after the update, so this is the damping the tick has just used.
  const double kb = state.svf.k * out.bp;
  outputs[0] =
      (controls[5] * out.hp + (controls[4] * out.bp + controls[3] * out.lp)) * output_factor;
  outputs[1] = out.lp * output_factor;
  outputs[2] = out.bp * output_factor;
  outputs[3] = out.hp * output_factor;
  outputs[4] = (out.lp + out.hp) * output_factor;
  outputs[5] = (out.lp + out.hp - kb) * output_factor;
  outputs[6] = kb * output_factor;
}

void precise_state_variable_filter_reset(PreciseStateVariableFilterState& state) noexcept {
  state.svf.ic1eq = 0.0;
  state.svf.ic2eq = 0.0;
}

// ---------------------------------------------------------------- ladder_filter

namespace {

template <class Real>
void write_ladder_outputs(const filter::LadderTaps<Real>& taps, Real selected, Real factor,
                          std::span<Real> outputs) noexcept {
  // Slot 0 carries the response at the chosen slope. Slots 1 to 4 carry the lowpass taps, which
  // the slope control numbers as 6, 12, 18 and 24 dB, then come the steepest highpass and the two
  // bandpasses. The lane versions fill the same slots by hand, so a change of layout has to be
  // made in those places too.
  outputs[0] = selected * factor;
  for (std::size_t i = 0; i < 4; ++i) outputs[1 + i] = taps.lowpass[i] * factor;
  outputs[5] = taps.highpass[3] * factor;
  outputs[6] = taps.bandpass2 * factor;
  outputs[7] = taps.bandpass4 * factor;
}

}  // namespace

LadderFilterState ladder_filter_new(float sample_rate, LadderMode mode) noexcept {
  return ladder_new<float>(sample_rate, mode);
}

PreciseLadderFilterState precise_ladder_filter_new(float sample_rate, LadderMode mode) noexcept {
  return ladder_new<double>(sample_rate, mode);
}

void ladder_filter_step(LadderFilterState& state, std::span<const float> controls,
                        std::span<const float> inputs, float note, std::span<float> outputs) {
  require(controls.size(), kLadderFilterControls, inputs.size(), kLadderFilterInputs,
          outputs.size(), kLadderFilterOutputs);
  const float cutoff = cutoff_for(state.pitch, controls[0], controls[2], note, inputs[1]);
  // The settings are, in order, cutoff, resonance, drive, saturation and compensation. Resonance
  // and drive take a modulation input, and the last two come from the controls alone. The group
  // step compares these same five values to decide whether a ladder needs updating.
  filter::ladder_update_single(state.core, {cutoff, controls[1] + inputs[2],
                                            controls[3] + inputs[3], controls[4], controls[5]});
  const filter::LadderTaps<float> taps = filter::ladder_process_single(
      state.core, inputs[0], filter::ladder_taps_for(core_mode(state.mode)));
  // Unclamped, unlike the precise kernel: modulation may take it past 12 dB.
  const float factor = decibel_factor(state.output_gain, controls[7]);
  // The slope selects among taps that are already computed, so changing it touches no filter state
  // and needs no update of the ladder.
  const float selected = filter::ladder_slope_response(taps, core_mode(state.mode), controls[6]);
  write_ladder_outputs(taps, selected, factor, outputs);
}

namespace {

// Room for a group's ladder lanes, left unset: each step writes the lanes it
// steps before reading them, so zeroing all of them every sample is waste.
union LadderCoreSlots {
  // The empty constructor is what leaves the array unset; the union would otherwise have to
  // initialise a member. The loop below assigns a slot in full before the solver or the output
  // pass reads it.
  LadderCoreSlots() noexcept {}
  filter::LadderLane items[filter::kLadderLaneCapacity];
};

}  // namespace

void ladder_filter_step_lanes(std::span<const LadderFilterLane> lanes) {
  LadderCoreSlots slots;
  filter::LadderLane* const cores = slots.items;
  constexpr std::size_t kCapacity = filter::kLadderLaneCapacity;
  // Longer lists are cut into runs of the solver's capacity, and the last run takes what is left.
  // With room for 16, a list of 20 would go as 16 and then 4.
  for (std::size_t first = 0; first < lanes.size(); first += kCapacity) {
    const std::size_t count = std::min(kCapacity, lanes.size() - first);
    // All lanes of a run get their settings before any is solved. A state must therefore appear
    // once in a run, since two entries sharing it would both update it before either one is
    // processed.
    for (std::size_t j = 0; j < count; ++j) {
      const LadderFilterLane& lane = lanes[first + j];
      const std::span<const float> controls = lane.controls;
      const std::span<const float> inputs = lane.inputs;
      require(controls.size(), kLadderFilterControls, inputs.size(), kLadderFilterInputs,
              lane.outputs.size(), kLadderFilterOutputs);
      LadderFilterState& state = *lane.state;
      const float cutoff = cutoff_for(state.pitch, controls[0], controls[2], lane.note, inputs[1]);
      filter::ladder_update_single(state.core, {cutoff, controls[1] + inputs[2],
                                                controls[3] + inputs[3], controls[4], controls[5]});
      cores[j] = filter::LadderLane{
          &state.core, inputs[0], filter::ladder_taps_for(core_mode(state.mode)), {}};
    }
    // The solver leaves its results in the slots' `taps`, which were created empty above, so the
    // output pass has to follow it.
    filter::ladder_process_single_lanes(std::span<filter::LadderLane>(cores, count));
    for (std::size_t j = 0; j < count; ++j) {
      const LadderFilterLane& lane = lanes[first + j];
      LadderFilterState& state = *lane.state;
      const float factor = decibel_factor(state.output_gain, lane.controls[7]);
      const float selected =
          filter::ladder_slope_response(cores[j].taps, core_mode(state.mode), lane.controls[6]);
      write_ladder_outputs(cores[j].taps, selected, factor, lane.outputs);
    }
  }
}

namespace {

constexpr std::size_t kLadderNodeLanes = filter::kLadderLaneCapacity;

// The ladder is the node state's first member, so a lane's column of
// ladders also points at its node state.
static_assert(std::is_standard_layout_v<LadderFilterState> &&
              offsetof(LadderFilterState, core) == 0);
[[gnu::always_inline]] inline LadderFilterState& ladder_lane_state(const LadderFilterGroup& group,
                                                                   std::size_t j) noexcept {
  // The cast holds as long as the pointer refers to the `core` inside a node state, which is what
  // `ladder_filter_lanes_place` loads. A ladder that stands alone must not be put into such a
  // group.
  return *reinterpret_cast<LadderFilterState*>(group.core.filter[j]);
}

// One sample's controls and inputs of a group's lanes as they enter the
// settings, by lane, and whether a lane's caches or settings need its own
// look (a key-tracking offset or gain that moved, settings whose bits
// differ from the applied ones).
struct LadderNodeRows {
  float note[kLadderNodeLanes];
  float key_tracking[kLadderNodeLanes];
  float cutoff_offset[kLadderNodeLanes];
  float cutoff_control[kLadderNodeLanes];
  float resonance[kLadderNodeLanes];
  float drive[kLadderNodeLanes];
  float saturation[kLadderNodeLanes];
  float compensation[kLadderNodeLanes];
  float slope[kLadderNodeLanes];
  float gain[kLadderNodeLanes];
  float offset[kLadderNodeLanes];
  // An integer per lane, as wide as a float, lets a whole vector comparison be copied in as it is:
  // -1 marks a lane and 0 leaves it.
  std::int32_t attention[kLadderNodeLanes];
};

// Signed integers as wide as each binary32 lane, by lane count.
using LadderLaneInts4 = std::int32_t __attribute__((vector_size(16)));
using LadderLaneInts8 = std::int32_t __attribute__((vector_size(32)));
template <class V>
using LadderLaneInts =
    std::conditional_t<sizeof(V) == 16, LadderLaneInts4,
                       std::conditional_t<sizeof(V) == 32, LadderLaneInts8, std::int32_t>>;

// The bits of each lane of `v`.
template <class V>
[[gnu::always_inline]] inline LadderLaneInts<V> ladder_lane_bits(const V& v) noexcept {
  // Comparing these integers instead of the floats makes a NaN equal to itself and tells -0 from
  // +0, the same test that `base::bits_of` gives a single lane.
  return std::bit_cast<LadderLaneInts<V>>(v);
}

// Each lane truncated to an integer, and back.
template <class V>
[[gnu::always_inline]] inline LadderLaneInts<V> ladder_lane_ints(const V& v) noexcept {
  if constexpr (sizeof(V) == sizeof(float)) {
    return static_cast<std::int32_t>(v);
  } else {
    return __builtin_convertvector(v, LadderLaneInts<V>);
  }
}

template <class V>
[[gnu::always_inline]] inline V ladder_lane_floats(const LadderLaneInts<V>& i) noexcept {
  if constexpr (sizeof(V) == sizeof(float)) {
    return static_cast<float>(i);
  } else {
    return __builtin_convertvector(i, V);
  }
}

// `kWidth<V>` lanes from `j` on: the key-tracking offset (`cutoff_for`),
// the settings' bits against the applied ones and the gain against its
// cache. A lane whose offset, settings or gain moved is marked for its own
// look; the others' caches and settings stand as they are.
template <class V>
[[gnu::always_inline]] inline void ladder_node_settings(const LadderFilterGroup& group,
                                                        LadderNodeRows& rows,
                                                        std::size_t j) noexcept {
  using namespace lanes;
  const V offset = filter_clamp_lanes<V>(
      (load<V>(rows.note + j) - splat<V>(60.0f)) * load<V>(rows.key_tracking + j) +
          load<V>(rows.cutoff_offset + j),
      splat<V>(-192.0f), splat<V>(192.0f));
  store(rows.offset + j, offset);
  // This product uses the cached ratio, which is out of date when the offset has moved. That does
  // no harm: the moved offset marks the lane by itself, and `ladder_node_lane_look` forms the
  // cutoff again from a fresh ratio.
  const V cutoff = load<V>(rows.cutoff_control + j) * load<V>(group.pitch_ratio + j);
  const auto bits_of = [&](const std::uint32_t* row) {
    // The stored bits are loaded through a float pointer because the lane helpers load floats.
    // They are turned back into integers at once and take no part in float arithmetic.
    return ladder_lane_bits<V>(load<V>(reinterpret_cast<const float*>(row) + j));
  };
  // One mark gathers seven tests: the offset, the five settings and the gain. The gain is compared
  // by value, as its cache does it, so a NaN gain marks its lane at each step, while the others
  // are compared by bits.
  const auto attention =
      (ladder_lane_bits<V>(offset) != ladder_lane_bits<V>(load<V>(group.pitch_offset + j))) |
      (ladder_lane_bits<V>(cutoff) != bits_of(group.applied_bits[0])) |
      (ladder_lane_bits<V>(load<V>(rows.resonance + j)) != bits_of(group.applied_bits[1])) |
      (ladder_lane_bits<V>(load<V>(rows.drive + j)) != bits_of(group.applied_bits[2])) |
      (ladder_lane_bits<V>(load<V>(rows.saturation + j)) != bits_of(group.applied_bits[3])) |
      (ladder_lane_bits<V>(load<V>(rows.compensation + j)) != bits_of(group.applied_bits[4])) |
      (load<V>(rows.gain + j) != load<V>(group.gain_decibels + j));
  // A single lane yields a plain truth value, which is widened here to the -1 or 0 that a vector
  // comparison already has in each element.
  if constexpr (sizeof(V) == sizeof(float)) {
    rows.attention[j] = attention ? -1 : 0;
  } else {
    std::memcpy(rows.attention + j, &attention, sizeof attention);
  }
}

// A node output as the admitted dispatch sanitises it (not finite as 0,
// held within -1e6..=1e6), without branches so that lanes take it side by
// side.
template <class V>
[[gnu::always_inline]] inline V ladder_lane_output(const V& value) noexcept {
  using namespace lanes;
  const V low = select<V>(value < splat<V>(-1.0e6f), splat<V>(-1.0e6f), value);
  const V clamped = select<V>(low > splat<V>(1.0e6f), splat<V>(1.0e6f), low);
  // Finiteness is tested on the original value, not on the clamped one. An infinity, which the
  // clamp alone would have turned into 1e6, therefore gives 0, as does a NaN.
  return select<V>(finite<V>(value), clamped, splat<V>(0.0f));
}

// Eight outputs of `kWidth<V>` lanes, output by output, into each lane's
// row of eight slots.
template <class V>
[[gnu::always_inline]] inline void ladder_node_rows_store(float* const* outputs,
                                                          const V (&o)[kLadderFilterOutputs]) {
  using namespace lanes;
  if constexpr (kWidth<V> == 1) {
    for (std::size_t i = 0; i < kLadderFilterOutputs; ++i) outputs[0][i] = o[i];
  } else if constexpr (kWidth<V> == 4) {
    // Two 4 by 4 transpositions, one for each half of the outputs. The first shuffle pairs outputs
    // 0 and 1 of lanes 0 and 1, the second joins them with outputs 2 and 3, and lane 0 then has
    // its outputs 0 to 3 in one register to be stored in a single write.
    for (std::size_t half = 0; half < 2; ++half) {
      const V* q = o + 4 * half;
      const V t0 = __builtin_shufflevector(q[0], q[1], 0, 4, 1, 5);
      const V t1 = __builtin_shufflevector(q[0], q[1], 2, 6, 3, 7);
      const V t2 = __builtin_shufflevector(q[2], q[3], 0, 4, 1, 5);
      const V t3 = __builtin_shufflevector(q[2], q[3], 2, 6, 3, 7);
      store(outputs[0] + 4 * half, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
      store(outputs[1] + 4 * half, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
      store(outputs[2] + 4 * half, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
      store(outputs[3] + 4 * half, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
    }
  } else {
    static_assert(kWidth<V> == 8);
    V t[8];
    // An 8 by 8 transposition in three passes. This one pairs neighbouring outputs within each
    // half register, so t[0] begins with outputs 0 and 1 of lane 0, then lane 1, and continues
    // with lanes 4 and 5.
    for (std::size_t k = 0; k < 4; ++k) {
      t[2 * k] = __builtin_shufflevector(o[2 * k], o[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
      t[2 * k + 1] = __builtin_shufflevector(o[2 * k], o[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    V u[8];
    // The second pass joins pairs into fours: u[0] holds outputs 0 to 3 of lane 0 in its lower
    // half and of lane 4 in its upper half, while u[4] holds outputs 4 to 7 of the same two lanes.
    for (std::size_t k = 0; k < 2; ++k) {
      const V& a = t[4 * k];
      const V& b = t[4 * k + 1];
      const V& c = t[4 * k + 2];
      const V& d = t[4 * k + 3];
      u[4 * k] = __builtin_shufflevector(a, c, 0, 1, 8, 9, 4, 5, 12, 13);
      u[4 * k + 1] = __builtin_shufflevector(a, c, 2, 3, 10, 11, 6, 7, 14, 15);
      u[4 * k + 2] = __builtin_shufflevector(b, d, 0, 1, 8, 9, 4, 5, 12, 13);
      u[4 * k + 3] = __builtin_shufflevector(b, d, 2, 3, 10, 11, 6, 7, 14, 15);
    }
    // The last pass puts matching halves together, the lower ones for lane e and the upper ones
    // for lane e + 4, which is why two rows are written per turn.
    for (std::size_t e = 0; e < 4; ++e) {
      store(outputs[e], __builtin_shufflevector(u[e], u[e + 4], 0, 1, 2, 3, 8, 9, 10, 11));
      store(outputs[e + 4], __builtin_shufflevector(u[e], u[e + 4], 4, 5, 6, 7, 12, 13, 14, 15));
    }
  }
}

// `kWidth<V>` lanes from `j` on after the solve: `ladder_slope_response` on
// the row of taps `highpass` names, then every output times the lane's gain
// factor, sanitised, into the lane's slots.
template <class V>
[[gnu::always_inline]] inline void ladder_node_outputs(const LadderFilterGroup& group,
                                                       const LadderNodeRows& rows,
                                                       const filter::LadderColumnTaps& taps,
                                                       bool highpass, std::size_t j) noexcept {
  using namespace lanes;
  const V factor = load<V>(group.gain_factor + j);
  const V slope = load<V>(rows.slope + j);
  // A slope that is not finite counts as 24 dB, the steepest, and the rest is held within 6..=24.
  const V clamped = filter_clamp_lanes<V>(select<V>(finite<V>(slope), slope, splat<V>(24.0f)),
                                          splat<V>(6.0f), splat<V>(24.0f));
  // Slopes of 6, 12, 18 and 24 dB become the positions 0 to 3. A slope of 15 gives 1.5, which
  // means tap 1, the 12 dB one, and half the way to tap 2.
  const V p = clamped / splat<V>(6.0f) - splat<V>(1.0f);
  // p lies in 0..=3, so the truncation is the unsigned one of the single
  // step and already at most 3.
  const auto i = ladder_lane_ints<V>(p);
  const auto& row = highpass ? taps.highpass : taps.lowpass;
  const V r0 = load<V>(row[0] + j);
  const V r1 = load<V>(row[1] + j);
  const V r2 = load<V>(row[2] + j);
  const V r3 = load<V>(row[3] + j);
  const V at = select<V>(i == 0, r0, select<V>(i == 1, r1, select<V>(i == 2, r2, r3)));
  // At position 3 there is no further tap, so the last one stands in for its own neighbour. The
  // difference is then 0 and the result is the 24 dB tap itself.
  const V next = select<V>(i == 0, r1, select<V>(i == 1, r2, r3));
  const V selected = at + (next - at) * (p - ladder_lane_floats<V>(i));
  const V o[kLadderFilterOutputs] = {
      ladder_lane_output<V>(selected * factor),
      ladder_lane_output<V>(load<V>(taps.lowpass[0] + j) * factor),
      ladder_lane_output<V>(load<V>(taps.lowpass[1] + j) * factor),
      ladder_lane_output<V>(load<V>(taps.lowpass[2] + j) * factor),
      ladder_lane_output<V>(load<V>(taps.lowpass[3] + j) * factor),
      ladder_lane_output<V>(load<V>(taps.highpass[3] + j) * factor),
      ladder_lane_output<V>(load<V>(taps.bandpass2 + j) * factor),
      ladder_lane_output<V>(load<V>(taps.bandpass4 + j) * factor),
  };
  // The shift by `j` makes the row writer see this register's lanes as its lanes 0 onwards. It
  // writes eight slots through each pointer, the length that was checked when the lane was placed.
  ladder_node_rows_store<V>(group.outputs + j, o);
}

// The passes above over the first `count` lanes, whole registers first and
// the rest a lane at a time.
template <class V>
[[gnu::always_inline]] inline void ladder_node_settings_lanes(const LadderFilterGroup& group,
                                                              LadderNodeRows& rows,
                                                              std::size_t count) noexcept {
  std::size_t j = 0;
  // Only full registers go through the vector form; 6 lanes at width 4 are one register and two
  // single lanes. Rounding up, as the simpler filter's group does, would mean lanes that were not
  // placed, whose output pointers are not set.
  for (; j + lanes::kWidth<V> <= count; j += lanes::kWidth<V>) {
    ladder_node_settings<V>(group, rows, j);
  }
  for (; j < count; ++j) ladder_node_settings<float>(group, rows, j);
}

template <class V>
[[gnu::always_inline]] inline void ladder_node_outputs_lanes(const LadderFilterGroup& group,
                                                             const LadderNodeRows& rows,
                                                             const filter::LadderColumnTaps& taps,
                                                             std::size_t count) noexcept {
  // Lanes of different modes read different rows of taps, so the outputs are then made a lane at a
  // time. The solve before this is shared all the same, so mixing modes costs speed here and
  // nothing else.
  if (group.mixed_modes) {
    for (std::size_t j = 0; j < count; ++j) {
      ladder_node_outputs<float>(group, rows, taps,
                                 ladder_lane_state(group, j).mode == LadderMode::Highpass, j);
    }
    return;
  }
  const bool highpass = group.mode == LadderMode::Highpass;
  std::size_t j = 0;
  for (; j + lanes::kWidth<V> <= count; j += lanes::kWidth<V>) {
    ladder_node_outputs<V>(group, rows, taps, highpass, j);
  }
  for (; j < count; ++j) ladder_node_outputs<float>(group, rows, taps, highpass, j);
}

void ladder_node_settings_sse(const LadderFilterGroup& group, LadderNodeRows& rows,
                              std::size_t count) noexcept {
  ladder_node_settings_lanes<lanes::LanesX4>(group, rows, count);
}
[[gnu::target("avx2")]] void ladder_node_settings_avx2(const LadderFilterGroup& group,
                                                       LadderNodeRows& rows,
                                                       std::size_t count) noexcept {
  ladder_node_settings_lanes<lanes::LanesX8>(group, rows, count);
}
void ladder_node_outputs_sse(const LadderFilterGroup& group, const LadderNodeRows& rows,
                             const filter::LadderColumnTaps& taps, std::size_t count) noexcept {
  ladder_node_outputs_lanes<lanes::LanesX4>(group, rows, taps, count);
}
[[gnu::target("avx2")]] void ladder_node_outputs_avx2(const LadderFilterGroup& group,
                                                      const LadderNodeRows& rows,
                                                      const filter::LadderColumnTaps& taps,
                                                      std::size_t count) noexcept {
  ladder_node_outputs_lanes<lanes::LanesX8>(group, rows, taps, count);
}

// A marked lane's own look, as `ladder_filter_step` takes it: its caches
// through `pitch_ratio` and `decibel_factor`, and its ladder updated where
// its settings' bits moved.
void ladder_node_lane_look(LadderFilterGroup& group, const LadderNodeRows& rows, std::size_t j) {
  // The column values are wrapped in a temporary cache so that the single step's own function
  // decides whether to recompute. The refreshed pair is written back together afterwards.
  PitchRatioCache<float> pitch{group.pitch_offset[j], group.pitch_ratio[j]};
  const float cutoff = rows.cutoff_control[j] * pitch_ratio(pitch, rows.offset[j]);
  group.pitch_offset[j] = pitch.offset;
  group.pitch_ratio[j] = pitch.ratio;
  const filter::LadderSettings<float> settings{cutoff, rows.resonance[j], rows.drive[j],
                                               rows.saturation[j], rows.compensation[j]};
  const std::uint32_t bits[5] = {base::bits_of(settings.cutoff), base::bits_of(settings.resonance),
                                 base::bits_of(settings.drive), base::bits_of(settings.saturation),
                                 base::bits_of(settings.compensation)};
  // Until the first update after placing, the applied bits hold nothing meaningful, so `applied`
  // starts the test as false and the comparison cannot report a match by chance.
  bool same = group.applied[j];
  for (std::size_t i = 0; i < 5; ++i) same = same && bits[i] == group.applied_bits[i][j];
  if (!same) {
    // The ladder itself is updated first, and the group's columns then take their coefficients
    // from it. The bits are recorded last, so a match in a later step means that both are up to
    // date.
    filter::ladder_update_single(*group.core.filter[j], settings);
    filter::ladder_columns_coefficients(group.core, j);
    for (std::size_t i = 0; i < 5; ++i) group.applied_bits[i][j] = bits[i];
    group.applied[j] = true;
  }
  DecibelCache<float> gain{group.gain_decibels[j], group.gain_factor[j]};
  // The factor is taken from the return value, and the decibels are copied back after the call
  // because the call may have changed them.
  group.gain_factor[j] = decibel_factor(gain, rows.gain[j]);
  group.gain_decibels[j] = gain.decibels;
}

// The group a lane at a time, each lane's step in one pass: where no
// register takes several lanes, separate passes over the lanes cost more
// than they share.
void ladder_node_lanes_step_one(LadderFilterGroup& group, std::size_t count) {
  // This path makes the tests of the register version without the rows or the marks: caches, then
  // settings, then the input. All lanes finish that pass before the shared solve, which needs the
  // coefficients and inputs of the first `count` lanes in the columns.
  filter::LadderColumns& core = group.core;
  for (std::size_t j = 0; j < count; ++j) {
    const float* const controls = group.controls[j];
    const float* const inputs = group.inputs[j];
    PitchRatioCache<float> pitch{group.pitch_offset[j], group.pitch_ratio[j]};
    const float cutoff = cutoff_for(pitch, controls[0], controls[2], *group.note[j], inputs[1]);
    group.pitch_offset[j] = pitch.offset;
    group.pitch_ratio[j] = pitch.ratio;
    const filter::LadderSettings<float> settings{cutoff, controls[1] + inputs[2],
                                                 controls[3] + inputs[3], controls[4], controls[5]};
    const std::uint32_t bits[5] = {base::bits_of(settings.cutoff),
                                   base::bits_of(settings.resonance), base::bits_of(settings.drive),
                                   base::bits_of(settings.saturation),
                                   base::bits_of(settings.compensation)};
    // As in `ladder_node_lane_look`, a lane just placed counts as changed whatever its bits say.
    bool same = group.applied[j];
    for (std::size_t i = 0; i < 5; ++i) same = same && bits[i] == group.applied_bits[i][j];
    if (!same) {
      filter::ladder_update_single(*core.filter[j], settings);
      filter::ladder_columns_coefficients(core, j);
      for (std::size_t i = 0; i < 5; ++i) group.applied_bits[i][j] = bits[i];
      group.applied[j] = true;
    }
    core.input[j] = inputs[0];
  }
  filter::LadderColumnTaps taps;
  filter::ladder_process_single_columns(core, count, taps);
  const bool group_highpass = group.mode == LadderMode::Highpass;
  float factor[kLadderNodeLanes];
  float selected[kLadderNodeLanes];
  for (std::size_t j = 0; j < count; ++j) {
    const float* const controls = group.controls[j];
    // Unclamped, unlike the precise kernel: modulation may take it past 12 dB.
    DecibelCache<float> gain{group.gain_decibels[j], group.gain_factor[j]};
    factor[j] = decibel_factor(gain, controls[7]);
    group.gain_decibels[j] = gain.decibels;
    group.gain_factor[j] = gain.factor;
    // `ladder_slope_response` on the lane's row of taps.
    const float clamped = sanitize_setting(controls[6], 24.0f, 6.0f, 24.0f);
    const float p = clamped / 6.0f - 1.0f;
    // For the sanitised slope p lies in 0..=3, so the conversion to unsigned cannot meet a
    // negative number. The minimum keeps the index within the four taps.
    const unsigned i = std::min(static_cast<unsigned>(p), 3u);
    const bool highpass = group.mixed_modes
                              ? ladder_lane_state(group, j).mode == LadderMode::Highpass
                              : group_highpass;
    const float(&row)[4][kLadderNodeLanes] = highpass ? taps.highpass : taps.lowpass;
    selected[j] =
        row[i][j] + (row[std::min(i, 2u) + 1][j] - row[i][j]) * (p - static_cast<float>(i));
  }
  // Every lane's outputs, output by output, then each lane's row.
  float out[kLadderFilterOutputs][kLadderNodeLanes];
  for (std::size_t j = 0; j < count; ++j) {
    out[0][j] = ladder_lane_output<float>(selected[j] * factor[j]);
    out[1][j] = ladder_lane_output<float>(taps.lowpass[0][j] * factor[j]);
    out[2][j] = ladder_lane_output<float>(taps.lowpass[1][j] * factor[j]);
    out[3][j] = ladder_lane_output<float>(taps.lowpass[2][j] * factor[j]);
    out[4][j] = ladder_lane_output<float>(taps.lowpass[3][j] * factor[j]);
    out[5][j] = ladder_lane_output<float>(taps.highpass[3][j] * factor[j]);
    out[6][j] = ladder_lane_output<float>(taps.bandpass2[j] * factor[j]);
    out[7][j] = ladder_lane_output<float>(taps.bandpass4[j] * factor[j]);
  }
  // Slots go out lane by lane, already scaled and sanitised, so the caller can use them without
  // another pass.
  for (std::size_t j = 0; j < count; ++j) {
    float* const outputs = group.outputs[j];
    for (std::size_t o = 0; o < kLadderFilterOutputs; ++o) outputs[o] = out[o][j];
  }
}

}  // namespace

void ladder_filter_lanes_place(LadderFilterGroup& group, std::size_t index,
                               LadderFilterState& state, std::span<const float> controls,
                               std::span<const float> inputs, const float* note,
                               std::span<float> outputs) {
  base::check_index(index, filter::kLadderLaneCapacity);
  require(controls.size(), kLadderFilterControls, inputs.size(), kLadderFilterInputs,
          outputs.size(), kLadderFilterOutputs);
  // Lane 0 sets the group's mode and width, so it has to be placed first. A differing mode is
  // merely noted, because the ladder group can still solve its lanes together.
  if (index == 0) {
    group.mode = state.mode;
    group.mixed_modes = false;
    group.width = static_cast<unsigned char>(lanes::active_lane_width());
  } else {
    group.mixed_modes = group.mixed_modes || state.mode != group.mode;
  }
  group.controls[index] = controls.data();
  group.inputs[index] = inputs.data();
  group.note[index] = note;
  group.outputs[index] = outputs.data();
  group.pitch_offset[index] = state.pitch.offset;
  group.pitch_ratio[index] = state.pitch.ratio;
  group.gain_decibels[index] = state.output_gain.decibels;
  group.gain_factor[index] = state.output_gain.factor;
  // Clearing this forces one full look at the lane in its first step. The settings the ladder was
  // last given are not recorded in the node, so there is nothing to compare against yet.
  group.applied[index] = false;
  // The group keeps a reference to the node's own ladder, through which later updates and the
  // store reach it. The node state must therefore stay in place until the group has been stored.
  filter::ladder_columns_load(group.core, index, state.core);
}

void ladder_filter_lanes_step(LadderFilterGroup& group, std::size_t count) {
  const auto width = static_cast<lanes::LaneWidth>(group.width);
  if (width == lanes::LaneWidth::One) {
    ladder_node_lanes_step_one(group, count);
    return;
  }
  filter::LadderColumns& core = group.core;
  LadderNodeRows rows;
  // Controls and inputs are gathered from the lanes' separate spans into rows, so that the pass
  // after this can load them a register at a time. The signal goes straight into the solver's
  // column.
  for (std::size_t j = 0; j < count; ++j) {
    const float* const controls = group.controls[j];
    const float* const inputs = group.inputs[j];
    rows.note[j] = *group.note[j];
    rows.cutoff_control[j] = controls[0];
    rows.key_tracking[j] = controls[2];
    rows.cutoff_offset[j] = inputs[1];
    rows.resonance[j] = controls[1] + inputs[2];
    rows.drive[j] = controls[3] + inputs[3];
    rows.saturation[j] = controls[4];
    rows.compensation[j] = controls[5];
    rows.slope[j] = controls[6];
    rows.gain[j] = controls[7];
    core.input[j] = inputs[0];
  }
  if (width == lanes::LaneWidth::Eight) {
    ladder_node_settings_avx2(group, rows, count);
  } else {
    ladder_node_settings_sse(group, rows, count);
  }
  for (std::size_t j = 0; j < count; ++j) {
    // The two conditions are both needed: the marks come from comparing with stored bits, and for
    // a lane that has just been placed those bits are not yet filled in. Lanes passing both tests
    // skip the update entirely.
    if (rows.attention[j] != 0 || !group.applied[j]) ladder_node_lane_look(group, rows, j);
  }
  filter::LadderColumnTaps taps;
  // The solve must wait for the looks above, since those place new coefficients in the columns it
  // reads.
  filter::ladder_process_single_columns(core, count, taps);
  if (width == lanes::LaneWidth::Eight) {
    ladder_node_outputs_avx2(group, rows, taps, count);
  } else {
    ladder_node_outputs_sse(group, rows, taps, count);
  }
}

void ladder_filter_lanes_store(const LadderFilterGroup& group, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) {
    LadderFilterState& state = ladder_lane_state(group, j);
    // Both caches go back as whole pairs, so the node's next single step finds values that match
    // their keys. The ladder's running state follows from the columns.
    state.pitch = PitchRatioCache<float>{group.pitch_offset[j], group.pitch_ratio[j]};
    state.output_gain = DecibelCache<float>{group.gain_decibels[j], group.gain_factor[j]};
    filter::ladder_columns_store(group.core, j);
  }
}

void precise_ladder_filter_step(PreciseLadderFilterState& state, std::span<const double> controls,
                                std::span<const double> inputs, double note,
                                std::span<double> outputs) {
  require(controls.size(), kLadderFilterControls, inputs.size(), kLadderFilterInputs,
          outputs.size(), kLadderFilterOutputs);
  const double cutoff = cutoff_for(state.pitch, controls[0], controls[2], note, inputs[1]);
  filter::ladder_update_double(state.core, {cutoff, controls[1] + inputs[2],
                                            controls[3] + inputs[3], controls[4], controls[5]});
  const filter::LadderTaps<double> taps = filter::ladder_process_double(
      state.core, inputs[0], filter::ladder_taps_for(core_mode(state.mode)));
  // The gain is limited to -36..=12 dB before the cache sees it, with 0 dB for a value that is not
  // finite. The cache thus holds the limited gain, and moving a control beyond the limit does not
  // refill it.
  const double factor =
      decibel_factor(state.output_gain, sanitize_setting(controls[7], 0.0, -36.0, 12.0));
  const double selected = filter::ladder_response_precise(taps, core_mode(state.mode), controls[6]);
  write_ladder_outputs(taps, selected, factor, outputs);
}

// The output gain and pitch caches stay, because they follow from the controls and not from what
// the filter has heard.
void ladder_filter_reset(LadderFilterState& state) noexcept { clear_history(state.core); }

void precise_ladder_filter_reset(PreciseLadderFilterState& state) noexcept {
  clear_history(state.core);
}

// ---------------------------------------------------------------- filter_bank

namespace {

// The fourteen section levels occupy controls 8 to 21 and the twelve band centres follow from 22
// to 33. The level inputs start at 4, after the signal and three modulation inputs, and run to 17.
// Level and level input j belong to the same section.
constexpr std::size_t kBankLevelControls = 8;
constexpr std::size_t kBankCenterControls = 22;
constexpr std::size_t kBankLevelInputs = 4;

}  // namespace

FilterBankNodeState filter_bank_node_new(float sample_rate) noexcept {
  FilterBankNodeState state{filter::filter_bank_new(sample_rate), {}, {}};
  // The bank is kept twice: `bank` holds the settings and their design, while `packed` is the form
  // that processes the signal. Packing at once gives the first step a matching design even if its
  // settings turn out not to differ.
  state.packed = filter::filter_bank_pack(state.bank);
  return state;
}

namespace {

struct BankStoreAsIs {
  static float apply(float value) noexcept { return value; }
};

// The admitted dispatch's output rule, applied as each output is stored.
struct BankStoreSanitized {
  static float apply(float value) noexcept {
    // A value that is not finite gives 0 rather than a limit: an infinity becomes 0, while 2e6
    // becomes 1e6.
    if (!std::isfinite(value)) return 0.0f;
    return value < -1.0e6f ? -1.0e6f : value > 1.0e6f ? 1.0e6f : value;
  }
};

template <class Store>
void filter_bank_node_step_as(FilterBankNodeState& state, std::span<const float> controls,
                              std::span<const float> inputs, float note, std::span<float> outputs) {
  require(controls.size(), kFilterBankControls, inputs.size(), kFilterBankInputs, outputs.size(),
          kFilterBankOutputs);
  filter::FilterBankSettings settings;
  for (std::size_t band = 0; band < filter::kFilterBankBands; ++band) {
    settings.band_frequencies[band] = controls[kBankCenterControls + band];
  }
  // Key tracking is measured from note 60 and added to the tuning control and its input. Note 72
  // with tracking 0.5 adds 6. The group step forms this sum with the same grouping, because a
  // different order could round differently and look like a changed setting.
  settings.tuning = (note - 60.0f) * controls[7] + (controls[0] + inputs[1]);
  settings.band_q = controls[1] + inputs[2];
  settings.spacing = controls[2];
  settings.low_band_cutoff = controls[3];
  settings.high_band_cutoff = controls[4];
  // The packed form receives the new design only when the update reports a change, so steady
  // settings cost no repacking.
  if (filter::filter_bank_update(state.bank, settings)) {
    filter::filter_bank_pack_design(state.packed, state.bank);
  }
  const float factor = decibel_factor(state.output_gain, controls[5]);

  const float dry = inputs[0];
  const std::array<float, filter::kFilterBankSections> responses =
      filter::filter_bank_process_packed(state.packed, dry);
  std::array<float, filter::kFilterBankSections> weighted;
  for (std::size_t j = 0; j < filter::kFilterBankSections; ++j) {
    // Control and modulation are added before the limit of -4..=4, and a sum that is not finite
    // mutes the section. A negative level inverts the section's polarity, which matters for the
    // sum below.
    const float level = sanitize_setting(
        controls[kBankLevelControls + j] + inputs[kBankLevelInputs + j], 0.0f, -4.0f, 4.0f);
    weighted[j] = responses[j] * level;
    // The band output carries the factor, but `weighted` is kept without it, because the wet sum
    // applies the factor once at the end.
    outputs[1 + j] = Store::apply(weighted[j] * factor);
  }
  float wet = weighted[0];
  // The sum runs from section 0 upwards. Float addition depends on its order, so the group step
  // follows the same one to arrive at the same bits.
  for (std::size_t j = 1; j < filter::kFilterBankSections; ++j) wet += weighted[j];
  // A NaN mix counts as 0, fully dry.
  const float mix =
      base::min_ignoring_nan(base::max_ignoring_nan(controls[6] + inputs[3], 0.0f), 1.0f);
  // A mix of 0 leaves the dry signal and 1 leaves the wet sum, and the output gain scales both.
  // With wet 0.6, dry 0.2 and a mix of 0.5 the value before the gain is 0.4.
  outputs[0] = Store::apply(((wet - dry) * mix + dry) * factor);
}

}  // namespace

void filter_bank_node_step(FilterBankNodeState& state, std::span<const float> controls,
                           std::span<const float> inputs, float note, std::span<float> outputs) {
  filter_bank_node_step_as<BankStoreAsIs>(state, controls, inputs, note, outputs);
}

void filter_bank_node_step_sanitized(FilterBankNodeState& state, std::span<const float> controls,
                                     std::span<const float> inputs, float note,
                                     std::span<float> outputs) {
  filter_bank_node_step_as<BankStoreSanitized>(state, controls, inputs, note, outputs);
}

void filter_bank_lanes_place(FilterBankGroup& group, std::size_t index, FilterBankNodeState& state,
                             std::span<const float> controls, std::span<const float> inputs,
                             const float* note, std::span<float> outputs,
                             std::span<double> wide_outputs, bool fixed_settings) {
  base::check_index(index, kFilterBankGroupLanes);
  require(controls.size(), kFilterBankControls, inputs.size(), kFilterBankInputs, outputs.size(),
          kFilterBankOutputs);
  // The double outputs are optional. An empty span becomes a null pointer, which the step and the
  // store test before writing.
  if (!wide_outputs.empty()) require(wide_outputs.size(), kFilterBankOutputs);
  group.wide_outputs[index] = wide_outputs.empty() ? nullptr : wide_outputs.data();
  group.state[index] = &state;
  group.controls[index] = controls.data();
  group.inputs[index] = inputs.data();
  group.note[index] = note;
  group.outputs[index] = outputs.data();
  group.fixed_settings[index] = fixed_settings;
  // A lane starts unsettled, so its first step examines the settings in full. Deferring of the
  // band outputs is off as well and has to be requested after placing.
  group.settled[index] = false;
  group.settled_factor[index] = 0.0f;
  group.defer_bands[index] = false;
  group.bands_pending[index] = false;
  // The group works on its own copy of the packed bank, filter history included, so the node's
  // copy is out of date until `filter_bank_lanes_store`. New settings still go into the node's
  // `bank` directly.
  group.packed[index] = state.packed;
}

void filter_bank_lanes_store(const FilterBankGroup& group, std::size_t index) {
  base::check_index(index, kFilterBankGroupLanes);
  group.state[index]->packed = group.packed[index];
  if (!group.bands_pending[index]) return;
  // The band outputs of the lane's last step, with that step's operations.
  const float factor = group.band_factor[index];
  float* const outputs = group.outputs[index];
  double* const wide = group.wide_outputs[index];
  for (std::size_t j = 0; j < filter::kFilterBankSections; ++j) {
    // The step left the weighted responses and the factor behind, so the product and the
    // sanitising here give what it would have stored itself. Steps in between lose their band
    // outputs, while the mixed output in slot 0 was written at each of them.
    const float out = BankStoreSanitized::apply(group.band_products[index][j] * factor);
    outputs[1 + j] = out;
    if (wide != nullptr) wide[1 + j] = static_cast<double>(out);
  }
}

namespace {

// Whether the settings the step would build from `bands` (the twelve band
// frequencies) and the other five values equal `applied` as the settings'
// own comparison makes it (each value equal as a float: NaN never, -0 and +0
// always). The bands are compared where they lie, four a vector, so no
// freshly stored settings are read back.
[[gnu::always_inline]] inline bool bank_settings_unchanged(
    const float* bands, float tuning, float band_q, float spacing, float low, float high,
    const filter::FilterBankSettings& applied) noexcept {
  using Vector4 = float __attribute__((vector_size(16)));
  using Mask4 = std::int32_t __attribute__((vector_size(16)));
  Mask4 equal = Mask4{-1, -1, -1, -1};
  // Twelve bands make three comparisons, each combined into one running mask. The copies through
  // memcpy allow the controls to lie at any alignment.
  for (std::size_t at = 0; at < filter::kFilterBankBands; at += 4) {
    Vector4 x, y;
    __builtin_memcpy(&x, bands + at, sizeof x);
    __builtin_memcpy(&y, applied.band_frequencies.data() + at, sizeof y);
    equal &= x == y;
  }
  // Four of the other five in one more comparison, the vector built in
  // registers from the values the step holds.
  const Vector4 taken{tuning, band_q, spacing, low};
  const Vector4 held{applied.tuning, applied.band_q, applied.spacing, applied.low_band_cutoff};
  equal &= taken == held;
  std::uint64_t halves[2];
  __builtin_memcpy(halves, &equal, sizeof halves);
  // All four elements matched exactly when both 64-bit halves are all ones. The high cutoff is the
  // fifth scalar and has no place in the vector, so it is compared separately.
  return (halves[0] & halves[1]) == ~std::uint64_t{0} && high == applied.high_band_cutoff;
}

// Pairs each section width with its float vector, its mask and a double vector of the same number
// of elements, so 4 floats widen into 32 bytes and 8 floats into 64.
template <std::size_t W>
struct BankGroupTypes;
template <>
struct BankGroupTypes<4> {
  using Vector = filter::bank_lanes::Vector4;
  using Mask = filter::bank_lanes::Mask4;
  using Wide = double __attribute__((vector_size(32)));
};
template <>
struct BankGroupTypes<8> {
  using Vector = filter::bank_lanes::Vector8;
  using Mask = filter::bank_lanes::Mask8;
  using Wide = double __attribute__((vector_size(64)));
};
template <std::size_t W>
using BankGroupVector = typename BankGroupTypes<W>::Vector;
template <std::size_t W>
using BankGroupMask = typename BankGroupTypes<W>::Mask;

// W sections' levels, weighted responses and stored outputs (none where
// `outputs` is null), each section with the single step's operations: the
// level's `sanitize_setting(_, 0, -4, 4)`, the product, and the store's
// sanitising.
template <std::size_t W>
[[gnu::always_inline]] inline void bank_group_levels(const float* controls, const float* inputs,
                                                     BankGroupVector<W> response,
                                                     BankGroupVector<W> factor, float* weighted,
                                                     float* outputs, double* wide) noexcept {
  namespace lanes = filter::bank_lanes;
  using V = BankGroupVector<W>;
  using M = BankGroupMask<W>;
  const V sum = lanes::load<V>(controls) + lanes::load<V>(inputs);
  // Masking the bits turns a sum that is not finite into +0 before the clamp, which mutes the
  // section as the single step does.
  const V finite = reinterpret_cast<V>(reinterpret_cast<M>(sum) & lanes::finite<V, M>(sum));
  const V level = lanes::clamped<V>(finite, lanes::splat<V>(-4.0f), lanes::splat<V>(4.0f));
  const V product = response * level;
  // The product is stored before the test for null outputs because the wet sum needs it even when
  // the lane's band outputs are deferred.
  lanes::store<V>(weighted, product);
  if (outputs == nullptr) return;
  const V out = product * factor;
  // The store's `out < -1e6 ? -1e6 : out > 1e6 ? 1e6 : out` is the clamp's
  // choice for every value, a NaN included (then cleared as not finite).
  const V stored = lanes::sanitized<V, M>(out);
  lanes::store<V>(outputs, stored);
  if (wide != nullptr) {
    // Widening is exact: each value's bits are its scalar widening's.
    const typename BankGroupTypes<W>::Wide widened =
        __builtin_convertvector(stored, typename BankGroupTypes<W>::Wide);
    __builtin_memcpy(wide, &widened, sizeof widened);
  }
}

// The responses of sections `at` .. `at + W - 1` from the bank's registers.
template <std::size_t W, std::size_t At>
[[gnu::always_inline]] inline BankGroupVector<W> bank_group_responses(
    const BankGroupVector<W>* r) noexcept {
  // A section offset that is a multiple of the width is a register as it stands. The remaining
  // offset straddles two registers: at width 8 sections 6 to 13 take two elements from r[0] and
  // six from r[1], and at width 4 sections 10 to 13 take two each from r[2] and r[3].
  if constexpr (At % W == 0) {
    return r[At / W];
  } else {
    // The last chunk overlaps the one before, two sections back.
    static_assert(At % W == W - 2);
    if constexpr (W == 8) {
      return __builtin_shufflevector(r[0], r[1], 6, 7, 8, 9, 10, 11, 12, 13);
    } else {
      return __builtin_shufflevector(r[2], r[3], 2, 3, 4, 5);
    }
  }
}

// `bank_group_levels` for sections `At` .. `At + W - 1`.
template <std::size_t W, std::size_t At>
[[gnu::always_inline]] inline void bank_group_levels_at(const float* levels,
                                                        const float* level_inputs,
                                                        const BankGroupVector<W>* r,
                                                        BankGroupVector<W> scale, float* weighted,
                                                        float* outputs, double* wide) noexcept {
  // The two output pointers follow different conventions: `outputs` already points past the mixed
  // output in slot 0, while `wide` points at the start of its row, hence the extra 1.
  bank_group_levels<W>(levels + At, level_inputs + At, bank_group_responses<W, At>(r), scale,
                       weighted + At, outputs != nullptr ? outputs + At : nullptr,
                       wide != nullptr ? wide + 1 + At : nullptr);
}

// Lane `lane`'s packed bank: the group's copy, or the node's own.
inline filter::PackedFilterBank& bank_group_packed(FilterBankGroup& group,
                                                   std::size_t lane) noexcept {
  // The step is one template for two kinds of group, and these overloads hold their differences.
  // Here the running bank is the group's copy, which has to be stored back later.
  return group.packed[lane];
}
inline filter::PackedFilterBank& bank_group_packed(FilterBankLanes& group,
                                                   std::size_t lane) noexcept {
  // This kind of group steps the node's own bank in place, so it has no copy to return and needs
  // no store.
  return group.state[lane]->packed;
}

// Whether lane `lane` keeps its band outputs for its store, and the row
// its weighted responses go to.
inline bool bank_group_defers(const FilterBankGroup& group, std::size_t lane) noexcept {
  return group.defer_bands[lane];
}
inline bool bank_group_defers(const FilterBankLanes&, std::size_t) noexcept { return false; }
inline float* bank_group_row(FilterBankGroup& group, std::size_t lane, float* own) noexcept {
  // A deferring lane writes to the group's row, which outlives the step, instead of the step's
  // local array. The wet sum asks for the row again through this function and so reads the place
  // that was written.
  return group.defer_bands[lane] ? group.band_products[lane] : own;
}
inline float* bank_group_row(FilterBankLanes&, std::size_t, float* own) noexcept { return own; }
// After a step: a deferring lane's factor kept for its store.
inline void bank_group_keep(FilterBankGroup& group, std::size_t lane, float factor) noexcept {
  if (!group.defer_bands[lane]) return;
  // The factor is kept with the products because the gain control may have changed by the time the
  // lane is stored.
  group.band_factor[lane] = factor;
  group.bands_pending[lane] = true;
}
inline void bank_group_keep(FilterBankLanes&, std::size_t, float) noexcept {}

// `N` lanes' banks stepped in registers, side by side, and each lane's
// levels, weighted responses and outputs taken from them.
template <std::size_t W, std::size_t N, class Group>
[[gnu::always_inline]] inline void bank_group_banks(
    Group& group, const std::uint8_t* order, const float* dry, const float* factor,
    std::array<float, filter::kFilterBankLanes>* weighted) noexcept {
  namespace lanes = filter::bank_lanes;
  using V = BankGroupVector<W>;
  using M = BankGroupMask<W>;
  constexpr std::size_t kChunks = lanes::kChunks<V>;
  filter::PackedFilterBank* banks[N];
  V x[N];
  V r[N][kChunks];
  for (std::size_t n = 0; n < N; ++n) {
    banks[n] = &bank_group_packed(group, order[n]);
    // The bank's input is sanitised on its own copy. The dry part of the mix later uses the value
    // as it arrived, and the final store deals with one that is not finite.
    x[n] = lanes::splat<V>(filter::sanitize_signal(dry[n]));
  }
  // The N banks advance in one call, which leaves the responses of bank n in r[n] and its new
  // history in the packed bank.
  lanes::step_chunks_n<V, M, N>(banks, x, r);
  for (std::size_t n = 0; n < N; ++n) {
    const std::size_t lane = order[n];
    const float* const levels = group.controls[lane] + kBankLevelControls;
    const float* const level_inputs = group.inputs[lane] + kBankLevelInputs;
    // A lane whose band outputs wait for its store keeps its weighted
    // responses in the group's row and stores no band output.
    const bool deferred = bank_group_defers(group, lane);
    float* const outputs = deferred ? nullptr : group.outputs[lane] + 1;
    double* const wide = deferred ? nullptr : group.wide_outputs[lane];
    float* const row = bank_group_row(group, lane, weighted[n].data());
    const V scale = lanes::splat<V>(factor[n]);
    // No read passes the fourteenth level input: the last chunk overlaps
    // the one before, and the overlapped sections are the same values.
    if constexpr (W == 8) {
      // At width 8 the two calls cover sections 6 to 13 and 0 to 7, at width 4 the four calls
      // cover 10 to 13, 8 to 11, 4 to 7 and 0 to 3. A plain third or fourth chunk would run to
      // section 15, past the levels and into the band centres.
      bank_group_levels_at<W, 6>(levels, level_inputs, r[n], scale, row, outputs, wide);
      bank_group_levels_at<W, 0>(levels, level_inputs, r[n], scale, row, outputs, wide);
    } else {
      bank_group_levels_at<W, 10>(levels, level_inputs, r[n], scale, row, outputs, wide);
      bank_group_levels_at<W, 8>(levels, level_inputs, r[n], scale, row, outputs, wide);
      bank_group_levels_at<W, 4>(levels, level_inputs, r[n], scale, row, outputs, wide);
      bank_group_levels_at<W, 0>(levels, level_inputs, r[n], scale, row, outputs, wide);
    }
  }
}

// The group's step with the sections W a vector: each lane's settings,
// update, factor and dry value as the single step makes them, its bank
// stepped in registers and its levels taken from them, and each lane's wet
// sum in the single step's order.
template <std::size_t W, class Group>
[[gnu::always_inline]] inline void bank_group_step(Group& group, const std::uint8_t* order,
                                                   std::size_t count) {
  constexpr std::size_t kSections = filter::kFilterBankSections;
  // The chunk offsets and shuffles above are written out for fourteen sections in sixteen slots,
  // so a different count must fail here rather than read the wrong controls.
  static_assert(kSections == 14 && filter::kFilterBankLanes == 16);
  static_assert(W == 4 || W == 8);
  std::array<float, kFilterBankGroupLanes> dry;
  std::array<float, kFilterBankGroupLanes> factor;
  alignas(32) std::array<std::array<float, filter::kFilterBankLanes>, kFilterBankGroupLanes>
      weighted;
  count = std::min(count, kFilterBankGroupLanes);
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t lane = order[j];
    const float* const controls = group.controls[lane];
    const float* const inputs = group.inputs[lane];
    // A settled lane skips its note, tuning, band settings and gain. Its signal, levels and mix
    // are still read in every step, so those may go on changing.
    if (group.settled[lane]) {
      factor[j] = group.settled_factor[lane];
      dry[j] = inputs[0];
      continue;
    }
    FilterBankNodeState& state = *group.state[lane];
    const float tuning = (*group.note[lane] - 60.0f) * controls[7] + (controls[0] + inputs[1]);
    const float band_q = controls[1] + inputs[2];
    // The update returns at once on equal settings; that test, made here,
    // spares building them and the call.
    if (!bank_settings_unchanged(controls + kBankCenterControls, tuning, band_q, controls[2],
                                 controls[3], controls[4], state.bank.settings)) {
      filter::FilterBankSettings settings;
      for (std::size_t band = 0; band < filter::kFilterBankBands; ++band) {
        settings.band_frequencies[band] = controls[kBankCenterControls + band];
      }
      settings.tuning = tuning;
      settings.band_q = band_q;
      settings.spacing = controls[2];
      settings.low_band_cutoff = controls[3];
      settings.high_band_cutoff = controls[4];
      // The design is packed into whichever bank this group steps, its copy or the node's, so the
      // change is heard in this same sample.
      if (filter::filter_bank_update(state.bank, settings)) {
        filter::filter_bank_pack_design(bank_group_packed(group, lane), state.bank);
      }
    }
    // The cache's own test, inline: the call is made only to refill it.
    const float gain = controls[5];
    factor[j] = gain == state.output_gain.decibels ? state.output_gain.factor
                                                   : decibel_factor(state.output_gain, gain);
    dry[j] = inputs[0];
    // Settled where the next step, on the same values, would neither update
    // the settings nor refill the cache.
    if (group.fixed_settings[lane] && gain == state.output_gain.decibels &&
        bank_settings_unchanged(controls + kBankCenterControls, tuning, band_q, controls[2],
                                controls[3], controls[4], state.bank.settings)) {
      group.settled[lane] = true;
      group.settled_factor[lane] = factor[j];
    }
  }
  // The banks two a pass, their chains side by side; an odd last lane alone.
  for (std::size_t j = 0; j < count; j += 2) {
    if (j + 1 < count) {
      bank_group_banks<W, 2>(group, order + j, dry.data() + j, factor.data() + j, &weighted[j]);
    } else {
      bank_group_banks<W, 1>(group, order + j, dry.data() + j, factor.data() + j, &weighted[j]);
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t lane = order[j];
    const float* const controls = group.controls[lane];
    const float* const inputs = group.inputs[lane];
    // The wet sum in the single step's order; each lane's chain is short
    // enough that the next lanes' overlap it.
    const float* const row = bank_group_row(group, lane, weighted[j].data());
    // Reading the row after all banks have run is possible because each position has its own row
    // in `weighted` or, when deferring, in the group.
    float wet = row[0];
    for (std::size_t i = 1; i < kSections; ++i) wet += row[i];
    // This marks the band outputs as pending, so the store knows that this lane has products to
    // finish. It does nothing for lanes that do not defer.
    bank_group_keep(group, lane, factor[j]);
    const float mix =
        base::min_ignoring_nan(base::max_ignoring_nan(controls[6] + inputs[3], 0.0f), 1.0f);
    const float out = BankStoreSanitized::apply(((wet - dry[j]) * mix + dry[j]) * factor[j]);
    group.outputs[lane][0] = out;
    if (double* const wide = group.wide_outputs[lane]) wide[0] = static_cast<double>(out);
  }
}

template <class Group>
void bank_group_step_baseline(Group& group, const std::uint8_t* order, std::size_t count) {
  bank_group_step<4>(group, order, count);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Compiled for AVX whatever the rest of the build targets, so it may be reached only through the
// level test below. The sections then go eight to a vector.
template <class Group>
[[gnu::target("avx")]] void bank_group_step_avx(Group& group, const std::uint8_t* order,
                                                std::size_t count) {
  bank_group_step<8>(group, order, count);
}
#endif

template <class Group>
void bank_group_step_at_level(Group& group, const std::uint8_t* order, std::size_t count) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // The level is asked at run time for each call. On other platforms or compilers this branch does
  // not exist and the four-wide form is used.
  if (cpu::active_vector_level() >= cpu::VectorLevel::Avx) {
    bank_group_step_avx(group, order, count);
    return;
  }
#endif
  bank_group_step_baseline(group, order, count);
}

}  // namespace

// `order` names the lanes to step, which allows a subset. Its first `count` entries must be placed
// lanes without repeats, since two lanes of a pair advance together and must not share a bank. At
// most `kFilterBankGroupLanes` of them are taken.
void filter_bank_lanes_step(FilterBankGroup& group, const std::uint8_t* order, std::size_t count) {
  bank_group_step_at_level(group, order, count);
}

void filter_bank_lanes_place(FilterBankLanes& group, std::size_t index, FilterBankNodeState& state,
                             std::span<const float> controls, std::span<const float> inputs,
                             const float* note, std::span<float> outputs) {
  base::check_index(index, kFilterBankLanesCapacity);
  require(controls.size(), kFilterBankControls, inputs.size(), kFilterBankInputs, outputs.size(),
          kFilterBankOutputs);
  group.state[index] = &state;
  group.controls[index] = controls.data();
  group.inputs[index] = inputs.data();
  group.note[index] = note;
  group.outputs[index] = outputs.data();
  // This kind of group has no double outputs, and the null pointer makes the shared step skip
  // them. Settings count as changeable until `filter_bank_lanes_fix` says otherwise.
  group.wide_outputs[index] = nullptr;
  group.fixed_settings[index] = false;
  group.settled[index] = false;
  group.settled_factor[index] = 0.0f;
}

void filter_bank_lanes_fix(FilterBankLanes& group, std::size_t index) {
  base::check_index(index, kFilterBankLanesCapacity);
  // Has to follow the placing, which clears the flag. The caller promises that the note, the gain
  // and the values that make up the bank's settings stay as they are until the lane is placed
  // again; once the lane has settled, changes to them go unnoticed.
  group.fixed_settings[index] = true;
}

void filter_bank_lanes_step(FilterBankLanes& group, std::size_t count) {
  // Lane numbers are held in bytes, so the capacity may not exceed what a byte can count.
  static_assert(kFilterBankLanesCapacity <= 256);
  std::array<std::uint8_t, kFilterBankLanesCapacity> order;
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = static_cast<std::uint8_t>(j);
  count = std::min(count, kFilterBankLanesCapacity);
  // The shared step has room for one group's worth of lanes and drops what lies beyond, so longer
  // runs are handed over in pieces. The identity order, shifted by `first`, gives each piece its
  // own lane numbers.
  for (std::size_t first = 0; first < count; first += kFilterBankGroupLanes) {
    bank_group_step_at_level(group, order.data() + first,
                             std::min(kFilterBankGroupLanes, count - first));
  }
}

void filter_bank_node_reset(FilterBankNodeState& state) noexcept {
  // Both forms are reset, because the signal runs through `packed`, and clearing `bank` alone
  // would leave the old sound ringing. The output gain cache stays.
  filter::filter_bank_reset(state.bank);
  filter::filter_bank_reset_packed(state.packed);
}

}  // namespace veltrane::synth
