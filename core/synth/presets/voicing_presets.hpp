// The built-in sampled, voicing, function-generator and spectral presets: the
// sampled presets over a generated stereo test signal, the driven ladder and
// filter-bank voices, the slew, multi-segment and spectral-morph presets in
// each of their modes, and the additive presets. Like the graph presets they
// derive from "Modular warm poly"; each builder is pure and allocates the
// patch it returns. Control side only.
#pragma once

#include "core/synth/kinds/node_kind.hpp"

namespace veltrane::synth {

struct Patch;

// The base patch reduced to one sampler node (`sampler`, reading sample 1)
// into the output, over the preset test signal as sample 1.
Patch build_sampled_preset_base(const NodeKind& sampler);

Patch build_preset_modular_stereo_grain_cloud();
Patch build_preset_modular_stereo_sample_loop();
Patch build_preset_modular_driven_ladder();
Patch build_preset_modular_spectral_voice();
// "Modular Linear slew sequence" or "Modular Exponential slew sequence".
Patch build_preset_slew_sequence(SlewMode mode);
// "Modular OneShot multi-segment motion" or "Modular Gated multi-segment
// motion".
Patch build_preset_multi_segment_motion(FunctionGeneratorMode mode);
Patch build_preset_modular_additive_glass();
// "Modular additive glass" with a contour envelope on every partial.
Patch build_preset_evolving_additive_contours();
// The evolving contours read from a five-frame spectrum scanned by an LFO:
// "Modular spectral morph Polar" or "Modular spectral morph Cartesian".
Patch build_preset_spectral_morph_scan(SpectralInterpolation interpolation);

}  // namespace veltrane::synth
