/*
 * Checks a patch through a fixed sequence of tests that stops at the first failure, so their order
 * decides which error the caller sees. The gates report plain text, which admit_patch_for_compile
 * wraps as an invalid-patch error, while tuning failures get an error kind of their own. The
 * tuning table prepared along the way is the result of a successful admission. Two helpers for
 * parameter lookup and table comparison stand apart from that sequence.
 */
#include "core/synth/compile/admission.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth {
namespace {

tl::unexpected<std::string> refuse(std::string_view message) {
  return tl::unexpected(std::string(message));
}

// The first schema at which a phase-source law may be read by the compiler.
std::uint32_t phase_source_law_minimum_schema(PhaseSourceLaw law) {
  switch (law) {
    case PhaseSourceLaw::LegacyPoint:
      return 1;
    case PhaseSourceLaw::Reconstructed20:
      return 32;
    case PhaseSourceLaw::Moment20:
      return 33;
  }
  // Reached only by a value that matches no enumerator; it then passes the schema test as the
  // oldest law does.
  return 1;
}

PatchDocumentError invalid(std::string message) {
  return PatchDocumentError::invalid_patch(std::move(message));
}

}  // namespace

GateResult check_compile_schema_features(const Patch& patch) {
  // Each row is the schema that introduced a feature, tried from newest to oldest: a schema 30
  // patch using features 31 and 36 is refused for 36. Row 34 is tested after the node laws, so a
  // patch failing both reports the law.
  static constexpr std::uint32_t kRows[] = {39, 38, 37, 36, 35, 32, 31, 30, 29, 28};
  for (const std::uint32_t row : kRows) {
    if (patch.schema_version < row && patch_uses_schema_feature(patch, row)) {
      return refuse(schema_feature_message(row));
    }
  }
  for (const NodeSpec& node : patch.nodes) {
    // Moment20 in a schema 32 patch is refused because 32 < 33, while Reconstructed20 passes
    // there.
    if (patch.schema_version < phase_source_law_minimum_schema(node.phase_source_law)) {
      return refuse("patch schema predates its phase-source reconstruction law");
    }
  }
  if (patch.schema_version < 34 && patch_uses_schema_feature(patch, 34)) {
    return refuse(schema_feature_message(34));
  }
  if (patch.control_memory && !voicing_controls_are_valid(*patch.control_memory)) {
    return refuse("invalid inactive global control memory");
  }
  return {};
}

GateResult check_patch_shape_limits(const Patch& patch) {
  if (patch.schema_version < kNormalisedSchemaVersion ||
      patch.schema_version > kNewestSchemaVersion) {
    return tl::unexpected(fmt::format("unsupported schema {}", patch.schema_version));
  }
  if (patch.name.size() > kMaxPatchNameBytes) return refuse("name exceeds 128 bytes");
  // The limits are inclusive: 128 nodes pass, 0 and 129 do not. The message spells out the
  // numbers, so it must change along with the constants.
  if (patch.nodes.empty() || patch.nodes.size() > kMaxPatchNodes ||
      patch.cables.size() > kMaxPatchCables) {
    return refuse("expected 1..=128 nodes and at most 512 cables");
  }
  if (patch.macros.size() > kMaxPatchMacros) return refuse("at most 8 macros");
  return {};
}

tl::expected<PreparedTuning, PatchDocumentError> admit_patch_for_compile(const Patch& patch) {
  using Gate = GateResult (*)(const Patch&);
  static constexpr Gate kGates[] = {check_precision_gates, check_compile_schema_features,
                                    check_patch_shape_limits};
  for (const Gate gate : kGates) {
    if (GateResult result = gate(patch); !result) {
      return tl::unexpected(invalid(std::move(result.error())));
    }
  }
  if (auto voice = validate_voice_envelope(patch.voice); !voice) {
    return tl::unexpected(invalid(std::move(voice.error())));
  }
  // Glide is checked only when the patch is monophonic.
  if (const auto* mono = std::get_if<PlayMode::Monophonic>(&patch.play_mode.mode)) {
    if (!glide_is_valid(mono->config.glide)) {
      return tl::unexpected(invalid("invalid monophonic glide controls"));
    }
  }
  if (auto controls = validate_master_tuning_controls(patch.tuning_controls); !controls) {
    return tl::unexpected(PatchDocumentError::invalid_tuning(std::string(controls.error())));
  }
  auto tuning = prepare_tuning_table(patch.tuning);
  if (!tuning) {
    return tl::unexpected(PatchDocumentError::invalid_tuning(std::move(tuning.error().message)));
  }
  // Sorting a copy brings equal identities together and leaves the patch's node order alone: 3, 1,
  // 3 becomes 1, 3, 3, and the neighbouring pair is found.
  std::vector<NodeId> ids;
  ids.reserve(patch.nodes.size());
  for (const NodeSpec& node : patch.nodes) ids.push_back(node.id);
  std::stable_sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
    return tl::unexpected(invalid("duplicate node identity"));
  }
  return *std::move(tuning);
}

double authored_parameter_or_default(const NodeKind& kind, const ParameterValues& values,
                                     ParameterId key) {
  // The descriptor is looked up before the authored value, so a kind lacking the parameter is an
  // internal error even when a value was authored for it.
  const ParameterDescriptor* descriptor = parameter_descriptor_for(kind, key);
  if (descriptor == nullptr)
    base::internal_error("node kind has the parameter graph assembly reads");
  if (const auto authored = parameter_values_get(values, key)) return authored->widened();
  return descriptor->default_value;
}

bool prepared_tuning_tables_equal(const PreparedTuning& a, const PreparedTuning& b) noexcept {
  if (a.is_equal_temperament != b.is_equal_temperament || !(a.reference_hz == b.reference_hz) ||
      a.reference_key != b.reference_key) {
    return false;
  }
  for (std::size_t key = 0; key < kTuningKeyCount; ++key) {
    if (!(a.key_hz[key] == b.key_hz[key])) return false;
  }
  return true;
}

}  // namespace veltrane::synth
