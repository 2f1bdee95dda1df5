/*
 * Defines the JSON shape of a variation request and checks a request against the sound it is to
 * vary. Validation tests the request's own numbers first, then resolves each target to a node and
 * a parameter descriptor, and finally sorts the results and looks for duplicates. It reads the
 * transaction's compiled program and changes nothing, and the first failing check decides the
 * error. Reading JSON does not run this validation, so a decoded request still has to pass through
 * it.
 */
#include "core/sound/variation/variation_request.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/json/binding.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_json.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::json {

// One field list serves both reading and writing, so renaming a key here changes what is written
// and what is accepted alike.
template <>
struct Record<sound::VariationTarget> {
  using T = sound::VariationTarget;
  static constexpr std::string_view kName = "VariationTarget";
  static constexpr auto kFields =
      fields(field("key", &T::key), field("minimum", &T::minimum), field("maximum", &T::maximum));
};

template <>
struct Record<sound::VariationRequest> {
  using R = sound::VariationRequest;
  static constexpr std::string_view kName = "VariationRequest";
  static constexpr auto kFields =
      fields(field("version", &R::version), field("seed", &R::seed), field("amount", &R::amount),
             field("candidates", &R::candidates), field("sample_rate", &R::sample_rate),
             field("targets", &R::targets));
};

}  // namespace veltrane::json

