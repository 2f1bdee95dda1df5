/*
 * Renders one granular voice sample by sample: short windowed grains are launched from a prepared
 * sample and summed to a stereo pair. Each step refreshes the settings, handles gate and trigger
 * edges, may launch one grain, moves the scan, then reads, windows and advances the active grains.
 * Slots, window cache, random generator and counters all live in the state passed in, so a step
 * depends on the steps before it. Storage is sized beforehand and handed over when the state is
 * created, and a state can be copied onto another of the same shape.
 */
#include "core/synth/sources/grain_cloud.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"
#include "core/synth/sources/sample_player.hpp"
#include "core/synth/sources/sample_read.hpp"
#include "core/synth/sources/sample_region.hpp"

namespace veltrane::synth {
namespace {

// The finite test comes first because std::clamp would let a NaN through; an infinity also takes
// the fallback rather than the nearer limit.
float clamp_or_default(float value, float low, float high, float fallback) noexcept {
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, low, high);
}

// A xorshift generator at zero stays at zero, so equal seed and instance (5 ^ 5 = 0) start it from
// 1 instead.
std::uint32_t reseed(std::uint32_t seed, std::uint32_t instance) noexcept {
  const std::uint32_t x = seed ^ instance;
  return x == 0 ? 1 : x;
}

// fmod keeps the sign of its argument, so a negative remainder is moved up by one: -0.25 becomes
// 0.75 and 1.25 becomes 0.25.
double wrap_unit(double x) noexcept {
  double r = std::fmod(x, 1.0);
  if (r < 0.0) r += 1.0;
  return r;
}

std::uint64_t saturating_increment(std::uint64_t x) noexcept { return x == UINT64_MAX ? x : x + 1; }

// Compares against the room left before adding, because the sum itself would wrap around.
std::uint64_t saturating_add(std::uint64_t x, std::uint64_t y) noexcept {
  return x > UINT64_MAX - y ? UINT64_MAX : x + y;
}

// One unsigned draw in [0, 1).
double draw(std::uint32_t& generator) noexcept {
  // Advances the caller's generator. Dividing a 32-bit value by 2^32 is exact in binary64, and the
  // largest, 4294967295, still gives less than 1.
  generator = grain_xorshift(generator);
  return static_cast<double>(generator) / 4294967296.0;
}

double signed_draw(std::uint32_t& generator) noexcept { return 2.0 * draw(generator) - 1.0; }

// Compensated summation: the rounding error of each addition is kept and taken off the next value,
// so many tiny increments do not drift. It relies on the written order of operations; algebraic
// simplification would reduce the compensation to zero.
void kahan_add(double& sum, double& compensation, double value) noexcept {
  const double y = value - compensation;
  const double t = sum + y;
  compensation = (t - sum) - y;
  sum = t;
}

// Draws a grain and places it in the first free slot; returns the launch
// factor (the next birth threshold) and whether the birth was refused.
struct Birth {
  double launch_factor = 1.0;
  bool refused = false;
};

// Makes seven draws in a fixed order, whatever the spreads are. Adding, dropping or reordering one
// changes every later grain of a given seed.
Birth grain_birth(GrainCloudState& state) {
  const GrainSettings& s = state.settings;
  std::uint32_t generator = state.generator;
  Birth birth;
  // At full spread the factor runs from 0.25 to just under 1.75, so it stays positive and the next
  // threshold can be reached.
  birth.launch_factor = 1.0 + signed_draw(generator) * 0.75 * s.launch_spread;
  const double duration = std::clamp(
      static_cast<double>(s.duration) * (1.0 + signed_draw(generator) * 0.75 * s.duration_spread),
      1.0, 2000.0);
  const double start =
      std::clamp(state.scan_position + signed_draw(generator) * s.position_spread, 0.0, 1.0);
  // The spread is in cents: 1200 gives ratios from 0.5 to just under 2.
  const double pitch = math::exp2(signed_draw(generator) * s.pitch_spread / 1200.0);
  // Draws stay below 1, so probability 1 reverses every grain and probability 0 none.
  const bool reverse = draw(generator) < s.reverse_probability;
  const double pan = std::clamp(s.pan + signed_draw(generator) * s.pan_spread, -1.0, 1.0);
  const double gain = math::pow(10.0, signed_draw(generator) * s.gain_spread / 20.0);
  // Stored before the slot search, so a refused birth consumes the same draws as a placed one and
  // the random sequence does not depend on free slots.
  state.generator = generator;

  auto free = std::find_if(state.slots.begin(), state.slots.end(),
                           [](const GrainSlot& slot) { return !slot.active; });
  if (free == state.slots.end()) {
    state.counters.refused = saturating_increment(state.counters.refused);
    birth.refused = true;
    return birth;
  }
  GrainSlot& slot = *free;
  const SampleRegion region =
      checked_sample_region(s.region_start, s.region_end, state.sample->source->left.size());
  const double t = static_cast<double>(region.first);
  const double u = static_cast<double>(region.end);
  slot.boundary = s.boundary;
  slot.first = t;
  // `bound` changes meaning with the mode. For frames 100 up to but excluding 200, Wrap stores the
  // length 100, Reflect the largest offset 99 with a period of 198, and the default mode the
  // absolute last frame 199.
  switch (s.boundary) {
    case static_cast<std::uint8_t>(GrainBoundary::Wrap):
      slot.bound = u - t;
      slot.period = 0.0;
      break;
    case static_cast<std::uint8_t>(GrainBoundary::Reflect):
      slot.bound = u - t - 1.0;
      slot.period = 2.0 * slot.bound;
      break;
    default:
      slot.bound = u - 1.0;
      slot.period = 0.0;
      break;
  }
  // Scales over the last offset, not the length, so a start of 1 lands on the last frame: 100 + 1
  // * 99 = 199. A start that is not finite falls back to the first frame.
  slot.position = std::isfinite(start) ? t + start * (u - t - 1.0) : t;
  slot.phase = slot.position - t;
  // Milliseconds to output samples, rounded up: 1 ms at 44100 Hz is 44.1, so 45. The next line
  // keeps at least two samples.
  const double length = std::ceil(duration * state.sample_rate / 1000.0);
  const std::uint64_t n = std::max<std::uint64_t>(static_cast<std::uint64_t>(length), 2);
  // The last argument is the expected number of samples to the next birth: 48000 * 1 / 40 = 1200.
  // A triggered birth can arrive with density 0, where this quotient is not finite.
  slot.window = grain_window_lookup(state.cache, s.window_width, s.window_peak, s.window_shape, n,
                                    state.sample_rate * birth.launch_factor / s.density);
  slot.age = 0;
  slot.rate = reverse ? -pitch : pitch;
  slot.gain = gain;
  // The squares of the two gains add up to 2 at any pan: both are 1 at the centre, and a hard left
  // gives sqrt(2) and 0.
  slot.left_gain = std::sqrt(1.0 - pan);
  slot.right_gain = std::sqrt(1.0 + pan);
  slot.active = true;
  state.counters.births = saturating_increment(state.counters.births);
  ++state.counters.active;
  return birth;
}

// Moves a grain by `d` source frames, negative when it plays backwards, and keeps it inside its
// region by the rule stored at birth.
void advance_grain(GrainSlot& slot, double d) noexcept {
  switch (slot.boundary) {
    case static_cast<std::uint8_t>(GrainBoundary::Wrap):
      slot.position = slot.first + positive_remainder(slot.position + d - slot.first, slot.bound);
      break;
    case static_cast<std::uint8_t>(GrainBoundary::Reflect):
      // A one-frame region has a period of 0, which the remainder below could not divide by.
      if (slot.bound == 0.0) {
        slot.position = slot.first;
        break;
      }
      slot.phase += d;
      if (slot.phase < 0.0 || slot.phase >= slot.period)
        slot.phase = positive_remainder(slot.phase, slot.period);
      // The phase runs over the whole there-and-back period, since position alone cannot tell the
      // direction. With first 100 and bound 99, phase 98 moved by 3 is 101, which folds to 100 +
      // 198 - 101 = 197.
      slot.position = slot.phase <= slot.bound ? slot.first + slot.phase
                                               : slot.first + slot.period - slot.phase;
      break;
    default:
      // The grain holds at the edge frame it reaches and goes on sounding until its window ends.
      slot.position = std::min(std::max(slot.position + d, slot.first), slot.bound);
      break;
  }
}

// Window, contribution, advance and age of one grain whose read is done.
void finish_grain(GrainCloudState& state, GrainSlot& slot, dsp::SincPair read, double d,
                  std::uint64_t active, double& left, double& right) noexcept {
  // Uses the age before it is incremented, so the first sample reads the window at age 0. `active`
  // is the count from the start of the pass, the same for every grain even as others end.
  const double w = grain_window_read(state.cache, slot.window, slot.age, active) * slot.gain;
  left += static_cast<double>(read.left) * w * slot.left_gain;
  right += static_cast<double>(read.right) * w * slot.right_gain;
  advance_grain(slot, d);
  ++slot.age;
  if (slot.age >= slot.window.length) {
    slot.active = false;
    --state.counters.active;
    state.counters.finished = saturating_increment(state.counters.finished);
  }
}

template <std::size_t kLanes>
bool all_active(const std::vector<GrainSlot>& slots, std::size_t i) noexcept {
  // Must precede the slot tests, which would otherwise index past the end.
  if (i + kLanes > slots.size()) return false;
  for (std::size_t k = 0; k < kLanes; ++k)
    if (!slots[i + k].active) return false;
  return true;
}

template <std::size_t kLanes>
void render_block(GrainCloudState& state, std::size_t i, double common_speed, std::uint64_t active,
                  double& left, double& right) {
  std::array<SampleLaneRead, kLanes> lanes;
  for (std::size_t k = 0; k < kLanes; ++k) {
    const GrainSlot& slot = state.slots[i + k];
    lanes[k] = {slot.position, slot.rate * common_speed};
  }
  const std::array<dsp::SincPair, kLanes> reads = read_sample_lanes(*state.sample, lanes);
  // Grains finish in slot order, so contributions are added in the same order as when the slots
  // are stepped singly. `lanes[k].rate` already holds the signed step for the advance.
  for (std::size_t k = 0; k < kLanes; ++k)
    finish_grain(state, state.slots[i + k], reads[k], lanes[k].rate, active, left, right);
}

}  // namespace

