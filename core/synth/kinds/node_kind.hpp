// What a node of a patch is: the 38 node kinds and their payloads (over the
// option enumerations and kind numbers of node_kind_tag.hpp), the structural
// count check and equality of kinds.
//
// Every operation here allocates nothing and may run on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/base/variant_of_rest.hpp"
#include "core/synth/kinds/additive/additive_payload.hpp"
#include "core/synth/kinds/colored_noise/colored_noise_payload.hpp"
#include "core/synth/kinds/comb_resonator/comb_resonator_payload.hpp"
#include "core/synth/kinds/constant/constant_payload.hpp"
#include "core/synth/kinds/contour_envelope/contour_envelope_payload.hpp"
#include "core/synth/kinds/control_sequencer/control_sequencer_payload.hpp"
#include "core/synth/kinds/envelope/envelope_payload.hpp"
#include "core/synth/kinds/filter/filter_payload.hpp"
#include "core/synth/kinds/filter_bank/filter_bank_payload.hpp"
#include "core/synth/kinds/fm_operator/fm_operator_payload.hpp"
#include "core/synth/kinds/function_generator/function_generator_payload.hpp"
#include "core/synth/kinds/granular/granular_payload.hpp"
#include "core/synth/kinds/ladder_filter/ladder_filter_payload.hpp"
#include "core/synth/kinds/lfo/lfo_payload.hpp"
#include "core/synth/kinds/math/math_payload.hpp"
#include "core/synth/kinds/mixer/mixer_payload.hpp"
#include "core/synth/kinds/multi_wave_oscillator/multi_wave_oscillator_payload.hpp"
#include "core/synth/kinds/musical_clock/musical_clock_payload.hpp"
#include "core/synth/kinds/node_kind_tag.hpp"
#include "core/synth/kinds/noise/noise_payload.hpp"
#include "core/synth/kinds/oscillator/oscillator_payload.hpp"
#include "core/synth/kinds/output/output_payload.hpp"
#include "core/synth/kinds/performance/performance_payload.hpp"
#include "core/synth/kinds/physical_noise/physical_noise_payload.hpp"
#include "core/synth/kinds/sample_hold/sample_hold_payload.hpp"
#include "core/synth/kinds/sample_hold_bank/sample_hold_bank_payload.hpp"
#include "core/synth/kinds/sample_player/sample_player_payload.hpp"
#include "core/synth/kinds/sequential_switch/sequential_switch_payload.hpp"
#include "core/synth/kinds/slew/slew_payload.hpp"
#include "core/synth/kinds/spectral_morph/spectral_morph_payload.hpp"
#include "core/synth/kinds/state_variable_filter/state_variable_filter_payload.hpp"
#include "core/synth/kinds/step_sequencer/step_sequencer_payload.hpp"
#include "core/synth/kinds/sync_oscillator/sync_oscillator_payload.hpp"
#include "core/synth/kinds/trigger_delay/trigger_delay_payload.hpp"
#include "core/synth/kinds/unison/unison_payload.hpp"
#include "core/synth/kinds/unit_delay/unit_delay_payload.hpp"
#include "core/synth/kinds/vca/vca_payload.hpp"
#include "core/synth/kinds/wavefolder/wavefolder_payload.hpp"
#include "core/synth/kinds/wavetable/wavetable_payload.hpp"

namespace veltrane::synth {

// A node's kind: the kind number (the payload's index) and, for the kinds
// that have one, the payload fields in declaration order. A plain value.
struct NodeKind {
  // The payload of each kind, from the kind's folder (<kind>/<kind>_payload.hpp).
#define VT_NODE_KIND_PAYLOAD(name) using name = name##Payload;
  VT_NODE_KINDS(VT_NODE_KIND_PAYLOAD)
#undef VT_NODE_KIND_PAYLOAD

  // Alternatives stand in kind-number order: `payload.index()` is the kind
  // number.
#define VT_NODE_KIND_ALTERNATIVE(name) , name
  using Payload = typename base::VariantOfRest<void VT_NODE_KINDS(VT_NODE_KIND_ALTERNATIVE)>::type;
#undef VT_NODE_KIND_ALTERNATIVE

  Payload payload;

  NodeKindTag tag() const noexcept { return static_cast<NodeKindTag>(payload.index()); }
  std::uint8_t number() const noexcept { return static_cast<std::uint8_t>(payload.index()); }

  friend bool operator==(const NodeKind&, const NodeKind&) = default;
};

static_assert(std::variant_size_v<NodeKind::Payload> == kNodeKindCount);

// The kind's JSON tag ("sync_oscillator").
std::string_view node_kind_tag_name(NodeKindTag tag) noexcept;
// The variant name used in reader messages ("SyncOscillator").
std::string_view node_kind_variant_name(NodeKindTag tag) noexcept;
// The kind number of a JSON tag; exact, case-sensitive match.
std::optional<NodeKindTag> node_kind_tag_from_name(std::string_view name) noexcept;
// A `NodeKind` of the tag with every payload field at zero / option 0.
NodeKind default_node_kind(NodeKindTag tag) noexcept;

// Whether the kind has no payload (bare kinds).
bool is_bare_node_kind(NodeKindTag tag) noexcept;
// Whether the kind carries a payload without fields (`multi_wave_oscillator`,
// `wavefolder`).
bool is_empty_node_kind(NodeKindTag tag) noexcept;

// The kind's primary field as the catalogues read it (a count, or an option's
// position); 0 for the kinds without a primary field.
std::uint8_t node_kind_primary_field(const NodeKind& kind) noexcept;

// Structural check before compiling: the first violated rule's message
// (comb frequency range, count limits, then catalogue consistency). The texts
// are static.
tl::expected<void, std::string_view> validate_node_counts(const NodeKind& kind) noexcept;

// Equal kind numbers and equal payload fields.
bool node_kind_equals(const NodeKind& a, const NodeKind& b) noexcept;

}  // namespace veltrane::synth
