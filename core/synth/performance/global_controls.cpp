/*
 * Turns a patch's voice, play mode and tuning settings into one GlobalControlState, reads and
 * edits it as a row of numeric controls, and writes it back. Edits are made on a copy that
 * replaces the state once global_controls_are_valid accepts it whole, so a refused edit leaves the
 * state as it was. Options that the current mode or glide law doesn't use stay in the state's
 * memory, whose flag bits tell which parts are present. Readings fall back from the active setting
 * to the remembered one and then to a default; writes go to the active setting or, without one, to
 * the memory.
 */
#include "core/synth/performance/global_controls.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_control_names.hpp"
#include "core/synth/performance/tuning_controls.hpp"

namespace veltrane::synth {
namespace {

using Id = GlobalControlId;
using Memory = GlobalControlState::Memory;

// The schema that introduced control memory.
constexpr std::uint32_t kControlMemorySchema = 34;

constexpr ControlOption kPlayModeOptions[] = {{"Polyphonic", 0}, {"Monophonic", 1}};
// The numbers are NotePriority's enumerator values. apply_control casts them to the enumeration
// and global_control_value casts them back, so 2 has to stay LowestKey.
constexpr ControlOption kPriorityOptions[] = {
    {"Last played", 0}, {"Highest key", 1}, {"Lowest key", 2}};
constexpr ControlOption kOffOnOptions[] = {{"Off", 0}, {"On", 1}};
constexpr ControlOption kLegatoVelocityOptions[] = {{"Keep first note", 0},
                                                    {"Follow each note", 1}};
constexpr ControlOption kGlideApplicationOptions[] = {{"Every note", 0},
                                                      {"Overlapping notes only", 1}};
// The numbers are the positions of the alternatives in Glide::law, which global_control_value
// returns as the control's value.
constexpr ControlOption kGlideLawOptions[] = {
    {"Off", 0}, {"Linear rate", 1}, {"Exponential time constant", 2}};

// A control without options. Unless binary64 is set, its value is stored as a float, and the
// accept checks narrow it before the second range test.
constexpr ControlDescriptor continuous(std::string_view label, std::string_view unit,
                                       double minimum, double maximum, double default_value, Id id,
                                       ControlScale scale, bool binary64 = false) {
  return {label, unit, {}, minimum, maximum, default_value, id, scale, binary64};
}

// The range runs from 0 to the last option's value, so the options must be listed in ascending
// order from 0 without gaps; any whole number in between is accepted.
constexpr ControlDescriptor choice(std::string_view label, std::span<const ControlOption> options,
                                   double default_value, Id id) {
  return {label, {}, options, 0.0, options.back().value, default_value, id, ControlScale::Choice,
          false};
}

constexpr auto kLinearScale = ControlScale::Linear;
constexpr auto kLogScale = ControlScale::Logarithmic;

// Entries stand in id order, because control_descriptor indexes the table by id. Decimal limits
// and defaults of float controls are written as widened floats: the float 0.01f is about
// 0.0099999998, so against a plain double minimum of 0.01 the stored minimum itself would be
// refused. Logarithmic entries need a minimum above zero, since control_value_from_position
// divides by it.
constexpr std::array<ControlDescriptor, kGlobalControlCount> kDescriptors = {
    continuous("Attack", "ms", 0.5, 20000, 5, Id::Attack, kLogScale),
    continuous("Decay", "ms", 1, 20000, 150, Id::Decay, kLogScale),
    continuous("Sustain", "linear", 0, 1, static_cast<double>(0.7f), Id::Sustain, kLinearScale),
    continuous("Release", "ms", 2, 30000, 250, Id::Release, kLogScale),
    continuous("Voice gain", "linear", 0, 4, 0.5, Id::Gain, kLinearScale),
    continuous("Velocity amount", "linear", 0, 1, 1, Id::VelocityAmount, kLinearScale),
    choice("Play mode", kPlayModeOptions, 0, Id::PlayMode),
    choice("Note priority", kPriorityOptions, 0, Id::Priority),
    choice("Legato", kOffOnOptions, 1, Id::Legato),
    choice("Legato velocity", kLegatoVelocityOptions, 0, Id::LegatoVelocity),
    choice("Glide application", kGlideApplicationOptions, 1, Id::GlideApplication),
    choice("Glide law", kGlideLawOptions, 0, Id::GlideMode),
    continuous("Linear glide rise", "st/s", 0, 1000000000, 24, Id::LinearGlideRise, kLinearScale),
    continuous("Linear glide fall", "st/s", 0, 1000000000, 36, Id::LinearGlideFall, kLinearScale),
    continuous("Exponential glide rise", "ms", static_cast<double>(0.01f), 60000, 80,
               Id::ExponentialGlideRise, kLogScale),
    continuous("Exponential glide fall", "ms", static_cast<double>(0.01f), 60000, 120,
               Id::ExponentialGlideFall, kLogScale),
    continuous("Master transpose", "st", -96, 96, 0, Id::Transpose, kLinearScale),
    continuous("Master fine tune", "cent", -1200, 1200, 0, Id::Fine, kLinearScale),
    choice("Override reference", kOffOnOptions, 0, Id::ReferenceEnabled),
    continuous("Reference frequency", "Hz", 0.000001, 1000000, 440, Id::ReferenceHz, kLogScale,
               true),
};

constexpr const auto& kNames = kGlobalControlNames;

std::size_t index_of(Id id) { return static_cast<std::size_t>(id); }

// Compares representations, not numbers: 0.0 and -0.0 differ, and a NaN equals an identical NaN,
// the opposite of what == gives.
bool same_bits(double a, double b) { return base::bits_of(a) == base::bits_of(b); }
bool same_bits(float a, float b) { return base::bits_of(a) == base::bits_of(b); }

// ---- memory ----

bool has(const Memory& memory, std::uint8_t part) {
  // A part counts only when the memory as a whole exists too, so a stray part bit alone means
  // nothing.
  return (memory.flags & kMemoryExists) != 0 && (memory.flags & part) != 0;
}

void mark(Memory& memory, std::uint8_t part) {
  // Sets the existence bit along with the part, which keeps has() true for whatever was just
  // stored. Callers write the value themselves.
  memory.flags = static_cast<std::uint8_t>(memory.flags | kMemoryExists | part);
}

// Keeps the rates of a glide that is being given up in the pair of its law.
void remember_glide(Memory& memory, const Glide& glide) {
  // Off has no rates, so giving it up leaves both pairs untouched.
  if (const auto* linear = std::get_if<Glide::Linear>(&glide.law)) {
    memory.linear = {linear->rise_semitones_per_second, linear->fall_semitones_per_second};
    mark(memory, kMemoryLinear);
  } else if (const auto* exponential = std::get_if<Glide::Exponential>(&glide.law)) {
    memory.exponential = {exponential->rise_ms, exponential->fall_ms};
    mark(memory, kMemoryExponential);
  }
}

// ---- effective values ----

const MonoConfig* active_mono(const GlobalControlState& state) {
  // Null while polyphonic. The pointer refers into the state and lasts only as long as its play
  // mode is not replaced.
  const auto* mono = std::get_if<PlayMode::Monophonic>(&state.play_mode.mode);
  return mono != nullptr ? &mono->config : nullptr;
}

// Returns a copy, so callers can modify it and hand it to store_mono. While monophonic the
// remembered options are ignored, even if present.
MonoConfig effective_mono(const GlobalControlState& state) {
  if (const MonoConfig* mono = active_mono(state)) return *mono;
  if (has(state.memory, kMemoryMono)) return state.memory.mono;
  return default_mono_config();
}

Glide effective_glide(const GlobalControlState& state) { return effective_mono(state).glide; }

// The glide looked at may itself be a remembered one, since effective_glide also works while
// polyphonic. The last resort, 24 and 36, repeats the defaults in the descriptor table and in
// apply_control; the three places have to agree.
LinearGlideControls effective_linear_glide(const GlobalControlState& state) {
  const Glide glide = effective_glide(state);
  if (const auto* linear = std::get_if<Glide::Linear>(&glide.law)) {
    return {linear->rise_semitones_per_second, linear->fall_semitones_per_second};
  }
  if (has(state.memory, kMemoryLinear)) return state.memory.linear;
  return {24.0f, 36.0f};
}

// Same order of fallbacks as for the linear pair, with 80 and 120 ms as the last resort.
ExponentialGlideControls effective_exponential_glide(const GlobalControlState& state) {
  const Glide glide = effective_glide(state);
  if (const auto* exponential = std::get_if<Glide::Exponential>(&glide.law)) {
    return {exponential->rise_ms, exponential->fall_ms};
  }
  if (has(state.memory, kMemoryExponential)) return state.memory.exponential;
  return {80.0f, 120.0f};
}

// Puts a modified effective configuration back where it came from: the play
// mode while monophonic, the remembered options otherwise.
void store_mono(GlobalControlState& state, const MonoConfig& config) {
  if (auto* mono = std::get_if<PlayMode::Monophonic>(&state.play_mode.mode)) {
    mono->config = config;
    return;
  }
  // While polyphonic, this write also turns defaults into remembered options: after one edit of
  // the priority, the whole configuration is marked as present.
  state.memory.mono = config;
  mark(state.memory, kMemoryMono);
}

// Whether the control's value can be compared with a new one: an inactive
// control shows a remembered or default value instead.
bool is_live(const GlobalControlState& state, Id id) {
  // Matters for an edit that repeats the value shown. In polyphonic mode without memory the
  // priority reads 0, yet setting 0 must still be recorded, so accept_global_control_update may
  // not skip it as unchanged.
  switch (id) {
    case Id::Priority:
    case Id::Legato:
    case Id::LegatoVelocity:
    case Id::GlideApplication:
    case Id::GlideMode:
      return state.play_mode.is_monophonic();
    case Id::LinearGlideRise:
    case Id::LinearGlideFall:
      // Asks the effective glide, so the rates also count as live when a linear glide is merely
      // remembered in polyphonic mode.
      return std::holds_alternative<Glide::Linear>(effective_glide(state).law);
    case Id::ExponentialGlideRise:
    case Id::ExponentialGlideFall:
      return std::holds_alternative<Glide::Exponential>(effective_glide(state).law);
    case Id::ReferenceHz:
      return state.tuning.reference_hz.has_value();
    default:
      return true;
  }
}

bool monos_equal(const MonoConfig& a, const MonoConfig& b) {
  // Comparing the law's index here is what allows the std::get calls below to assume that both
  // sides hold the same alternative.
  if (a.priority != b.priority || a.legato != b.legato || a.velocity != b.velocity ||
      a.glide_application != b.glide_application || a.glide.law.index() != b.glide.law.index()) {
    return false;
  }
  if (const auto* linear = std::get_if<Glide::Linear>(&a.glide.law)) {
    const auto& other = std::get<Glide::Linear>(b.glide.law);
    return same_bits(linear->rise_semitones_per_second, other.rise_semitones_per_second) &&
           same_bits(linear->fall_semitones_per_second, other.fall_semitones_per_second);
  }
  if (const auto* exponential = std::get_if<Glide::Exponential>(&a.glide.law)) {
    const auto& other = std::get<Glide::Exponential>(b.glide.law);
    return same_bits(exponential->rise_ms, other.rise_ms) &&
           same_bits(exponential->fall_ms, other.fall_ms);
  }
  return true;
}

bool memories_equal(const Memory& a, const Memory& b) {
  const bool a_exists = (a.flags & kMemoryExists) != 0;
  // A memory that exists but holds no parts differs from no memory at all, just as an empty record
  // in the patch differs from an absent one.
  if (a_exists != ((b.flags & kMemoryExists) != 0)) return false;
  if (!a_exists) return true;
  for (const std::uint8_t part :
       {kMemoryMono, kMemoryLinear, kMemoryExponential, kMemoryReference}) {
    // Presence is settled for all parts first, so the value checks below need to ask only one
    // side. Values of absent parts are not compared.
    if (has(a, part) != has(b, part)) return false;
  }
  if (has(a, kMemoryMono) && !monos_equal(a.mono, b.mono)) return false;
  if (has(a, kMemoryLinear) &&
      !(same_bits(a.linear.rise_semitones_per_second, b.linear.rise_semitones_per_second) &&
        same_bits(a.linear.fall_semitones_per_second, b.linear.fall_semitones_per_second))) {
    return false;
  }
  if (has(a, kMemoryExponential) && !(same_bits(a.exponential.rise_ms, b.exponential.rise_ms) &&
                                      same_bits(a.exponential.fall_ms, b.exponential.fall_ms))) {
    return false;
  }
  return !has(a, kMemoryReference) || same_bits(a.reference, b.reference);
}

double inherited_reference_of(const TuningSpec& tuning) {
  // A tuning without a reference of its own takes that of a default TuningSpec; if even that has
  // none, it is an internal error.
  if (const std::optional<double> reference = tuning_reference_hz(tuning)) return *reference;
  const std::optional<double> fallback = tuning_reference_hz(TuningSpec{});
  if (!fallback) base::internal_error("default tuning has a reference");
  return *fallback;
}

// Changes the copy for one accepted control value; false refuses.
bool apply_control(GlobalControlState& copy, const GlobalControlState& state, Id id, double value) {
  // Narrowing is harmless to the range because the caller has already tested the narrowed value.
  // The reference frequency keeps the 64-bit value instead.
  const float v = static_cast<float>(value);
  // A working copy taken from the unmodified state. The cases for monophonic options change one
  // member and give the whole configuration to store_mono.
  MonoConfig mono = effective_mono(state);
  switch (id) {
    case Id::Attack:
      copy.voice.envelope.attack_ms = v;
      return true;
    case Id::Decay:
      copy.voice.envelope.decay_ms = v;
      return true;
    case Id::Sustain:
      copy.voice.envelope.sustain = v;
      return true;
    case Id::Release:
      copy.voice.envelope.release_ms = v;
      return true;
    case Id::Gain:
      copy.voice.gain = v;
      return true;
    case Id::VelocityAmount:
      copy.voice.velocity_amount = v;
      return true;
    case Id::PlayMode: {
      // A default PlayMode is polyphonic, so 0 needs no branch. Any other value brings back the
      // remembered options, or the defaults if there are none.
      PlayMode mode;
      if (value != 0.0) mode.mode = PlayMode::Monophonic{mono};
      // apply_play_mode looks after the memory and validates; its refusal is passed on to the
      // caller.
      return apply_play_mode(copy, mode);
    }
    case Id::Priority:
      // The descriptor has limited the value to 0, 1 or 2 by now, so the cast gives a named
      // enumerator.
      mono.priority = static_cast<NotePriority>(static_cast<std::uint8_t>(value));
      store_mono(copy, mono);
      return true;
    case Id::Legato:
      mono.legato = value != 0.0;
      store_mono(copy, mono);
      return true;
    case Id::LegatoVelocity:
      mono.velocity = value != 0.0 ? LegatoVelocity::FollowNote : LegatoVelocity::KeepInitial;
      store_mono(copy, mono);
      return true;
    case Id::GlideApplication:
      mono.glide_application =
          value != 0.0 ? GlideApplication::OverlapOnly : GlideApplication::Always;
      store_mono(copy, mono);
      return true;
    case Id::GlideMode: {
      // Both pairs are read before the law changes. Switching from linear 10/20 to exponential
      // stores 10/20 in the memory and takes the remembered times or 80/120; switching back then
      // finds 10/20 again.
      const LinearGlideControls linear = effective_linear_glide(state);
      const ExponentialGlideControls exponential = effective_exponential_glide(state);
      remember_glide(copy.memory, mono.glide);
      if (value == 0.0) {
        mono.glide.law = Glide::Off{};
      } else if (value == 1.0) {
        mono.glide.law =
            Glide::Linear{linear.rise_semitones_per_second, linear.fall_semitones_per_second};
      } else {
        mono.glide.law = Glide::Exponential{exponential.rise_ms, exponential.fall_ms};
      }
      store_mono(copy, mono);
      return true;
    }
    case Id::LinearGlideRise:
    case Id::LinearGlideFall: {
      const bool rise = id == Id::LinearGlideRise;
      // With a linear law in effect the rate belongs to the configuration; otherwise it goes to
      // the memory below and waits until that law is chosen.
      if (auto* linear = std::get_if<Glide::Linear>(&mono.glide.law)) {
        (rise ? linear->rise_semitones_per_second : linear->fall_semitones_per_second) = v;
        store_mono(copy, mono);
        return true;
      }
      // The two rates are remembered as a pair, so the one not being edited needs a value too:
      // setting the rise to 10 with nothing remembered stores 10 and 36.
      LinearGlideControls pair = has(state.memory, kMemoryLinear)
                                     ? state.memory.linear
                                     : LinearGlideControls{24.0f, 36.0f};
      (rise ? pair.rise_semitones_per_second : pair.fall_semitones_per_second) = v;
      copy.memory.linear = pair;
      mark(copy.memory, kMemoryLinear);
      return true;
    }
    case Id::ExponentialGlideRise:
    case Id::ExponentialGlideFall: {
      const bool rise = id == Id::ExponentialGlideRise;
      // Mirrors the linear case: the configuration if the law is exponential, the remembered pair
      // otherwise.
      if (auto* exponential = std::get_if<Glide::Exponential>(&mono.glide.law)) {
        (rise ? exponential->rise_ms : exponential->fall_ms) = v;
        store_mono(copy, mono);
        return true;
      }
      ExponentialGlideControls pair = has(state.memory, kMemoryExponential)
                                          ? state.memory.exponential
                                          : ExponentialGlideControls{80.0f, 120.0f};
      (rise ? pair.rise_ms : pair.fall_ms) = v;
      copy.memory.exponential = pair;
      mark(copy.memory, kMemoryExponential);
      return true;
    }
    case Id::Transpose:
      copy.tuning.transpose_semitones = v;
      return true;
    case Id::Fine:
      copy.tuning.fine_cents = v;
      return true;
    case Id::ReferenceEnabled:
      if (value == 0.0) {
        // The frequency is remembered before it is cleared, so that turning the override on again
        // restores it. Turning it off twice changes nothing.
        if (copy.tuning.reference_hz) {
          copy.memory.reference = *copy.tuning.reference_hz;
          mark(copy.memory, kMemoryReference);
          copy.tuning.reference_hz.reset();
        }
      } else if (!copy.tuning.reference_hz) {
        // Without a remembered frequency the override starts at the inherited reference, which
        // leaves the reference value itself unchanged. An override that is already on keeps its
        // frequency.
        copy.tuning.reference_hz =
            has(copy.memory, kMemoryReference) ? copy.memory.reference : copy.inherited_reference;
      }
      return true;
    case Id::ReferenceHz:
      // Editing the frequency does not turn the override on: while it is off, the value is only
      // remembered.
      if (copy.tuning.reference_hz) {
        copy.tuning.reference_hz = value;
      } else {
        copy.memory.reference = value;
        mark(copy.memory, kMemoryReference);
      }
      return true;
  }
  // Reached only by an id that is not one of the enumerators; the switch has no default case.
  return false;
}

}  // namespace

// ---- ids and descriptors ----

std::optional<GlobalControlId> global_control_id_from_index(std::uint8_t index) noexcept {
  // Has to be tested before the cast, as an index of 20 or more names no control.
  if (index >= kGlobalControlCount) return std::nullopt;
  return static_cast<GlobalControlId>(index);
}

std::string_view global_control_id_name(GlobalControlId id) noexcept {
  // An id out of range gives an empty name instead of reading beyond the table.
  return index_of(id) < kGlobalControlCount ? kNames[index_of(id)] : std::string_view{};
}

std::optional<GlobalControlId> global_control_id_from_name(std::string_view name) noexcept {
  const auto* found = std::find(kNames.begin(), kNames.end(), name);
  if (found == kNames.end()) return std::nullopt;
  // The names are in id order, so the distance from the start is the id.
  return static_cast<GlobalControlId>(found - kNames.begin());
}

std::span<const ControlDescriptor, kGlobalControlCount> control_descriptors() noexcept {
  return kDescriptors;
}

const ControlDescriptor& control_descriptor(GlobalControlId id) noexcept {
  // An id out of range yields the last descriptor, the reference frequency. Callers that must
  // refuse such an id have to test it first, as accept_global_control_update does.
  return kDescriptors[std::min(index_of(id), kGlobalControlCount - 1)];
}

bool control_descriptor_accepts(const ControlDescriptor& descriptor, double value) noexcept {
  // The finiteness test is needed for NaN, which compares false with both limits and would
  // otherwise pass.
  if (!std::isfinite(value) || value < descriptor.minimum || value > descriptor.maximum) {
    return false;
  }
  // Choices take whole numbers only, so 1.5 is refused even between options 1 and 2.
  if (descriptor.scale == ControlScale::Choice && std::trunc(value) != value) return false;
  if (descriptor.binary64) return true;
  // Rounding to a float can cross a limit that has no exact float form, so the stored value is
  // held to the range as well as the given one.
  const double narrowed = static_cast<float>(value);
  return std::isfinite(narrowed) && narrowed >= descriptor.minimum &&
         narrowed <= descriptor.maximum;
}

bool control_descriptor_accepts_exactly(const ControlDescriptor& descriptor,
                                        double value) noexcept {
  if (!control_descriptor_accepts(descriptor, value)) return false;
  // Also asks that narrowing loses nothing: 0.5 passes, while 0.7 is accepted by the looser check
  // but not here, as its float is about 0.69999999.
  return descriptor.binary64 || same_bits(static_cast<double>(static_cast<float>(value)), value);
}

double control_value_from_position(const ControlDescriptor& descriptor, double position) noexcept {
  const double p = base::clamp_or(position, 0.0, 1.0, 0.0);
  double value = 0.0;
  if (descriptor.scale == ControlScale::Logarithmic) {
    // Equal steps of position multiply the value by equal factors. For the attack, 0.5 to 20000
    // ms, the middle position gives 0.5 times the square root of 40000, which is 100 ms.
    value = descriptor.minimum * math::pow(descriptor.maximum / descriptor.minimum, p);
    // Rounding inside the power can overshoot an end slightly; the clamp brings it back.
    value = std::clamp(value, descriptor.minimum, descriptor.maximum);
  } else {
    value = descriptor.minimum + p * (descriptor.maximum - descriptor.minimum);
    value = std::clamp(value, descriptor.minimum, descriptor.maximum);
    // The position picks the nearest option, halves going up: with options 0 to 2, position 0.3
    // gives 0.6 and so option 1.
    if (descriptor.scale == ControlScale::Choice) value = std::round(value);
  }
  // Returns the value as it will be stored, so a float control's result survives the exact check.
  return descriptor.binary64 ? value : static_cast<double>(static_cast<float>(value));
}

MonoConfig default_mono_config() noexcept {
  // Repeats the defaults of the descriptor table. They are not those of a plain MonoConfig{},
  // which has legato off and glides on every note.
  MonoConfig config;
  config.priority = NotePriority::Last;
  config.legato = true;
  config.velocity = LegatoVelocity::KeepInitial;
  config.glide_application = GlideApplication::OverlapOnly;
  config.glide = Glide{Glide::Off{}};
  return config;
}

// ---- projection and write-back ----

GlobalControlState project_global_controls(const Patch& patch) {
  GlobalControlState state;
  state.tuning = patch.tuning_controls;
  state.play_mode = patch.play_mode;
  state.voice = patch.voice;
  if (const std::optional<ControlMemory>& memory = patch.control_memory) {
    // Existence is recorded even if no part follows, so an empty memory in the patch comes back
    // out as an empty one.
    state.memory.flags = kMemoryExists;
    if (memory->mono) {
      state.memory.mono = *memory->mono;
      mark(state.memory, kMemoryMono);
    }
    if (memory->linear_glide) {
      state.memory.linear = *memory->linear_glide;
      mark(state.memory, kMemoryLinear);
    }
    if (memory->exponential_glide) {
      state.memory.exponential = *memory->exponential_glide;
      mark(state.memory, kMemoryExponential);
    }
    if (memory->reference_hz) {
      state.memory.reference = *memory->reference_hz;
      mark(state.memory, kMemoryReference);
    }
  }
  // Derived from the patch's tuning, not from its tuning controls, and therefore not written back
  // by store_global_controls.
  state.inherited_reference = inherited_reference_of(patch.tuning);
  return state;
}

void store_global_controls(const GlobalControlState& state, Patch& patch) {
  patch.voice = state.voice;
  patch.play_mode = state.play_mode;
  patch.tuning_controls = state.tuning;
  patch.control_memory = global_controls_memory(state);
  // The version is raised only when there is memory to store, and is not lowered: with memory, 33
  // becomes 34 and 35 stays; without it, 33 stays.
  if (patch.control_memory && patch.schema_version < kControlMemorySchema) {
    patch.schema_version = kControlMemorySchema;
  }
}

std::optional<ControlMemory> global_controls_memory(const GlobalControlState& state) noexcept {
  const Memory& memory = state.memory;
  // The reverse of the projection: no existence bit gives no record, and absent parts stay empty
  // in the result.
  if ((memory.flags & kMemoryExists) == 0) return std::nullopt;
  ControlMemory result;
  if (has(memory, kMemoryMono)) result.mono = memory.mono;
  if (has(memory, kMemoryLinear)) result.linear_glide = memory.linear;
  if (has(memory, kMemoryExponential)) result.exponential_glide = memory.exponential;
  if (has(memory, kMemoryReference)) result.reference_hz = memory.reference;
  return result;
}

// ---- reading, validity, equality ----

double global_control_value(const GlobalControlState& state, GlobalControlId id) noexcept {
  const AdsrConfig& envelope = state.voice.envelope;
  switch (id) {
    case Id::Attack:
      return envelope.attack_ms;
    case Id::Decay:
      return envelope.decay_ms;
    case Id::Sustain:
      return envelope.sustain;
    case Id::Release:
      return envelope.release_ms;
    case Id::Gain:
      return state.voice.gain;
    case Id::VelocityAmount:
      return state.voice.velocity_amount;
    case Id::PlayMode:
      return state.play_mode.is_monophonic() ? 1.0 : 0.0;
    case Id::Priority:
      // Options that are inactive still read as something, the remembered or default value, so a
      // reading alone does not show whether a control has effect.
      return static_cast<double>(effective_mono(state).priority);
    case Id::Legato:
      return effective_mono(state).legato ? 1.0 : 0.0;
    case Id::LegatoVelocity:
      return static_cast<double>(effective_mono(state).velocity);
    case Id::GlideApplication:
      return static_cast<double>(effective_mono(state).glide_application);
    case Id::GlideMode:
      return static_cast<double>(effective_glide(state).law.index());
    case Id::LinearGlideRise:
      return effective_linear_glide(state).rise_semitones_per_second;
    case Id::LinearGlideFall:
      return effective_linear_glide(state).fall_semitones_per_second;
    case Id::ExponentialGlideRise:
      return effective_exponential_glide(state).rise_ms;
    case Id::ExponentialGlideFall:
      return effective_exponential_glide(state).fall_ms;
    case Id::Transpose:
      return state.tuning.transpose_semitones;
    case Id::Fine:
      return state.tuning.fine_cents;
    case Id::ReferenceEnabled:
      return state.tuning.reference_hz ? 1.0 : 0.0;
    case Id::ReferenceHz:
      // The patch's own override comes first, then the remembered frequency, then the inherited
      // reference.
      if (state.tuning.reference_hz) return *state.tuning.reference_hz;
      if (has(state.memory, kMemoryReference)) return state.memory.reference;
      return state.inherited_reference;
  }
  return 0.0;
}

bool global_controls_are_valid(const GlobalControlState& state) noexcept {
  // Tested on its own, because the loop below sees the inherited reference only when there is
  // neither an override nor a remembered frequency.
  if (!control_descriptor_accepts(control_descriptor(Id::ReferenceHz), state.inherited_reference)) {
    return false;
  }
  // The remembered parts need their own check too: an active setting hides them from the effective
  // values read below.
  if (const std::optional<ControlMemory> memory = global_controls_memory(state)) {
    if (!voicing_controls_are_valid(*memory)) return false;
  }
  for (const ControlDescriptor& descriptor : kDescriptors) {
    // The looser accept check is enough here, since the float settings come back merely widened.
    if (!control_descriptor_accepts(descriptor, global_control_value(state, descriptor.id))) {
      return false;
    }
  }
  return true;
}

bool global_controls_equal(const GlobalControlState& a, const GlobalControlState& b) noexcept {
  for (const ControlDescriptor& descriptor : kDescriptors) {
    // Effective values can agree while the memories differ, which is why the inherited reference
    // and the memory are compared as well.
    if (!same_bits(global_control_value(a, descriptor.id),
                   global_control_value(b, descriptor.id))) {
      return false;
    }
  }
  return same_bits(a.inherited_reference, b.inherited_reference) &&
         memories_equal(a.memory, b.memory);
}

// ---- changes ----

bool accept_global_control_update(GlobalControlState& state, GlobalControlId id,
                                  double value) noexcept {
  // Must precede the descriptor lookup, which would answer an unknown id with the last descriptor.
  if (index_of(id) >= kGlobalControlCount) return false;
  if (!control_descriptor_accepts(control_descriptor(id), value)) return false;
  // A repeated value needs no write, but the result still says whether the state is valid. The
  // bits are compared with the unrounded input, so 0.7 does not match a stored 0.7f and takes the
  // long way to the same state.
  if (is_live(state, id) && same_bits(global_control_value(state, id), value)) {
    return global_controls_are_valid(state);
  }
  GlobalControlState copy = state;
  // apply_control reads from the old state and writes to the copy, so its fallbacks do not see
  // half-made changes.
  if (!apply_control(copy, state, id, value) || !global_controls_are_valid(copy)) return false;
  state = copy;
  return true;
}

bool apply_play_mode(GlobalControlState& state, const PlayMode& play_mode) noexcept {
  GlobalControlState copy = state;
  if (const auto* mono = std::get_if<PlayMode::Monophonic>(&play_mode.mode)) {
    // Checked before anything is remembered, and the rates of the new glide need not be looked at
    // again.
    if (!glide_is_valid(mono->config.glide)) return false;
    const Glide given_up = effective_glide(state);
    // Rates are remembered only when the law changes. New rates under the same law simply replace
    // the old ones.
    if (given_up.law.index() != mono->config.glide.law.index()) {
      remember_glide(copy.memory, given_up);
    }
  } else if (const MonoConfig* current = active_mono(state)) {
    // Leaving monophonic mode saves the whole configuration, glide included, which is what
    // effective_mono then shows. Going from polyphonic to polyphonic saves nothing.
    copy.memory.mono = *current;
    mark(copy.memory, kMemoryMono);
  }
  copy.play_mode = play_mode;
  if (!global_controls_are_valid(copy)) return false;
  state = copy;
  return true;
}

bool apply_tuning_controls(GlobalControlState& state, const TuningControls& tuning) noexcept {
  // The current tuning is passed along with the new one, and the outcome is validated before the
  // state is copied.
  const TuningControls sanitised = sanitize_tuning_controls(tuning, state.tuning);
  if (!validate_master_tuning_controls(sanitised)) return false;
  GlobalControlState copy = state;
  // Dropping the override this way keeps its frequency, as turning off the reference control does.
  if (!sanitised.reference_hz && copy.tuning.reference_hz) {
    copy.memory.reference = *copy.tuning.reference_hz;
    mark(copy.memory, kMemoryReference);
  }
  copy.tuning = sanitised;
  if (!global_controls_are_valid(copy)) return false;
  state = copy;
  return true;
}

VoiceConfig clamp_voice_envelope(const VoiceConfig& voice, float sample_rate) {
  // The voice envelope shares its limits with the envelope node's first
  // four parameters.
  const ParameterCatalogue envelope = parameter_catalogue_for(NodeKindTag::Envelope, 0);
  // Guards the four indexed reads below. Their order is attack, decay, sustain, release, as in the
  // catalogue.
  base::ensure(envelope.size() >= 4, "envelope catalogue holds the voice envelope limits");
  VoiceConfig clamped = voice;
  AdsrConfig& adsr = clamped.envelope;
  adsr.attack_ms = parameter_descriptor_clamp_f32(envelope[0], adsr.attack_ms, sample_rate);
  adsr.decay_ms = parameter_descriptor_clamp_f32(envelope[1], adsr.decay_ms, sample_rate);
  adsr.sustain = parameter_descriptor_clamp_f32(envelope[2], adsr.sustain, sample_rate);
  adsr.release_ms = parameter_descriptor_clamp_f32(envelope[3], adsr.release_ms, sample_rate);
  clamped.velocity_amount =
      std::isfinite(voice.velocity_amount) ? std::clamp(voice.velocity_amount, 0.0f, 1.0f) : 1.0f;
  clamped.gain = std::isfinite(voice.gain) ? std::clamp(voice.gain, 0.0f, 4.0f) : 0.5f;
  return clamped;
}

bool apply_global_controls_change(GlobalControlState& state, const GlobalControlsChange& change,
                                  float sample_rate) {
  using Change = GlobalControlsChange;
  if (const auto* whole = std::get_if<Change::GlobalControls>(&change.change)) {
    const GlobalControlState& next = whole->state;
    // A whole state is taken over only if it belongs to the same inherited reference and play
    // mode; a mismatch refuses it instead of converting it.
    if (!global_controls_are_valid(next) ||
        !same_bits(next.inherited_reference, state.inherited_reference) ||
        next.play_mode.is_monophonic() != state.play_mode.is_monophonic()) {
      return false;
    }
    state = next;
    return true;
  }
  if (const auto* voice = std::get_if<Change::Voice>(&change.change)) {
    GlobalControlState copy = state;
    // Out-of-range voice settings are clamped rather than refused, and the whole state is still
    // validated afterwards.
    copy.voice = clamp_voice_envelope(voice->voice, sample_rate);
    if (!global_controls_are_valid(copy)) return false;
    state = copy;
    return true;
  }
  if (const auto* tuning = std::get_if<Change::Tuning>(&change.change)) {
    return apply_tuning_controls(state, tuning->tuning);
  }
  if (const auto* mono = std::get_if<Change::Mono>(&change.change)) {
    // Monophonic options are refused while polyphonic, as applying them would switch the play
    // mode.
    if (!state.play_mode.is_monophonic()) return false;
    return apply_play_mode(state, PlayMode{PlayMode::Monophonic{mono->config}});
  }
  // The remaining alternative. If the variant gains another one, it needs a branch above, or
  // std::get throws here.
  const auto& control = std::get<Change::GlobalControl>(change.change);
  // Together with the tests above, this means that no change passed to this function switches
  // between polyphonic and monophonic.
  if (control.id == Id::PlayMode) return false;
  return accept_global_control_update(state, control.id, control.value);
}

GlobalControlState global_controls_merge(const GlobalControlState& current,
                                         const GlobalControlState& next) noexcept {
  GlobalControlState merged = current;
  // Id order matters: the glide law comes before the rates and the reference switch before its
  // frequency, so each value lands in the place that the new setting uses.
  for (std::size_t index = 0; index < kGlobalControlCount; ++index) {
    const auto id = static_cast<GlobalControlId>(index);
    // The merged state keeps the current play mode; the other monophonic options then go to the
    // configuration or to the memory accordingly.
    if (id == GlobalControlId::PlayMode) continue;
    // The result is ignored on purpose: a refused value leaves that control as it was, and the
    // merge goes on with the next.
    accept_global_control_update(merged, id, global_control_value(next, id));
  }
  return merged;
}

}  // namespace veltrane::synth