GrainSettings sanitize_granular_settings(const GrainSettings& raw) noexcept {
  // Starts from a full copy, so settings without a clamp below, such as the seed, boundary and
  // freeze, pass through unchanged.
  GrainSettings s = raw;
  s.region_start = clamp_or_default(raw.region_start, 0.0f, 1.0f, 0.0f);
  s.region_end = clamp_or_default(raw.region_end, 0.0f, 1.0f, 1.0f);
  s.scan_position = clamp_or_default(raw.scan_position, 0.0f, 1.0f, 0.5f);
  s.scan_rate = clamp_or_default(raw.scan_rate, -4.0f, 4.0f, 0.0f);
  s.density = clamp_or_default(raw.density, 0.0f, 1000.0f, 40.0f);
  s.launch_spread = clamp_or_default(raw.launch_spread, 0.0f, 1.0f, 0.0f);
  s.duration = clamp_or_default(raw.duration, 1.0f, 2000.0f, 100.0f);
  s.duration_spread = clamp_or_default(raw.duration_spread, 0.0f, 1.0f, 0.0f);
  s.position_spread = clamp_or_default(raw.position_spread, 0.0f, 1.0f, 0.0f);
  s.pitch_spread = clamp_or_default(raw.pitch_spread, 0.0f, 2400.0f, 0.0f);
  s.reverse_probability = clamp_or_default(raw.reverse_probability, 0.0f, 1.0f, 0.0f);
  s.pan = clamp_or_default(raw.pan, -1.0f, 1.0f, 0.0f);
  s.pan_spread = clamp_or_default(raw.pan_spread, 0.0f, 1.0f, 0.0f);
  s.gain_spread = clamp_or_default(raw.gain_spread, 0.0f, 24.0f, 0.0f);
  s.window_width = clamp_or_default(raw.window_width, 0.05f, 1.0f, 0.5f);
  s.window_peak = clamp_or_default(raw.window_peak, 0.05f, 0.95f, 0.5f);
  return s;
}