namespace veltrane::sound {
namespace {

VariationError target_failure(const synth::ParameterKey& key, std::string message) {
  return VariationError{VariationError::TargetFailure{key, std::move(message)}};
}

// Stable: equal keys keep their request order.
void sort_validated_targets(std::vector<ValidatedVariationTarget>& targets) {
  // Orders by parameter name within a node, so the result does not depend on the order in which
  // the request lists distinct targets.
  const auto before = [](const ValidatedVariationTarget& a, const ValidatedVariationTarget& b) {
    if (a.key.node != b.key.node) return a.key.node < b.key.node;
    return a.name < b.name;
  };
  std::stable_sort(targets.begin(), targets.end(), before);
}

}  // namespace

// Adds up the parameter values held by each node, whichever value type the node stores: nodes with
// 12 and 5 values give 17.
std::uint64_t captured_parameter_count(const synth::Program& program) {
  std::uint64_t rows = 0;
  for (const auto& node : program.nodes()) {
    rows += std::visit([](const auto& values) -> std::uint64_t { return values.size(); },
                       node.parameter_values);
  }
  return rows;
}

// Limits other than frequencies are returned as they are. For a frequency the ceiling is 0.45 of
// the rate: 21600 Hz at 48000 and 3600 Hz at 8000, so a descriptor maximum of 20000 holds at the
// first rate and drops to 3600 at the second.
float variation_effective_maximum(const synth::ParameterDescriptor& descriptor,
                                  std::uint32_t sample_rate) noexcept {
  if (descriptor.unit != synth::ParameterUnit::Hertz) return descriptor.maximum;
  const float ceiling = kFrequencyCeilingFactor * static_cast<float>(sample_rate);
  // Needed before std::min, which would return its first argument when that is NaN, as comparisons
  // with NaN are false.
  if (std::isnan(descriptor.maximum)) return ceiling;
  return std::min(descriptor.maximum, ceiling);
}

VariationResult<std::vector<ValidatedVariationTarget>> validate_variation_request(
    const VariationRequest& request, const SoundEditTransaction& transaction) {
  if (request.version != kVariationVersion) {
    return tl::unexpected(variation_rejected("unsupported variation version"));
  }
  // The finite test has to be there for NaN, which would slip past both range comparisons.
  if (!std::isfinite(request.amount) || request.amount < 0.0f || request.amount > 1.0f) {
    return tl::unexpected(variation_rejected("amount must be finite and within 0..1"));
  }
  if (request.candidates < 1 || request.candidates > kMaxVariationCandidates) {
    return tl::unexpected(variation_rejected("candidate count must be within 1..8"));
  }
  if (request.sample_rate < kMinVariationSampleRate ||
      request.sample_rate > kMaxVariationSampleRate) {
    return tl::unexpected(variation_rejected("sample rate must be within 8000..384000 Hz"));
  }
  if (request.targets.empty()) {
    return tl::unexpected(variation_rejected("select at least one parameter"));
  }
  const synth::Program& program = *transaction.document.patch();
  // Bounds the reservation and the loop below by the size of the sound itself.
  if (request.targets.size() > captured_parameter_count(program)) {
    return tl::unexpected(
        variation_rejected("target count exceeds the captured parameter registry"));
  }
  const auto nodes = program.document.nodes.span();
  const bool wide = program.target_precision == synth::NumericPrecision::Binary64;
  // Strictly between 0 and 1 the baseline has to lie within the target's bounds. At exactly 0 or 1
  // that check is skipped.
  const bool inside_only = request.amount > 0.0f && request.amount < 1.0f;

  std::vector<ValidatedVariationTarget> validated;
  validated.reserve(request.targets.size());
  for (const VariationTarget& target : request.targets) {
    // The position found here is stored with the target, so later steps can reach the node without
    // searching again.
    std::size_t node_index = 0;
    while (node_index < nodes.size() && nodes[node_index].id != target.key.node) ++node_index;
    if (node_index == nodes.size())
      return tl::unexpected(target_failure(target.key, "module does not exist"));
    const synth::NodeSpec& node = nodes[node_index];
    const synth::ParameterDescriptor* descriptor =
        synth::parameter_descriptor_for(node.kind, target.key.parameter);
    if (descriptor == nullptr) {
      return tl::unexpected(target_failure(target.key, "parameter does not exist"));
    }
    const float effective_maximum = variation_effective_maximum(*descriptor, request.sample_rate);
    // The negated comparisons make a NaN limit in the descriptor refuse the target instead of
    // letting it through. Equal bounds are accepted. At 48000 Hz a frequency maximum of 22000
    // fails, because the effective limit is at most 21600.
    if (!std::isfinite(target.minimum) || !std::isfinite(target.maximum) ||
        !(target.minimum <= target.maximum) || !(target.minimum >= descriptor->minimum) ||
        !(target.maximum <= effective_maximum)) {
      return tl::unexpected(
          target_failure(target.key,
                         "bounds must be finite, ordered and inside the physical range at the "
                         "selected rate"));
    }
    // Bounds of 2 and 5 pass, while 2.5 is refused.
    if (descriptor->scale == synth::ParameterScale::Integer &&
        (target.minimum != std::trunc(target.minimum) ||
         target.maximum != std::trunc(target.maximum))) {
      return tl::unexpected(target_failure(target.key, "integer controls require integer bounds"));
    }
    // The default takes the program's precision, but a value authored on the node replaces it
    // together with its own number domain.
    ParameterDomainValue baseline = wide
                                        ? ParameterDomainValue::binary64(descriptor->default_value)
                                        : ParameterDomainValue::binary32(descriptor->default_value);
    if (auto authored = synth::parameter_values_get(node.parameters, target.key.parameter)) {
      baseline = *authored;
    }
    // Both sides are compared as doubles, so a binary64 baseline just outside a bound is not
    // rounded onto it.
    const double baseline_wide = baseline.widened();
    if (inside_only &&
        !(double{target.minimum} <= baseline_wide && baseline_wide <= double{target.maximum})) {
      return tl::unexpected(target_failure(
          target.key, "the baseline must be inside the bounds when amount is below 1"));
    }
    validated.push_back(ValidatedVariationTarget{synth::parameter_name(target.key.parameter),
                                                 baseline, *descriptor, target.minimum,
                                                 target.maximum, target.key, node_index});
  }
  // Must come before the duplicate scan, which compares neighbours only: equal keys have the same
  // node and name, so sorting brings them together.
  sort_validated_targets(validated);
  for (std::size_t i = 1; i < validated.size(); ++i) {
    if (validated[i].key == validated[i - 1].key) {
      return tl::unexpected(variation_rejected("duplicate variation target"));
    }
  }
  return validated;
}

json::Status write_variation_request_json(json::Writer& writer, const VariationRequest& request) {
  return json::write(writer, request);
}

json::Result<VariationRequest> read_variation_request_json(json::Reader& reader) {
  return json::read<VariationRequest>(reader);
}

json::Result<std::string> encode_variation_request_json(const VariationRequest& request,
                                                        bool compact) {
  json::WriterOptions options;
  options.compact = compact;
  return json::write_document(request, options);
}

// Succeeds on shape alone. An amount of 2 decodes without error here and is refused later by
// validate_variation_request.
json::Result<VariationRequest> decode_variation_request_json(std::string_view text) {
  return json::read_document<VariationRequest>(text);
}

}  // namespace veltrane::sound
