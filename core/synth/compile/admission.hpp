// Admission of a patch for compilation: the precision gates again, the
// compile-side schema gates, shape limits, voice, glide and master tuning
// checks, the prepared tuning table and unique node identities. Also the
// small lookups graph assembly and program rebinding use. Control side only.
#pragma once

#include <tl/expected.hpp>

#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_gates.hpp"

namespace veltrane::synth {

// Limits of a patch that compiles.
inline constexpr std::size_t kMaxPatchNameBytes = 128;
inline constexpr std::size_t kMaxPatchNodes = 128;
inline constexpr std::size_t kMaxPatchCables = 512;
inline constexpr std::size_t kMaxPatchMacros = 8;

// The compile-side schema gates (same features as the reader's for schema 27
// and above, in their own order), then the control memory's validity.
GateResult check_compile_schema_features(const Patch& patch);

// Schema range, name length, node, cable and macro counts.
GateResult check_patch_shape_limits(const Patch& patch);

// For a patch of schema 27 to 46: every admission check in order; on success
// the patch's prepared 128-key tuning table.
tl::expected<PreparedTuning, PatchDocumentError> admit_patch_for_compile(const Patch& patch);

// The node's authored value of `key` widened to binary64, else the catalogue
// default. The kind must have the parameter (an internal error otherwise).
double authored_parameter_or_default(const NodeKind& kind, const ParameterValues& values,
                                     ParameterId key);

// Same kind, reference, reference key and key frequencies, compared as
// numbers (a NaN on either side differs, +0 equals -0).
bool prepared_tuning_tables_equal(const PreparedTuning& a, const PreparedTuning& b) noexcept;

}  // namespace veltrane::synth