GrainCloudStorage new_grain_cloud_storage(const GrainStorageLayout& layout,
                                          std::shared_ptr<const PreparedGrainWindow> prepared) {
  GrainCloudStorage storage;
  storage.slots.resize(layout.grain_slots);
  storage.cache = grain_window_cache_new(layout, std::move(prepared));
  return storage;
}

GrainCloudState grain_cloud_new(std::shared_ptr<const PreparedSample> sample, double output_rate,
                                GrainCloudStorage storage, std::uint64_t grain_slots,
                                std::uint32_t instance_seed) {
  const auto layout = grain_storage_layout(grain_slots);
  // The storage must have been built for this same slot count; a mismatch is an internal error,
  // caught before anything is moved.
  base::ensure(layout && storage.slots.size() == layout->grain_slots &&
                   storage.cache.descriptors.size() == layout->descriptors &&
                   storage.cache.slots.size() == layout->value_slots &&
                   storage.cache.mask == layout->mask,
               "consumed grain storage layout");
  GrainCloudState state;
  state.cache = std::move(storage.cache);
  state.slots = std::move(storage.slots);
  state.settings = sanitize_granular_settings(state.raw);
  state.sample_rate = sanitize_output_rate(output_rate);
  // Source frames per output sample at speed 1: 44100 / 48000 = 0.91875. Read before `sample` is
  // moved into the state below.
  state.rate_scale = static_cast<double>(sample->source->sample_rate) / state.sample_rate;
  state.sample = std::move(sample);
  state.instance_seed = instance_seed;
  state.generator = instance_seed == 0 ? 1 : instance_seed;
  return state;
}

