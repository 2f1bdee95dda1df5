// The schema and precision gates of a patch: which features each schema
// version admits, how the binary64 choices depend on each other, and the
// normalisation of old schema versions. The patch reader and the compiler
// both run them. Control side only (messages allocate).
#pragma once

#include <string>
#include <tl/expected.hpp>

#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::synth {

// Message of a refused gate; the caller wraps it as an invalid patch.
using GateResult = tl::expected<void, std::string>;

// The precision gates, in the order both callers run them.
GateResult check_target_precision(const Patch& patch);
GateResult check_parameter_domains(const Patch& patch);
GateResult check_mapping_precision(const Patch& patch);
GateResult check_filter_numerics(const Patch& patch);
GateResult check_function_numerics(const Patch& patch);
GateResult check_fm_numerics(const Patch& patch);
GateResult check_oscillator_precision(const Patch& patch);
GateResult check_parameter_precision(const Patch& patch);
// Gates 1 to 7 (everything but the parameter precision), then 1 to 8.
GateResult check_precision_gates_before_parameters(const Patch& patch);
GateResult check_precision_gates(const Patch& patch);

// The schema feature gates, one row each, tested from version 39 down to 5.
GateResult check_patch_schema_features(const Patch& patch);

// One row of the schema feature table: whether the patch uses the feature
// that `version` introduced (5 to 39), and the message of the row. For the
// other versions: false and an empty message.
bool patch_uses_schema_feature(const Patch& patch, std::uint32_t version);
std::string_view schema_feature_message(std::uint32_t version) noexcept;

// Checks a read patch and returns it with its schema version normalised
// (1 to 26 become 27), or the first refusal as an invalid patch.
tl::expected<Patch, PatchDocumentError> validate_patch_numeric_precision(Patch patch);

// Rewrites every mapping number in `precision` and records it as the patch's
// mapping precision: widening is exact, narrowing rounds to nearest.
void convert_patch_mapping_precision(Patch& patch, NumericPrecision precision);

}  // namespace veltrane::synth
