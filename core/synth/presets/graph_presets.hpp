// The built-in graph, modulation, control and noise presets: complete patches
// made by code rather than read from files. Most derive from the base patch
// "Modular warm poly" by editing a copy of it. Each builder is pure and
// allocates the patch it returns; control side only.
#pragma once

namespace veltrane::synth {

struct Patch;

// Two detuned saws through a mixer, a key-tracked lowpass swept by an
// envelope, and one "Brightness" macro on the cutoff.
Patch build_preset_modular_warm_poly();

Patch build_preset_modulated_partial_contours();
Patch build_preset_shared_phase_wave_blend();
Patch build_preset_folded_sine_contours();
Patch build_preset_modular_spectrum_pad();
Patch build_preset_modular_phase_bell();
Patch build_preset_clocked_control_bank();
Patch build_preset_project_synced_eight_step_sequence();
Patch build_preset_delayed_pulse_contours();
Patch build_preset_modular_state_variable_voice();
Patch build_preset_three_row_control_sequence();
Patch build_preset_fractional_sync_lead();
Patch build_preset_modular_colored_noise();
// "Modular colored noise" with physical-Hz noise in place of colored noise.
Patch build_preset_modular_physical_hz_noise();
Patch build_preset_sequential_pitch_routing();
Patch build_preset_modular_independent_unison();
// "Modular independent unison" played monophonically with linear glide.
Patch build_preset_monophonic_stacked_lead();

}  // namespace veltrane::synth