dsp::SincPair render_grains(GrainCloudState& state, double common_speed, bool lanes) {
  const std::uint64_t active = state.counters.active;
  double left = 0.0, right = 0.0;
  const std::size_t count = state.slots.size();
  std::size_t i = 0;
  while (i < count) {
    // Groups may start at any index: with slot 0 free and 1 to 8 active, slot 0 is skipped alone
    // and the next eight are read together.
    if (lanes && all_active<8>(state.slots, i)) {
      render_block<8>(state, i, common_speed, active, left, right);
      i += 8;
    } else if (lanes && all_active<4>(state.slots, i)) {
      render_block<4>(state, i, common_speed, active, left, right);
      i += 4;
    } else {
      GrainSlot& slot = state.slots[i++];
      if (!slot.active) continue;
      const double d = slot.rate * common_speed;
      finish_grain(state, slot, read_sample_at_rate(*state.sample, slot.position, d), d, active,
                   left, right);
    }
  }
  return {static_cast<float>(left), static_cast<float>(right)};
}

GrainCloudOutput grain_cloud_step(GrainCloudState& state, const GrainSettings& raw, double speed,
                                  bool gate, bool trigger) {
  if (!(raw == state.raw)) {
    state.raw = raw;
    state.settings = sanitize_granular_settings(raw);
  }
  const GrainSettings& s = state.settings;
  // A new seed restarts the random sequence at once but leaves sounding grains alone.
  if (s.seed != state.applied_seed) {
    state.applied_seed = s.seed;
    state.generator = reseed(s.seed, state.instance_seed);
  }
  // `rearm` counts as a note start even if the gate was already high or is low, and is used up by
  // this step.
  const bool rise = state.rearm || (gate && !state.previous_gate);
  const bool previous_trigger = state.previous_trigger;
  state.rearm = false;
  state.previous_gate = gate;
  state.previous_trigger = trigger;

  const bool restart = rise && s.restart_on_note;
  // Clears everything that shapes the note, generator included, so with unchanged settings each
  // restarted note repeats the same draws.
  if (restart) {
    state.counters.cut_by_restarts =
        saturating_add(state.counters.cut_by_restarts, state.counters.active);
    for (GrainSlot& slot : state.slots) slot.active = false;
    state.counters.active = 0;
    state.scan_phase = 0.0;
    state.generator = reseed(state.applied_seed, state.instance_seed);
    state.accumulator = 0.0;
    state.compensation = 0.0;
    state.threshold = 1.0;
    state.scan_position = s.scan_position;
    // Freeze holds the position only once one has been set, so a cloud frozen from its first step
    // still takes its scan setting.
    state.scan_set = true;
  } else if (!(s.freeze && state.scan_set)) {
    // With no scan movement the setting is used unwrapped; otherwise a position of 1 would wrap to
    // 0 and jump to the region's start.
    state.scan_position =
        state.scan_phase == 0.0 ? s.scan_position : wrap_unit(s.scan_position + state.scan_phase);
    state.scan_set = true;
  }

  GrainCloudOutput out;
  const bool trigger_rose = trigger && !previous_trigger;
  // A trigger edge launches a grain even with the gate low or density 0, while a note start needs
  // a positive density. Either restarts the interval count, so the next timed birth waits a full
  // threshold.
  if (trigger_rose || (rise && s.density > 0.0f)) {
    const Birth birth = grain_birth(state);
    state.accumulator = 0.0;
    state.compensation = 0.0;
    state.threshold = birth.launch_factor;
    out.overflow = birth.refused;
  } else if (gate) {
    // Density 40 at 48000 Hz adds 1/1200 per sample, so a threshold of 1 is reached after about
    // 1200 samples.
    kahan_add(state.accumulator, state.compensation, s.density / state.sample_rate);
    if (state.accumulator >= state.threshold) {
      // Subtracts the threshold instead of clearing the sum, so the overshoot carries over and the
      // mean rate holds. This must use the old threshold, before the new birth replaces it.
      kahan_add(state.accumulator, state.compensation, -state.threshold);
      const Birth birth = grain_birth(state);
      state.threshold = birth.launch_factor;
      out.overflow = birth.refused;
    }
  }

  // Advances after any birth, so a grain launched in this step starts from the position reported
  // for it.
  if (!s.freeze) state.scan_phase = wrap_unit(state.scan_phase + s.scan_rate / state.sample_rate);

  // A speed that is not finite becomes 0: grains stand still in the source while their windows run
  // on to the end.
  const double common =
      std::isfinite(speed) ? std::clamp(speed, -1e6, 1e6) * state.rate_scale : 0.0;
  const dsp::SincPair sum = render_grains(state, common);
  // Read after rendering, so grains that ended on this sample are no longer counted.
  out.active = state.counters.active;
  out.scan_position = state.scan_position;
  out.left = sum.left;
  out.right = sum.right;
  return out;
}

