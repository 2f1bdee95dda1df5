/*
 * Picks the two parameters an acceptance run varies on a module, then works out the range to type
 * for each. Modules of four kinds get a fixed pair looked up by key; the others get a forward
 * search of their parameter list for the first target and a backward search for the second. The
 * range step is separate: it takes one chosen descriptor, the value the module holds and the
 * sample rate, and narrows the descriptor's bounds around that value. No state is kept between
 * calls, so the same module, value and rate give the same answer again.
 */
#include "app/acceptance/areas/variation_targets.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::app {
namespace {

using synth::ParameterDescriptor;
using synth::ParameterId;
using synth::ParameterKind;

// Share of the sample rate that a hertz control may reach, a little under half: 0.45 at 48000
// gives a ceiling of 21600.
constexpr float kVtHertzShare = 0.45f;
constexpr float kVtLowestRate = 8000.0f;
constexpr float kVtHighestRate = 384000.0f;
constexpr float kVtLowerFactor = 0.65f;
constexpr float kVtUpperFactor = 1.7f;
constexpr float kVtWindowShare = 0.04f;

// A comparison with a NaN counts as a difference.
bool vt_ranged(const ParameterDescriptor& descriptor) {
  // Written as a negated equality so that a NaN bound counts as ranged; only two equal bounds mark
  // a control that cannot move.
  return !(descriptor.minimum == descriptor.maximum);
}

tl::expected<VariationTargetPair, std::string_view> vt_fixed_pair(const synth::NodeKind& kind,
                                                                  ParameterId first,
                                                                  ParameterId second) {
  // Both lookups run first, then the first target is judged before the second, so a kind lacking
  // both reports the first.
  VariationTargetPair pair{synth::parameter_descriptor_for(kind, first),
                           synth::parameter_descriptor_for(kind, second)};
  if (pair.first == nullptr) return tl::unexpected(kNoFirstVariationTargetText);
  if (pair.second == nullptr) return tl::unexpected(kNoSecondVariationTargetText);
  return pair;
}

// These keys get a range in proportion to their value even when their scale is not logarithmic,
// provided the value is above zero.
bool vt_proportional_family(ParameterId key) {
  switch (key.kind) {
    case ParameterKind::FollowerRatio:
    case ParameterKind::PhaseModDepth:
    case ParameterKind::TriggerDelayMs:
    case ParameterKind::TriggerWidthMs:
    case ParameterKind::CaptureGain:
      return true;
    default:
      return false;
  }
}

}  // namespace

tl::expected<VariationTargetPair, std::string_view> variation_acceptance_targets(
    const synth::NodeSpec& module) {
  const synth::NodeKind& kind = module.kind;
  if (std::holds_alternative<synth::NodeKind::SyncOscillator>(kind.payload)) {
    return vt_fixed_pair(kind, ParameterId::fixed(ParameterKind::FollowerRatio),
                         ParameterId::fixed(ParameterKind::PhaseModDepth));
  }
  // Partials are numbered from 0, so member 63 is the last of exactly 64. Another partial count
  // falls through to the general search.
  if (const auto* additive = std::get_if<synth::NodeKind::Additive>(&kind.payload);
      additive != nullptr && additive->partials == 64) {
    return vt_fixed_pair(kind, ParameterId::member(ParameterKind::PartialLevel, 63),
                         ParameterId::member(ParameterKind::PartialReleaseCurve, 63));
  }
  // Members 0 and 1 both have to exist, hence the lower limit of two channels; a bank outside 2 to
  // 32 uses the general search.
  if (const auto* bank = std::get_if<synth::NodeKind::SampleHoldBank>(&kind.payload);
      bank != nullptr && bank->channels >= 2 && bank->channels <= 32) {
    return vt_fixed_pair(kind, ParameterId::member(ParameterKind::CaptureGain, 0),
                         ParameterId::member(ParameterKind::CaptureGain, 1));
  }
  if (const auto* delay = std::get_if<synth::NodeKind::TriggerDelay>(&kind.payload);
      delay != nullptr && delay->channels >= 2 && delay->channels <= 32) {
    return vt_fixed_pair(kind, ParameterId::member(ParameterKind::TriggerDelayMs, 1),
                         ParameterId::member(ParameterKind::TriggerWidthMs, 1));
  }

  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(kind);
  const ParameterDescriptor* first = nullptr;
  // The fine control wins wherever it sits in the list, and its bounds are not tested here.
  for (const ParameterDescriptor& descriptor : catalogue) {
    if (descriptor.key == ParameterId::fixed(ParameterKind::Fine)) {
      first = &descriptor;
      break;
    }
  }
  if (first == nullptr) {
    for (const ParameterDescriptor& descriptor : catalogue) {
      if (vt_ranged(descriptor)) {
        first = &descriptor;
        break;
      }
    }
  }
  if (first == nullptr) return tl::unexpected(kNoFirstVariationTargetText);
  // Walking backwards finds the last usable control. With ranged controls A, B and then the two
  // sample bounds, the pair is A and B. A list whose sole ranged control is already the first
  // target ends in the second error.
  for (auto it = catalogue.rbegin(); it != catalogue.rend(); ++it) {
    const ParameterDescriptor& descriptor = *it;
    if (descriptor.key == first->key || !vt_ranged(descriptor)) continue;
    if (descriptor.key == ParameterId::fixed(ParameterKind::SampleStart) ||
        descriptor.key == ParameterId::fixed(ParameterKind::SampleEnd)) {
      continue;
    }
    return VariationTargetPair{first, &descriptor};
  }
  return tl::unexpected(kNoSecondVariationTargetText);
}

VariationTargetRange variation_target_range(const synth::ParameterDescriptor& descriptor,
                                            float value, std::uint32_t rate) {
  const float lo = descriptor.minimum;
  float hi = descriptor.maximum;
  if (descriptor.unit == synth::ParameterUnit::Hertz) {
    // The rate is clamped before the share is taken, so a rate of 0 counts as 8000 and caps the
    // control at 3600 Hz.
    const float clamped = std::clamp(static_cast<float>(rate), kVtLowestRate, kVtHighestRate);
    const float limit = kVtHertzShare * clamped;
    // A NaN maximum gives the limit.
    hi = hi < limit ? hi : limit;
  }
  // Integer controls keep their full span, since a narrow window around a whole number might
  // contain no other whole number.
  if (descriptor.scale == synth::ParameterScale::Integer) return {lo, hi};

  float minimum = 0.0f;
  float maximum = 0.0f;
  const bool proportional = descriptor.scale == synth::ParameterScale::Logarithmic ||
                            (value > 0.0f && vt_proportional_family(descriptor.key));
  // A value of 1000 gives 650 to 1700 here. In the other branch a control from 0 to 1 holding 0.5
  // gets a window of 0.04, so 0.46 to 0.54.
  if (proportional) {
    minimum = kVtLowerFactor * value;
    maximum = kVtUpperFactor * value;
  } else {
    const float window = kVtWindowShare * (hi - lo);
    minimum = value - window;
    maximum = value + window;
  }
  // A NaN bound falls back to the control's own bound. Otherwise the window is cut at the
  // control's limits: 0.98 in a 0 to 1 control gives 0.94 to 1, not 1.02.
  minimum = std::isnan(minimum) ? lo : std::max(lo, minimum);
  maximum = std::isnan(maximum) ? hi : std::min(hi, maximum);
  return {minimum, maximum};
}

}  // namespace veltrane::app
