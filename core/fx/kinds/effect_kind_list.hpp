// The effect kinds' descriptors, gathered in kind order: the one list that
// every per-kind table is built from. A kind's descriptor stands in its own
// folder, and the build includes it from the kind's line in
// `VT_EFFECT_KINDS`: adding a kind adds that line and its folder.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/kinds/effect_kind_id.hpp"
// Each kind's descriptor, from its folder, in kind order.
#include "core/fx/kinds/effect_kind_descriptors.inc"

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