void copy_grain_cloud_state(GrainCloudState& destination, const GrainCloudState& source) {
  base::ensure(destination.slots.size() == source.slots.size() &&
                   destination.cache.descriptors.size() == source.cache.descriptors.size() &&
                   destination.cache.slots.size() == source.cache.slots.size(),
               "grain clouds of one shape");
  // The cache is copied along with the slots because each slot's window is read through its own
  // state's cache.
  copy_grain_window_cache(destination.cache, source.cache);
  std::copy(source.slots.begin(), source.slots.end(), destination.slots.begin());
  destination.raw = source.raw;
  destination.settings = source.settings;
  destination.sample = source.sample;
  destination.sample_rate = source.sample_rate;
  destination.rate_scale = source.rate_scale;
  destination.accumulator = source.accumulator;
  destination.compensation = source.compensation;
  destination.threshold = source.threshold;
  destination.scan_phase = source.scan_phase;
  destination.scan_position = source.scan_position;
  destination.scan_set = source.scan_set;
  destination.counters = source.counters;
  destination.instance_seed = source.instance_seed;
  destination.applied_seed = source.applied_seed;
  destination.generator = source.generator;
  destination.rearm = source.rearm;
  destination.previous_gate = source.previous_gate;
  destination.previous_trigger = source.previous_trigger;
}

bool grain_window_memo_is_exact(double output_rate, std::uint64_t grain_slots,
                                const GrainSettings& raw) {
  const GrainSettings s = sanitize_granular_settings(raw);
  // Random launch or duration spread, or no steady density, rules out the fixed birth interval the
  // size test below relies on.
  if (s.launch_spread != 0.0f || s.duration_spread != 0.0f || !(s.density > 0.0f)) return false;
  const auto layout = grain_storage_layout(grain_slots);
  base::ensure(layout.has_value(), "compiled grain capacity is valid");
  const double rate = sanitize_output_rate(output_rate);
  // Compares the table size with the samples that a full set of slots spans at the steady birth
  // interval: 8 slots at 48000 Hz and density 40 need 48000 * 8 / 40 = 9600 entries.
  return static_cast<double>(layout->mask + 1) >=
         rate * static_cast<double>(grain_slots) / static_cast<double>(s.density);
}

}  // namespace veltrane::synth
