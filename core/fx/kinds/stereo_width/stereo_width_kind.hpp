// The `stereo_width` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace stereo_width_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Stereo width", "linear", 0.0, 2.0, 1.0, 10.0, P::Width, false},
    {"Bass mono cutoff", "Hz", 0.0, 600.0, 0.0, 14.0, P::ImageBassHz, false},
    {"Bass mono slope", "", 0.0, 1.0, 0.0, 0.0, P::ImageBassSlope, true},
    {"Mid trim", "dB", -24.0, 12.0, 0.0, 12.0, P::MidTrimDb, false},
    {"Side shelf frequency", "Hz", 500.0, 12000.0, 3500.0, 14.0, P::SideShelfHz, false},
    {"Side shelf gain", "dB", -12.0, 12.0, 0.0, 12.0, P::SideShelfDb, false},
    {"Image monitor", "", 0.0, 2.0, 0.0, 0.0, P::ImageMonitor, true},
    {"Output trim", "dB", -24.0, 12.0, 0.0, 12.0, P::GainDb, false},
};

}  // namespace stereo_width_kind

// The defaults are neutral where a level is concerned: width is 1, and both trims and the side
// shelf gain are 0 dB, so the 3500 Hz shelf frequency matters only once its gain is moved. The
// slope and monitor rows have an empty unit and a true last flag, so code that shows units must
// cope with empty text.
inline constexpr EffectKindDescriptor kStereoWidthDescriptor{
    .name = "StereoWidth",
    .document_name = "stereo_width",
    .since = 2,
    .parameters = stereo_width_kind::kParameters,
    .processor = EffectProcessorLayoutKind::StereoWidth,
    .plan = {.form = EffectPlanForm::RateOnly},
    .workbench = {.icon = "columns", .accent = {110, 190, 230}},
};

}  // namespace veltrane::fx
