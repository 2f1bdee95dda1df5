// The effect kinds' descriptors, gathered in kind order: the one list that
// every per-kind table is built from. A kind's descriptor stands in its own
// folder; adding a kind adds its include here and its line to
// `VT_EFFECT_KINDS`, and the build checks that the two agree.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/fx/kinds/acoustic_room/acoustic_room_kind.hpp"
#include "core/fx/kinds/auto_pan/auto_pan_kind.hpp"
#include "core/fx/kinds/chorus/chorus_kind.hpp"
#include "core/fx/kinds/compressor/compressor_kind.hpp"
#include "core/fx/kinds/de_esser/de_esser_kind.hpp"
#include "core/fx/kinds/dynamic_equalizer/dynamic_equalizer_kind.hpp"
#include "core/fx/kinds/echo/echo_kind.hpp"
#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/kinds/effect_kind_id.hpp"
#include "core/fx/kinds/envelope_filter/envelope_filter_kind.hpp"
#include "core/fx/kinds/equalizer/equalizer_kind.hpp"
#include "core/fx/kinds/expander/expander_kind.hpp"
#include "core/fx/kinds/flanger/flanger_kind.hpp"
#include "core/fx/kinds/gain/gain_kind.hpp"
#include "core/fx/kinds/harmonic_drive/harmonic_drive_kind.hpp"
#include "core/fx/kinds/harmonic_tremolo/harmonic_tremolo_kind.hpp"
#include "core/fx/kinds/input/input_kind.hpp"
#include "core/fx/kinds/linked_bus_dynamics/linked_bus_dynamics_kind.hpp"
#include "core/fx/kinds/mixer/mixer_kind.hpp"
#include "core/fx/kinds/multiband_compressor/multiband_compressor_kind.hpp"
#include "core/fx/kinds/octave_synth/octave_synth_kind.hpp"
#include "core/fx/kinds/pattern_delay/pattern_delay_kind.hpp"
#include "core/fx/kinds/phaser/phaser_kind.hpp"
#include "core/fx/kinds/resonance_suppressor/resonance_suppressor_kind.hpp"
#include "core/fx/kinds/reverb/reverb_kind.hpp"
#include "core/fx/kinds/room_reverb/room_reverb_kind.hpp"
#include "core/fx/kinds/rotary_speaker/rotary_speaker_kind.hpp"
#include "core/fx/kinds/saturation/saturation_kind.hpp"
#include "core/fx/kinds/soft_clipper/soft_clipper_kind.hpp"
#include "core/fx/kinds/stereo_chorus/stereo_chorus_kind.hpp"
#include "core/fx/kinds/stereo_delay/stereo_delay_kind.hpp"
#include "core/fx/kinds/stereo_detune/stereo_detune_kind.hpp"
#include "core/fx/kinds/stereo_phaser/stereo_phaser_kind.hpp"
#include "core/fx/kinds/stereo_tremolo/stereo_tremolo_kind.hpp"
#include "core/fx/kinds/stereo_width/stereo_width_kind.hpp"
#include "core/fx/kinds/transient_shaper/transient_shaper_kind.hpp"
#include "core/fx/kinds/true_peak_limiter/true_peak_limiter_kind.hpp"

namespace veltrane::fx {

inline constexpr std::array<EffectKindDescriptor, kEffectKindCount> kEffectKindDescriptors{{
#define VT_EFFECT_KIND_DESCRIPTOR(id) k##id##Descriptor,
    VT_EFFECT_KINDS(VT_EFFECT_KIND_DESCRIPTOR)
#undef VT_EFFECT_KIND_DESCRIPTOR
}};

// By id: the names in documents ("stereo_width") and in reader messages
// ("StereoWidth").
inline constexpr std::array<std::string_view, kEffectKindCount> kEffectKindDocumentNames = [] {
  std::array<std::string_view, kEffectKindCount> names{};
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    names[i] = kEffectKindDescriptors[i].document_name;
  }
  return names;
}();
inline constexpr std::array<std::string_view, kEffectKindCount> kEffectKindVariantNames{{
#define VT_EFFECT_KIND_VARIANT_NAME(id) #id,
    VT_EFFECT_KINDS(VT_EFFECT_KIND_VARIANT_NAME)
#undef VT_EFFECT_KIND_VARIANT_NAME
}};

namespace effect_kind_list {

// A kind plans storage exactly when it has a processor, and only a delay-line
// plan names the lines it lays out.
constexpr bool plan_fits_processor(const EffectKindDescriptor& kind) {
  const bool none = kind.processor == EffectProcessorLayoutKind::None;
  if ((kind.plan.form == EffectPlanForm::None) != none) return false;
  return (kind.plan.form == EffectPlanForm::DelayLines) == (kind.plan.delay_lines != nullptr) &&
         kind.plan.copies >= 1;
}

// Each descriptor stands at its kind's position under its own name, with a
// document name, a first schema version, a processor and a storage plan that
// fits it and a palette icon; no two kinds share a document name.
constexpr bool descriptors_are_consistent() {
  for (std::size_t i = 0; i < kEffectKindCount; ++i) {
    const EffectKindDescriptor& kind = kEffectKindDescriptors[i];
    if (kind.name != kEffectKindVariantNames[i] || kind.document_name.empty()) return false;
    if (kind.since == 0) return false;
    if (!plan_fits_processor(kind) || kind.workbench.icon.empty()) return false;
    // A processor is numbered by the first kind that has it.
    const auto processor = static_cast<std::size_t>(kind.processor);
    if (kind.processor != EffectProcessorLayoutKind::None &&
        (processor > i || kEffectKindDescriptors[processor].processor != kind.processor)) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (kEffectKindDescriptors[j].document_name == kind.document_name) return false;
    }
  }
  return true;
}
static_assert(descriptors_are_consistent());

}  // namespace effect_kind_list

}  // namespace veltrane::fx
