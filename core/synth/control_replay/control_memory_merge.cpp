/*
 * Merges three versions of a remembered control memory, and reads or rebuilds such memories. The
 * merge descends from the whole memory to its four parts, then to the fields of the monophonic
 * options and the two rates of a glide. A side that left the base alone yields to the other, and
 * where both moved the same value, the incoming side wins. Everything works on values passed in,
 * with no shared state. Reading a control and rebuilding a state are separate entry points that
 * the merge does not call.
 */
#include "core/synth/control_replay/control_memory_merge.hpp"

#include <bit>
#include <cstdint>
#include <variant>

namespace veltrane::synth {
namespace control_memory_merge_detail {

using Id = GlobalControlId;

// Comparing bits counts 0.0 and -0.0 as different and a NaN as equal to the same NaN, so an
// unmoved rate is never mistaken for a moved one.
bool same_bits(float a, float b) noexcept {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_reference(const std::optional<double>& a, const std::optional<double>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// A glide's two rates, whatever its law.
struct Rates {
  float rise;
  float fall;
};

// The numbers keep their law's unit, semitones per second or milliseconds, so rates of two laws
// must not be compared or mixed. Off has no rates and reads as zeros.
Rates rates_of(const Glide& glide) noexcept {
  if (const auto* linear = std::get_if<Glide::Linear>(&glide.law)) {
    return {linear->rise_semitones_per_second, linear->fall_semitones_per_second};
  }
  if (const auto* exponential = std::get_if<Glide::Exponential>(&glide.law)) {
    return {exponential->rise_ms, exponential->fall_ms};
  }
  return {0.0f, 0.0f};
}

// The glide passed in supplies its law and nothing else; its own rates are dropped. It must be
// linear or exponential: merge_glide deals with an Off base before it calls this.
Glide with_rates(const Glide& law, Rates rates) noexcept {
  if (std::holds_alternative<Glide::Linear>(law.law)) {
    return Glide{Glide::Linear{rates.rise, rates.fall}};
  }
  return Glide{Glide::Exponential{rates.rise, rates.fall}};
}

bool same_rates(Rates a, Rates b) noexcept {
  return same_bits(a.rise, b.rise) && same_bits(a.fall, b.fall);
}

// Each rate from `theirs` where it moved from `base`, else from `ours`.
Rates merge_rates(Rates base, Rates ours, Rates theirs) noexcept {
  // With base 10/20, ours 15/20 and theirs 10/30, the result is 15/30: the rise is ours, the fall
  // theirs.
  return {same_bits(theirs.rise, base.rise) ? ours.rise : theirs.rise,
          same_bits(theirs.fall, base.fall) ? ours.fall : theirs.fall};
}

bool glides_equal(const Glide& a, const Glide& b) noexcept {
  // A law mismatch must be settled first, since equal numbers under two laws mean different
  // glides.
  if (a.law.index() != b.law.index()) return false;
  return same_rates(rates_of(a), rates_of(b));
}

template <class T>
const T& three_way(const T& base, const T& ours, const T& theirs) noexcept {
  // Returns a reference to one of the arguments, to be copied while they live. If both sides
  // moved, theirs is taken.
  return theirs == base ? ours : theirs;
}

MonoConfig merge_mono_fields(const MonoConfig& base, const MonoConfig& ours,
                             const MonoConfig& theirs) noexcept {
  MonoConfig out;
  out.priority = three_way(base.priority, ours.priority, theirs.priority);
  out.legato = three_way(base.legato, ours.legato, theirs.legato);
  out.velocity = three_way(base.velocity, ours.velocity, theirs.velocity);
  out.glide_application =
      three_way(base.glide_application, ours.glide_application, theirs.glide_application);
  out.glide = merge_glide(base.glide, ours.glide, theirs.glide);
  return out;
}

std::optional<MonoConfig> merge_mono(const ControlMemory& base, const ControlMemory& ours,
                                     const ControlMemory& theirs) noexcept {
  if (!base.mono) return theirs.mono ? theirs.mono : ours.mono;
  // The base had the options and theirs dropped them, which counts as a change and wins even over
  // edits in ours.
  if (!theirs.mono) return std::nullopt;
  // ours.mono may be absent here: a removal in ours survives if theirs changed nothing.
  if (mono_configs_equal(*base.mono, *theirs.mono)) return ours.mono;
  if (!ours.mono) return theirs.mono;
  return merge_mono_fields(*base.mono, *ours.mono, *theirs.mono);
}

// The linear and exponential glide controls: two rates under one presence.
template <class Controls, class Fields>
std::optional<Controls> merge_rate_part(const std::optional<Controls>& base,
                                        const std::optional<Controls>& ours,
                                        const std::optional<Controls>& theirs,
                                        Fields fields) noexcept {
  // There is nothing to measure a change against, so whatever theirs holds wins and ours fills the
  // gap.
  if (!base) return theirs ? theirs : ours;
  const auto rates = [&](const Controls& c) { return Rates{c.*fields.first, c.*fields.second}; };
  if (theirs && same_rates(rates(*theirs), rates(*base))) return ours;
  if (theirs && ours) {
    const Rates merged = merge_rates(rates(*base), rates(*ours), rates(*theirs));
    Controls out;
    out.*fields.first = merged.rise;
    out.*fields.second = merged.fall;
    return out;
  }
  // Either theirs removed the part, giving an empty result, or ours removed it while theirs moved
  // a rate, giving theirs.
  return theirs;
}

constexpr auto kLinearFields = std::pair{&LinearGlideControls::rise_semitones_per_second,
                                         &LinearGlideControls::fall_semitones_per_second};
constexpr auto kExponentialFields =
    std::pair{&ExponentialGlideControls::rise_ms, &ExponentialGlideControls::fall_ms};

template <class Controls, class Fields>
bool same_rate_part(const std::optional<Controls>& a, const std::optional<Controls>& b,
                    Fields fields) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || (same_bits((*a).*fields.first, (*b).*fields.first) &&
                same_bits((*a).*fields.second, (*b).*fields.second));
}

bool memories_equal(const std::optional<ControlMemory>& a,
                    const std::optional<ControlMemory>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->mono.has_value() != b->mono.has_value()) return false;
  if (a->mono && !mono_configs_equal(*a->mono, *b->mono)) return false;
  return same_rate_part(a->linear_glide, b->linear_glide, kLinearFields) &&
         same_rate_part(a->exponential_glide, b->exponential_glide, kExponentialFields) &&
         same_reference(a->reference_hz, b->reference_hz);
}

double law_number(const Glide& glide) noexcept { return static_cast<double>(glide.law.index()); }

}  // namespace control_memory_merge_detail

using namespace control_memory_merge_detail;

RememberedControlValue remembered_control_value(
    GlobalControlId id, const std::optional<ControlMemory>& memory) noexcept {
  RememberedControlValue out;
  if (!memory) return out;
  // The first switch reports what the memory stores for the control itself, the second what the
  // monophonic options would give it. The choices such as priority have no stored slot and come
  // out of the second alone.
  switch (id) {
    case Id::LinearGlideRise:
    case Id::LinearGlideFall:
      if (memory->linear_glide) {
        out.remembered = id == Id::LinearGlideRise
                             ? memory->linear_glide->rise_semitones_per_second
                             : memory->linear_glide->fall_semitones_per_second;
      }
      break;
    case Id::ExponentialGlideRise:
    case Id::ExponentialGlideFall:
      if (memory->exponential_glide) {
        out.remembered = id == Id::ExponentialGlideRise ? memory->exponential_glide->rise_ms
                                                        : memory->exponential_glide->fall_ms;
      }
      break;
    case Id::ReferenceHz:
      out.remembered = memory->reference_hz;
      break;
    default:
      break;
  }
  if (!memory->mono) return out;
  const MonoConfig& mono = *memory->mono;
  const Rates rates = rates_of(mono.glide);
  const auto live = [&](double value) {
    out.live = true;
    out.live_value = value;
  };
  switch (id) {
    case Id::Priority:
      live(static_cast<double>(mono.priority));
      break;
    case Id::Legato:
      live(mono.legato ? 1.0 : 0.0);
      break;
    case Id::LegatoVelocity:
      live(static_cast<double>(mono.velocity));
      break;
    case Id::GlideApplication:
      live(static_cast<double>(mono.glide_application));
      break;
    case Id::GlideMode:
      live(law_number(mono.glide));
      break;
    case Id::LinearGlideRise:
    case Id::LinearGlideFall:
      // A rate is live only under its own law. With a stored linear rise of 24 and an exponential
      // glide in the mono options, LinearGlideRise reports remembered 24 and live false.
      if (std::holds_alternative<Glide::Linear>(mono.glide.law)) {
        live(id == Id::LinearGlideRise ? rates.rise : rates.fall);
      }
      break;
    case Id::ExponentialGlideRise:
    case Id::ExponentialGlideFall:
      if (std::holds_alternative<Glide::Exponential>(mono.glide.law)) {
        live(id == Id::ExponentialGlideRise ? rates.rise : rates.fall);
      }
      break;
    default:
      break;
  }
  return out;
}

bool mono_configs_equal(const MonoConfig& a, const MonoConfig& b) noexcept {
  return a.priority == b.priority && a.legato == b.legato && a.velocity == b.velocity &&
         a.glide_application == b.glide_application && glides_equal(a.glide, b.glide);
}

Glide merge_glide(const Glide& base, const Glide& ours, const Glide& theirs) noexcept {
  if (std::holds_alternative<Glide::Off>(base.law)) {
    // Off has no rates to merge, so any glide in theirs replaces ours whole.
    return std::holds_alternative<Glide::Off>(theirs.law) ? ours : theirs;
  }
  const bool theirs_same_law = theirs.law.index() == base.law.index();
  if (theirs_same_law && same_rates(rates_of(theirs), rates_of(base))) return ours;
  // All three share one law here, so their rates have the same unit and can merge singly.
  if (theirs_same_law && ours.law.index() == base.law.index()) {
    return with_rates(base, merge_rates(rates_of(base), rates_of(ours), rates_of(theirs)));
  }
  // The laws diverged on one side, so no rate can be carried over and theirs stands whole.
  return theirs;
}

std::optional<ControlMemory> merge_control_memory(
    const std::optional<ControlMemory>& base, const std::optional<ControlMemory>& ours,
    const std::optional<ControlMemory>& theirs) noexcept {
  // This test comes first so that a memory theirs left untouched, present or absent, returns ours
  // even if ours was removed.
  if (memories_equal(base, theirs)) return ours;
  if (!base) return theirs;
  if (!theirs) return std::nullopt;
  if (!ours) return theirs;
  // From here on all three memories exist, so an engaged result may still have four empty parts.
  ControlMemory out;
  out.mono = merge_mono(*base, *ours, *theirs);
  out.linear_glide =
      merge_rate_part(base->linear_glide, ours->linear_glide, theirs->linear_glide, kLinearFields);
  out.exponential_glide = merge_rate_part(base->exponential_glide, ours->exponential_glide,
                                          theirs->exponential_glide, kExponentialFields);
  out.reference_hz = same_reference(theirs->reference_hz, base->reference_hz)
                         ? ours->reference_hz
                         : theirs->reference_hz;
  return out;
}

GlobalControlState rebuild_global_control_state(
    const GlobalControlState& theirs, const std::optional<ControlMemory>& memory) noexcept {
  GlobalControlState out;
  out.voice = theirs.voice;
  out.play_mode = theirs.play_mode;
  out.tuning = theirs.tuning;
  out.inherited_reference = theirs.inherited_reference;
  // A default memory holds the control defaults in every slot.
  out.memory = GlobalControlState::Memory{};
  if (!memory) return out;
  // The flags record which slots hold remembered values, as an absent part's slot carries a
  // default that looks like a real value.
  std::uint8_t flags = kMemoryExists;
  if (memory->mono) {
    out.memory.mono = *memory->mono;
    flags |= kMemoryMono;
  }
  if (memory->linear_glide) {
    out.memory.linear = *memory->linear_glide;
    flags |= kMemoryLinear;
  }
  if (memory->exponential_glide) {
    out.memory.exponential = *memory->exponential_glide;
    flags |= kMemoryExponential;
  }
  if (memory->reference_hz) {
    out.memory.reference = *memory->reference_hz;
    flags |= kMemoryReference;
  }
  out.memory.flags = flags;
  return out;
}

}  // namespace veltrane::synth
