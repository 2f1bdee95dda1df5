// The node kinds' descriptors, gathered in kind-number order: the one list
// that every per-kind table is built from. A kind's descriptor stands in its
// own folder; adding a kind adds its include here and its line to
// `VT_NODE_KINDS`, and the build checks that the two agree.
#pragma once

#include <array>
#include <cstddef>

#include "core/synth/kinds/additive/additive_kind.hpp"
#include "core/synth/kinds/colored_noise/colored_noise_kind.hpp"
#include "core/synth/kinds/comb_resonator/comb_resonator_kind.hpp"
#include "core/synth/kinds/constant/constant_kind.hpp"
#include "core/synth/kinds/contour_envelope/contour_envelope_kind.hpp"
#include "core/synth/kinds/control_sequencer/control_sequencer_kind.hpp"
#include "core/synth/kinds/envelope/envelope_kind.hpp"
#include "core/synth/kinds/filter/filter_kind.hpp"
#include "core/synth/kinds/filter_bank/filter_bank_kind.hpp"
#include "core/synth/kinds/fm_operator/fm_operator_kind.hpp"
#include "core/synth/kinds/function_generator/function_generator_kind.hpp"
#include "core/synth/kinds/granular/granular_kind.hpp"
#include "core/synth/kinds/ladder_filter/ladder_filter_kind.hpp"
#include "core/synth/kinds/lfo/lfo_kind.hpp"
#include "core/synth/kinds/math/math_kind.hpp"
#include "core/synth/kinds/mixer/mixer_kind.hpp"
#include "core/synth/kinds/multi_wave_oscillator/multi_wave_oscillator_kind.hpp"
#include "core/synth/kinds/musical_clock/musical_clock_kind.hpp"
#include "core/synth/kinds/node_kind_descriptor.hpp"
#include "core/synth/kinds/node_kind_tag.hpp"
#include "core/synth/kinds/noise/noise_kind.hpp"
#include "core/synth/kinds/oscillator/oscillator_kind.hpp"
#include "core/synth/kinds/output/output_kind.hpp"
#include "core/synth/kinds/performance/performance_kind.hpp"
#include "core/synth/kinds/physical_noise/physical_noise_kind.hpp"
#include "core/synth/kinds/sample_hold/sample_hold_kind.hpp"
#include "core/synth/kinds/sample_hold_bank/sample_hold_bank_kind.hpp"
#include "core/synth/kinds/sample_player/sample_player_kind.hpp"
#include "core/synth/kinds/sequential_switch/sequential_switch_kind.hpp"
#include "core/synth/kinds/slew/slew_kind.hpp"
#include "core/synth/kinds/spectral_morph/spectral_morph_kind.hpp"
#include "core/synth/kinds/state_variable_filter/state_variable_filter_kind.hpp"
#include "core/synth/kinds/step_sequencer/step_sequencer_kind.hpp"
#include "core/synth/kinds/sync_oscillator/sync_oscillator_kind.hpp"
#include "core/synth/kinds/trigger_delay/trigger_delay_kind.hpp"
#include "core/synth/kinds/unison/unison_kind.hpp"
#include "core/synth/kinds/unit_delay/unit_delay_kind.hpp"
#include "core/synth/kinds/vca/vca_kind.hpp"
#include "core/synth/kinds/wavefolder/wavefolder_kind.hpp"
#include "core/synth/kinds/wavetable/wavetable_kind.hpp"

namespace veltrane::synth {

inline constexpr std::array<NodeKindDescriptor, kNodeKindCount> kNodeKindDescriptors{{
#define VT_NODE_KIND_DESCRIPTOR(name) k##name##Descriptor,
    VT_NODE_KINDS(VT_NODE_KIND_DESCRIPTOR)
#undef VT_NODE_KIND_DESCRIPTOR
}};

namespace node_kind_list {

constexpr std::array<std::string_view, kNodeKindCount> kListedNames{{
#define VT_NODE_KIND_LISTED_NAME(name) #name,
    VT_NODE_KINDS(VT_NODE_KIND_LISTED_NAME)
#undef VT_NODE_KIND_LISTED_NAME
}};

// Each descriptor stands at its kind number under its own name, with a tag
// name, a processor, a palette row and an add-module entry of its own kind;
// no two kinds share a tag name.
constexpr bool descriptors_are_consistent() {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKindDescriptor& kind = kNodeKindDescriptors[i];
    if (kind.name != kListedNames[i] || kind.tag_name.empty()) return false;
    if (kind.processing.processor.empty() || kind.workbench.palette.empty()) return false;
    if (kind.module_template.kind.payload.index() != i) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kNodeKindDescriptors[j].tag_name == kind.tag_name) return false;
    }
  }
  return true;
}
static_assert(kNodeKindDescriptors.size() == kNodeKindCount);
static_assert(descriptors_are_consistent());

}  // namespace node_kind_list
}  // namespace veltrane::synth
