// The port catalogue's tables and lookups. The count-dependent lists are
// stored at their largest count; a smaller count is a prefix of that list,
// because every such list is a fixed head followed by its lanes.
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::synth {
namespace {

constexpr PortDescriptor kPerformanceOutputs[] = {
    {"frequency", "", SignalKind::Hertz},
    {"note", "", SignalKind::Semitones},
    {"gate", "", SignalKind::Gate},
    {"velocity", "", SignalKind::Unipolar},
    {"pressure", "", SignalKind::Unipolar},
    {"mod_wheel", "", SignalKind::Unipolar},
    {"pitch_bend", "", SignalKind::Semitones},
    {"timbre", "", SignalKind::Unipolar},
};

constexpr PortDescriptor kOscillatorInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0", SignalKind::Hertz, PortFallback::Zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::Scalar, PortFallback::Zero, 0},
};

constexpr PortDescriptor kAudioOutputs[] = {
    {"audio", "", SignalKind::Audio},
};

constexpr PortDescriptor kSyncOscillatorInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0", SignalKind::Hertz, PortFallback::Zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::Scalar, PortFallback::Zero, 0},
    {"following_transpose", "0; independent of leading transpose", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"following_linear_fm", "0; signed through-zero modulation", SignalKind::Hertz,
     PortFallback::Zero, 0},
    {"sync_phase_offset", "0 cycles; wrapped reset/pull target", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"sync_strength_offset", "0; added and clamped to 0..1", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"external_sync", "internal cycle clock; connected zero overrides it", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"external_sync_fraction", "0; event fraction in [0,1], invalid fractions suppress it",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"phase_modulation", "0; unit input times index gives following read radians",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"reset", "0; rising frame restarts both phases and consumes sync edges", SignalKind::Gate,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kSyncOscillatorOutputs[] = {
    {"audio", "construction-selected continuous source FIR, scaled by level", SignalKind::Audio},
    {"raw", "unfiltered unity waveform; deliberate diagnostic/control tap", SignalKind::Audio},
    {"leading_phase", "current wrapped leading phase", SignalKind::Unipolar},
    {"following_phase", "current state after a fraction-zero event; before read PM",
     SignalKind::Unipolar},
    {"cycle", "one in the frame owning an internal cycle endpoint", SignalKind::Gate},
    {"cycle_fraction", "fraction within that frame, valid when cycle is one", SignalKind::Unipolar},
    {"sync", "one when the selected non-free sync law applies", SignalKind::Gate},
    {"sync_fraction", "selected event fraction, valid when sync is one", SignalKind::Unipolar},
    {"polarity", "persistent +1/-1 direction multiplier, before signed following Hz",
     SignalKind::Bipolar},
};

constexpr PortDescriptor kMultiWaveOscillatorInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0", SignalKind::Hertz, PortFallback::Zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::Scalar, PortFallback::Zero, 0},
    {"sync_clock_transpose", "0; independent of audible transpose", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"sync_clock_linear_fm", "0; signed through-zero sync clock modulation", SignalKind::Hertz,
     PortFallback::Zero, 0},
    {"sync_phase_offset", "0 cycles; wrapped reset/pull target", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"sync_strength_offset", "0; added and clamped to 0..1", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"external_sync", "internal cycle clock; connected zero overrides it", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"external_sync_fraction", "0; event fraction in [0,1], invalid fractions suppress it",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"phase_modulation", "0; unit input times index gives following read radians",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"reset", "0; rising frame restarts both phases and consumes sync edges", SignalKind::Gate,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kMultiWaveOscillatorOutputs[] = {
    {"sine", "shared audible phase; selected source FIR and level", SignalKind::Audio},
    {"saw", "shared audible phase; selected source FIR and level", SignalKind::Audio},
    {"pulse", "shared audible phase; selected source FIR, pulse width and level",
     SignalKind::Audio},
    {"triangle", "shared audible phase; selected source FIR and level", SignalKind::Audio},
    {"sync_clock_phase", "current wrapped synchronization clock phase", SignalKind::Unipolar},
    {"audible_phase", "current state after a fraction-zero event; before read PM",
     SignalKind::Unipolar},
    {"cycle", "one in the frame owning an internal cycle endpoint", SignalKind::Gate},
    {"cycle_fraction", "fraction within that frame, valid when cycle is one", SignalKind::Unipolar},
    {"sync", "one when the selected non-free sync law applies", SignalKind::Gate},
    {"sync_fraction", "selected event fraction, valid when sync is one", SignalKind::Unipolar},
    {"polarity", "persistent +1/-1 direction multiplier, before signed following Hz",
     SignalKind::Bipolar},
};

constexpr PortDescriptor kWavefolderInputs[] = {
    {"input", "0; raw audio or CV signal", SignalKind::Audio, PortFallback::Zero, 0},
    {"drive_cv", "0; added to fold drive before sanitization", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"bias_cv", "0; added to input bias before sanitization", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"threshold_cv", "0; added to fold threshold before sanitization", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"mix_cv", "0; added to aligned dry/folded mix before sanitization", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"reset", "0; rising edge clears both interval endpoints before this sample", SignalKind::Gate,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kWavefolderOutputs[] = {
    {"output", "aligned dry/folded mix times output gain plus output offset", SignalKind::Audio},
    {"folded", "analytic interval average, scaled by this sample's fold threshold",
     SignalKind::Audio},
    {"dry", "raw input averaged with the preceding sample; half-sample alignment",
     SignalKind::Audio},
    {"polarity", "current normalized transfer slope, +1 or -1; right-hand cusp slope",
     SignalKind::Bipolar},
};

constexpr PortDescriptor kCombResonatorInputs[] = {
    {"audio", "0; graph audio excitation, scaled by excitation gain", SignalKind::Audio,
     PortFallback::Zero, 0},
    {"frequency", "note frequency with pitch bend; fundamental target for either feedback polarity",
     SignalKind::Hertz, PortFallback::NoteFrequency, 0},
    {"transpose", "0; added before the shared exact exponential tuning law", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"linear_fm", "0; added after ratio/transposition, then bounded to available pitch",
     SignalKind::Hertz, PortFallback::Zero, 0},
    {"feedback_offset", "0; added to signed feedback before its strict stable bound",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"damping_offset", "0; added to one-pole memory before 0..=0.95 sanitization",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"decay_offset", "0; ignored in direct-feedback mode", SignalKind::Milliseconds,
     PortFallback::Zero, 0},
    {"mix_offset", "0; added to dry/resonant mix before 0..=1 sanitization", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"reset", "0; rising edge invalidates resonance history before this sample", SignalKind::Gate,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kCombResonatorOutputs[] = {
    {"audio",
     "dry/resonant mix times output gain; current excitation creates a same-sample dependency",
     SignalKind::Audio},
    {"wet", "resonant response before output gain and mix", SignalKind::Audio},
    {"dry", "current excitation after input gain, before output gain and mix", SignalKind::Audio},
    {"loop", "current excitation plus filtered feedback, written to delay history",
     SignalKind::Audio},
    {"damped", "delayed history after the one-pole loop filter", SignalKind::Audio},
    {"feedback", "damped history times the actual signed feedback coefficient", SignalKind::Audio},
    {"actual_feedback", "actual signed stable feedback; may differ from decay-mode target",
     SignalKind::Scalar},
    {"delay_samples",
     "integer history offset plus interpolation weight; phase tuning includes loop damping, not "
     "graph latency",
     SignalKind::Scalar},
    {"decay_limited",
     "1 when the modal decay target requires feedback above the stable bound; otherwise 0",
     SignalKind::Gate},
    {"tuning_frequency",
     "effective bounded tuning target at the internal graph rate; direct-feedback mode aligns loop "
     "phase, uncapped decay modes target a modal pole",
     SignalKind::Hertz},
};

constexpr PortDescriptor kCombResonatorDecayInputs[] = {
    {"audio", "0; graph audio excitation, scaled by excitation gain", SignalKind::Audio,
     PortFallback::Zero, 0},
    {"frequency", "note frequency with pitch bend; fundamental target for either feedback polarity",
     SignalKind::Hertz, PortFallback::NoteFrequency, 0},
    {"transpose", "0; added before the shared exact exponential tuning law", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"linear_fm", "0; added after ratio/transposition, then bounded to available pitch",
     SignalKind::Hertz, PortFallback::Zero, 0},
    {"feedback_offset", "0; ignored in modal-decay modes; polarity is construction-time",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"damping_offset", "0; added to one-pole memory before 0..=0.95 sanitization",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"decay_offset", "0; added to fundamental decay target before 50..=60000 ms sanitization",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"mix_offset", "0; added to dry/resonant mix before 0..=1 sanitization", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"reset", "0; rising edge invalidates resonance history before this sample", SignalKind::Gate,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kUnisonInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0", SignalKind::Hertz, PortFallback::Zero, 0},
    {"pulse_width", "0; added to parameter", SignalKind::Scalar, PortFallback::Zero, 0},
    {"detune_offset", "0; added to outer detune in cents", SignalKind::Cents, PortFallback::Zero,
     0},
    {"spread_offset", "0; added to symmetric stereo spread", SignalKind::Scalar, PortFallback::Zero,
     0},
};

constexpr PortDescriptor kUnisonOutputs[] = {
    {"left", "", SignalKind::Audio},         {"right", "", SignalKind::Audio},
    {"oscillator01", "", SignalKind::Audio}, {"oscillator02", "", SignalKind::Audio},
    {"oscillator03", "", SignalKind::Audio}, {"oscillator04", "", SignalKind::Audio},
    {"oscillator05", "", SignalKind::Audio}, {"oscillator06", "", SignalKind::Audio},
    {"oscillator07", "", SignalKind::Audio}, {"oscillator08", "", SignalKind::Audio},
    {"oscillator09", "", SignalKind::Audio}, {"oscillator10", "", SignalKind::Audio},
    {"oscillator11", "", SignalKind::Audio}, {"oscillator12", "", SignalKind::Audio},
    {"oscillator13", "", SignalKind::Audio}, {"oscillator14", "", SignalKind::Audio},
    {"oscillator15", "", SignalKind::Audio}, {"oscillator16", "", SignalKind::Audio},
};

constexpr PortDescriptor kFmOperatorInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::Hertz, PortFallback::Zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::Scalar,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kAdditiveInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::Hertz, PortFallback::Zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"envelope_gate", "note gate", SignalKind::Gate, PortFallback::NoteGate, 0},
};

constexpr PortDescriptor kWavetableInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::Hertz, PortFallback::Zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"position_offset", "0; added to normalized frame position", SignalKind::Scalar,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kLfoOutputs[] = {
    {"modulation", "", SignalKind::Bipolar},
};

constexpr PortDescriptor kEnvelopeInputs[] = {
    {"gate", "note gate", SignalKind::Gate, PortFallback::NoteGate, 0},
};

constexpr PortDescriptor kEnvelopeOutputs[] = {
    {"envelope", "", SignalKind::Unipolar},
};

constexpr PortDescriptor kFilterInputs[] = {
    {"audio", "0", SignalKind::Audio, PortFallback::Zero, 0},
    {"cutoff_offset", "0; added to key tracking", SignalKind::Semitones, PortFallback::Zero, 0},
    {"resonance_offset", "0; added to parameter", SignalKind::Scalar, PortFallback::Zero, 0},
};

constexpr PortDescriptor kStateVariableFilterInputs[] = {
    {"audio", "0", SignalKind::Audio, PortFallback::Zero, 0},
    {"cutoff_offset", "0; added before exponential transposition", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"q_offset", "0; added to physical Q", SignalKind::QualityFactor, PortFallback::Zero, 0},
    {"input_gain_offset", "0; added to input gain", SignalKind::Decibels, PortFallback::Zero, 0},
};

constexpr PortDescriptor kStateVariableFilterOutputs[] = {
    {"mixed", "", SignalKind::Audio},
    {"lowpass", "", SignalKind::Audio},
    {"bandpass", "raw response; peak gain Q", SignalKind::Audio},
    {"highpass", "", SignalKind::Audio},
    {"notch", "lowpass + highpass", SignalKind::Audio},
    {"allpass", "lowpass + highpass - bandpass / Q", SignalKind::Audio},
    {"normalized_bandpass", "unity peak gain", SignalKind::Audio},
};

constexpr PortDescriptor kLadderFilterInputs[] = {
    {"audio", "0", SignalKind::Audio, PortFallback::Zero, 0},
    {"cutoff_offset", "0; added to key tracking", SignalKind::Semitones, PortFallback::Zero, 0},
    {"resonance_offset", "0; added to parameter", SignalKind::Scalar, PortFallback::Zero, 0},
    {"drive_offset", "0; added to input drive", SignalKind::Decibels, PortFallback::Zero, 0},
};

constexpr PortDescriptor kLadderFilterOutputs[] = {
    {"audio", "", SignalKind::Audio},       {"lowpass_6", "", SignalKind::Audio},
    {"lowpass_12", "", SignalKind::Audio},  {"lowpass_18", "", SignalKind::Audio},
    {"lowpass_24", "", SignalKind::Audio},  {"highpass_24", "", SignalKind::Audio},
    {"bandpass_12", "", SignalKind::Audio}, {"bandpass_24", "", SignalKind::Audio},
};

constexpr PortDescriptor kFilterBankInputs[] = {
    {"audio", "0", SignalKind::Audio, PortFallback::Zero, 0},
    {"tuning_offset", "0; added to global tuning and key tracking", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"q_offset", "0; added to bandpass Q", SignalKind::Scalar, PortFallback::Zero, 0},
    {"mix_offset", "0; added to dry/wet", SignalKind::Scalar, PortFallback::Zero, 0},
    {"lowpass_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_1_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_2_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_3_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_4_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_5_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_6_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_7_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_8_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_9_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_10_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_11_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"band_12_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
    {"highpass_level_offset", "0; added to band level", SignalKind::Scalar, PortFallback::Zero, 0},
};

constexpr PortDescriptor kFilterBankOutputs[] = {
    {"audio", "", SignalKind::Audio},    {"lowpass", "", SignalKind::Audio},
    {"band_1", "", SignalKind::Audio},   {"band_2", "", SignalKind::Audio},
    {"band_3", "", SignalKind::Audio},   {"band_4", "", SignalKind::Audio},
    {"band_5", "", SignalKind::Audio},   {"band_6", "", SignalKind::Audio},
    {"band_7", "", SignalKind::Audio},   {"band_8", "", SignalKind::Audio},
    {"band_9", "", SignalKind::Audio},   {"band_10", "", SignalKind::Audio},
    {"band_11", "", SignalKind::Audio},  {"band_12", "", SignalKind::Audio},
    {"highpass", "", SignalKind::Audio},
};

constexpr PortDescriptor kMixerInputs[] = {
    {"input_1", "0", SignalKind::Scalar, PortFallback::Zero, 0},
    {"input_2", "0", SignalKind::Scalar, PortFallback::Zero, 0},
    {"input_3", "0", SignalKind::Scalar, PortFallback::Zero, 0},
    {"input_4", "0", SignalKind::Scalar, PortFallback::Zero, 0},
};

constexpr PortDescriptor kValueOutputs[] = {
    {"value", "", SignalKind::Scalar},
};

constexpr PortDescriptor kVcaInputs[] = {
    {"audio", "0", SignalKind::Audio, PortFallback::Zero, 0},
    {"control", "1", SignalKind::Unipolar, PortFallback::One, 0},
};

constexpr PortDescriptor kMathInputs[] = {
    {"a", "0", SignalKind::Scalar, PortFallback::Zero, 0},
    {"b", "0", SignalKind::Scalar, PortFallback::Zero, 0},
};

constexpr PortDescriptor kColoredNoiseInputs[] = {
    {"reset", "0; rising edge restarts random and filter histories", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"slope_offset", "0; added at each internal sample", SignalKind::DecibelsPerOctave,
     PortFallback::Zero, 0},
    {"range_start_shift", "0; multiplies start frequency by 2^(shift/12)", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"range_end_shift", "0; multiplies end frequency by 2^(shift/12)", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"reference_shift", "0; multiplies reference frequency by 2^(shift/12)", SignalKind::Semitones,
     PortFallback::Zero, 0},
    {"amplitude", "1; signed output multiplier", SignalKind::Scalar, PortFallback::One, 0},
};

constexpr PortDescriptor kColoredNoiseOutputs[] = {
    {"audio", "colored times level and amplitude plus offset", SignalKind::Audio},
    {"raw", "colored before level/amplitude/offset", SignalKind::Audio},
    {"white", "same underlying uniform draw before spectrum shaping", SignalKind::Audio},
};

constexpr PortDescriptor kSampleHoldInputs[] = {
    {"value", "0", SignalKind::Scalar, PortFallback::Zero, 0},
    {"trigger", "note gate", SignalKind::Gate, PortFallback::NoteGate, 0},
};

constexpr PortDescriptor kSampleHoldBankInputs[] = {
    {"clock", "note gate; fallback for each unwired lane clock", SignalKind::Gate,
     PortFallback::NoteGate, 0},
    {"reset", "no source; rising edge loads all current reset values", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"enable", "1; low retains raw samples, consumes edges and mutes capture/track flags",
     SignalKind::Gate, PortFallback::One, 0},
    {"signal01", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock01", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset01", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal02", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock02", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset02", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal03", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock03", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset03", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal04", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock04", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset04", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal05", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock05", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset05", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal06", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock06", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset06", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal07", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock07", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset07", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal08", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock08", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset08", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal09", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock09", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset09", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal10", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock10", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset10", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal11", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock11", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset11", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal12", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock12", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset12", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal13", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock13", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset13", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal14", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock14", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset14", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal15", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock15", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset15", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal16", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock16", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset16", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal17", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock17", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset17", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal18", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock18", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset18", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal19", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock19", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset19", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal20", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock20", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset20", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal21", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock21", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset21", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal22", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock22", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset22", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal23", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock23", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset23", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal24", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock24", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset24", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal25", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock25", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset25", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal26", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock26", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset26", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal27", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock27", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset27", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal28", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock28", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset28", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal29", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock29", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset29", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal30", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock30", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset30", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal31", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock31", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset31", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"signal32", "0; finite values captured without changing their bits", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"clock32", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset32", "no source; rising edge loads this lane's current reset value", SignalKind::Gate,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kSampleHoldBankOutputs[] = {
    {"any_sampled", "1 if any lane captured on this internal frame, including continuous tracking",
     SignalKind::Gate},
    {"any_tracking", "1 if any valid clock opens an enabled track gate", SignalKind::Gate},
    {"raw01", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value01", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled01", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking01", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw02", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value02", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled02", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking02", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw03", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value03", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled03", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking03", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw04", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value04", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled04", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking04", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw05", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value05", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled05", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking05", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw06", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value06", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled06", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking06", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw07", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value07", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled07", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking07", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw08", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value08", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled08", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking08", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw09", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value09", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled09", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking09", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw10", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value10", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled10", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking10", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw11", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value11", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled11", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking11", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw12", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value12", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled12", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking12", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw13", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value13", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled13", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking13", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw14", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value14", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled14", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking14", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw15", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value15", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled15", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking15", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw16", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value16", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled16", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking16", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw17", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value17", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled17", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking17", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw18", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value18", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled18", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking18", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw19", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value19", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled19", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking19", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw20", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value20", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled20", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking20", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw21", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value21", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled21", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking21", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw22", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value22", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled22", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking22", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw23", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value23", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled23", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking23", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw24", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value24", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled24", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking24", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw25", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value25", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled25", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking25", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw26", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value26", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled26", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking26", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw27", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value27", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled27", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking27", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw28", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value28", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled28", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking28", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw29", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value29", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled29", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking29", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw30", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value30", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled30", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking30", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw31", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value31", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled31", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking31", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
    {"raw32", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value32", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled32", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking32", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
};

constexpr PortDescriptor kTriggerDelayInputs[] = {
    {"reset", "no source; rising edge cancels all jobs before trigger arrivals", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"enable", "1; low pauses time and mutes pulse/events while tracking edges", SignalKind::Gate,
     PortFallback::One, 0},
    {"trigger01", "note gate; rising edge requests a pulse", SignalKind::Gate,
     PortFallback::NoteGate, 0},
    {"delay_offset01", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset01", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger02", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset02", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset02", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger03", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset03", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset03", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger04", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset04", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset04", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger05", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset05", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset05", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger06", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset06", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset06", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger07", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset07", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset07", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger08", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset08", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset08", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger09", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset09", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset09", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger10", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset10", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset10", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger11", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset11", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset11", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger12", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset12", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset12", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger13", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset13", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset13", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger14", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset14", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset14", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger15", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset15", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset15", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger16", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset16", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset16", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger17", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset17", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset17", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger18", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset18", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset18", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger19", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset19", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset19", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger20", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset20", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset20", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger21", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset21", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset21", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger22", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset22", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset22", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger23", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset23", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset23", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger24", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset24", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset24", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger25", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset25", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset25", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger26", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset26", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset26", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger27", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset27", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset27", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger28", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset28", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset28", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger29", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset29", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset29", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger30", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset30", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset30", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger31", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset31", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset31", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"trigger32", "no source; rising edge requests a pulse", SignalKind::Gate, PortFallback::Zero,
     0},
    {"delay_offset32", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
    {"width_offset32", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds, PortFallback::Zero, 0},
};

constexpr PortDescriptor kTriggerDelayOutputs[] = {
    {"any_busy", "1 if any channel waits or has an active pulse, including while paused",
     SignalKind::Gate},
    {"any_event", "1 on any fired event; includes zero-width pulses", SignalKind::Gate},
    {"gate01", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event01", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy01", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate02", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event02", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy02", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate03", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event03", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy03", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate04", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event04", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy04", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate05", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event05", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy05", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate06", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event06", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy06", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate07", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event07", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy07", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate08", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event08", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy08", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate09", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event09", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy09", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate10", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event10", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy10", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate11", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event11", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy11", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate12", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event12", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy12", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate13", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event13", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy13", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate14", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event14", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy14", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate15", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event15", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy15", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate16", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event16", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy16", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate17", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event17", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy17", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate18", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event18", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy18", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate19", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event19", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy19", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate20", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event20", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy20", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate21", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event21", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy21", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate22", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event22", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy22", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate23", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event23", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy23", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate24", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event24", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy24", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate25", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event25", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy25", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate26", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event26", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy26", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate27", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event27", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy27", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate28", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event28", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy28", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate29", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event29", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy29", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate30", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event30", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy30", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate31", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event31", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy31", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
    {"gate32", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event32", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy32", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
};

constexpr PortDescriptor kSlewInputs[] = {
    {"target", "0; units defined by the routed signal", SignalKind::Scalar, PortFallback::Zero, 0},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"bypass", "0; high tracks target before hold is considered", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"hold", "0; high retains state while reset edge detection continues", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"rise_offset", "0; added to rise rate then sanitized", SignalKind::SignalPerSecond,
     PortFallback::Zero, 0},
    {"fall_offset", "0; added to fall rate then sanitized", SignalKind::SignalPerSecond,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kSlewOutputs[] = {
    {"value", "raw state times gain plus offset", SignalKind::Scalar},
    {"raw", "internal state before gain/offset", SignalKind::Scalar},
    {"rising", "1 when this sample's internal change is positive", SignalKind::Gate},
    {"falling", "1 when this sample's internal change is negative", SignalKind::Gate},
    {"moving", "1 when this sample changes internal state, including reset/bypass",
     SignalKind::Gate},
};

constexpr PortDescriptor kSlewExponentialInputs[] = {
    {"target", "0; units defined by the routed signal", SignalKind::Scalar, PortFallback::Zero, 0},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"bypass", "0; high tracks target before hold is considered", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"hold", "0; high retains state while reset edge detection continues", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"rise_offset", "0; added to rise time constant then sanitized", SignalKind::Milliseconds,
     PortFallback::Zero, 0},
    {"fall_offset", "0; added to fall time constant then sanitized", SignalKind::Milliseconds,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kStepSequencerInputs[] = {
    {"clock", "internal clock; duty controls its gate width", SignalKind::Gate, PortFallback::Zero,
     0},
    {"enable", "note gate", SignalKind::Gate, PortFallback::NoteGate, 0},
};

constexpr PortDescriptor kStepSequencerOutputs[] = {
    {"pitch", "", SignalKind::Semitones},
    {"gate", "", SignalKind::Gate},
};

constexpr PortDescriptor kMusicalClockOutputs[] = {
    {"phase", "", SignalKind::Unipolar},   {"pulse", "", SignalKind::Gate},
    {"sine", "", SignalKind::Bipolar},     {"cosine", "", SignalKind::Bipolar},
    {"quarter_hz", "", SignalKind::Hertz}, {"playing", "", SignalKind::Gate},
};

constexpr PortDescriptor kSequentialSwitchInputs[] = {
    {"clock", "no source; a connected rising edge advances immediately", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"reset", "no source; a connected rising edge selects reset stage before clock/address",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"enable", "1; low mutes output and holds stage while tracking edges", SignalKind::Gate,
     PortFallback::One, 0},
    {"address", "no override; a connected cable selects a rounded zero-based index",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"input01", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input02", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input03", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input04", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input05", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input06", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input07", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input08", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input09", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input10", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input11", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input12", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input13", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input14", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input15", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"input16", "0; independently trimmed scalar signal", SignalKind::Scalar, PortFallback::Zero,
     0},
};

constexpr PortDescriptor kSequentialSwitchOutputs[] = {
    {"value", "selected input times channel gain/output gain plus offset; zero when disabled",
     SignalKind::Scalar},
    {"index", "zero-based active stage, including while disabled", SignalKind::Scalar},
    {"changed", "1 only when this sample changes stage, including reset/address/length",
     SignalKind::Gate},
    {"wrapped", "1 on forward/reverse clock wrap; ping-pong turns do not wrap", SignalKind::Gate},
    {"stage01", "", SignalKind::Gate},
    {"stage02", "", SignalKind::Gate},
    {"stage03", "", SignalKind::Gate},
    {"stage04", "", SignalKind::Gate},
    {"stage05", "", SignalKind::Gate},
    {"stage06", "", SignalKind::Gate},
    {"stage07", "", SignalKind::Gate},
    {"stage08", "", SignalKind::Gate},
    {"stage09", "", SignalKind::Gate},
    {"stage10", "", SignalKind::Gate},
    {"stage11", "", SignalKind::Gate},
    {"stage12", "", SignalKind::Gate},
    {"stage13", "", SignalKind::Gate},
    {"stage14", "", SignalKind::Gate},
    {"stage15", "", SignalKind::Gate},
    {"stage16", "", SignalKind::Gate},
};

constexpr PortDescriptor kControlSequencerInputs[] = {
    {"clock", "internal clock; a connected clock owns gate width and advances on rising edges",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"reset", "no source; rising edge resets before stop, direct selection and clock",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"enable", "note gate; low pauses phase and mutes gates while tracking trigger edges",
     SignalKind::Gate, PortFallback::NoteGate, 0},
    {"address", "no override; connected rounded zero-based address holds selection",
     SignalKind::Scalar, PortFallback::Zero, 0},
    {"rate_offset", "0; added to internal rate then clamped to 0..1000 Hz", SignalKind::Hertz,
     PortFallback::Zero, 0},
    {"start", "no source; rising edge resumes a pause or advances past a Stop step",
     SignalKind::Gate, PortFallback::Zero, 0},
    {"stop", "no source; rising edge pauses phase before direct selection", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"trigger01", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger02", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger03", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger04", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger05", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger06", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger07", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger08", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger09", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger10", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger11", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger12", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger13", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger14", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger15", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger16", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger17", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger18", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger19", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger20", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger21", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger22", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger23", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger24", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger25", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger26", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger27", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger28", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger29", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger30", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger31", "", SignalKind::Gate, PortFallback::Zero, 0},
    {"trigger32", "", SignalKind::Gate, PortFallback::Zero, 0},
};

constexpr PortDescriptor kControlSequencerOutputs[] = {
    {"row1", "selected row 1 value times gain plus offset; holds while paused", SignalKind::Scalar},
    {"row2", "selected row 2 value times gain plus offset; holds while paused", SignalKind::Scalar},
    {"row3", "selected row 3 value times gain plus offset; holds while paused", SignalKind::Scalar},
    {"index", "zero-based active step", SignalKind::Scalar},
    {"gate", "normal running step gate; low when disabled, skipped or stopped", SignalKind::Gate},
    {"entered", "1 on step entry, including reset and direct selection", SignalKind::Gate},
    {"wrapped", "1 on forward/reverse wrap; ping-pong turns do not wrap", SignalKind::Gate},
    {"stopped", "1 while manually paused, at a Stop step, ended or all steps skipped",
     SignalKind::Gate},
    {"phase", "internal period phase in [0,1); external clock reports 0", SignalKind::Scalar},
    {"ended", "1 on one-shot termination", SignalKind::Gate},
    {"stage01", "", SignalKind::Gate},
    {"stage02", "", SignalKind::Gate},
    {"stage03", "", SignalKind::Gate},
    {"stage04", "", SignalKind::Gate},
    {"stage05", "", SignalKind::Gate},
    {"stage06", "", SignalKind::Gate},
    {"stage07", "", SignalKind::Gate},
    {"stage08", "", SignalKind::Gate},
    {"stage09", "", SignalKind::Gate},
    {"stage10", "", SignalKind::Gate},
    {"stage11", "", SignalKind::Gate},
    {"stage12", "", SignalKind::Gate},
    {"stage13", "", SignalKind::Gate},
    {"stage14", "", SignalKind::Gate},
    {"stage15", "", SignalKind::Gate},
    {"stage16", "", SignalKind::Gate},
    {"stage17", "", SignalKind::Gate},
    {"stage18", "", SignalKind::Gate},
    {"stage19", "", SignalKind::Gate},
    {"stage20", "", SignalKind::Gate},
    {"stage21", "", SignalKind::Gate},
    {"stage22", "", SignalKind::Gate},
    {"stage23", "", SignalKind::Gate},
    {"stage24", "", SignalKind::Gate},
    {"stage25", "", SignalKind::Gate},
    {"stage26", "", SignalKind::Gate},
    {"stage27", "", SignalKind::Gate},
    {"stage28", "", SignalKind::Gate},
    {"stage29", "", SignalKind::Gate},
    {"stage30", "", SignalKind::Gate},
    {"stage31", "", SignalKind::Gate},
    {"stage32", "", SignalKind::Gate},
};

constexpr PortDescriptor kUnitDelayInputs[] = {
    {"value", "0", SignalKind::Scalar, PortFallback::Zero, 0},
};

constexpr PortDescriptor kOutputInputs[] = {
    {"left", "0", SignalKind::Audio, PortFallback::Zero, 0},
    {"right", "left input", SignalKind::Audio, PortFallback::Input, 0},
};

constexpr PortDescriptor kOutputOutputs[] = {
    {"left", "", SignalKind::Audio},
    {"right", "", SignalKind::Audio},
};

constexpr PortDescriptor kFunctionGeneratorInputs[] = {
    {"gate", "note gate", SignalKind::Gate, PortFallback::NoteGate, 0},
    {"trigger", "0; rising edge restarts even with a low gate", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"hold", "0; freezes time while control edges are observed", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"time_scale_offset", "0; added to physical time multiplier", SignalKind::Scalar,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kFunctionGeneratorOutputs[] = {
    {"value", "raw function times gain plus offset", SignalKind::Scalar},
    {"raw", "unscaled signed function value", SignalKind::Scalar},
    {"phase", "current segment fraction; complete/sustain 1", SignalKind::Unipolar},
    {"segment", "one-based active segment; idle/complete 0", SignalKind::Scalar},
    {"active", "segment, sustain or blocked loop", SignalKind::Gate},
    {"segment_end", "one or more segments ended at this sample", SignalKind::Gate},
    {"cycle", "loop boundary taken at this sample", SignalKind::Gate},
    {"complete", "final segment finished; endpoint retained", SignalKind::Gate},
    {"blocked_loop", "zero-time loop detected; edit or reset to resume", SignalKind::Gate},
};

constexpr PortDescriptor kSpectralMorphInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::Hertz, PortFallback::Zero, 0},
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"envelope_gate", "note gate", SignalKind::Gate, PortFallback::NoteGate, 0},
    {"morph_position", "0; scaled by morph_cv_amount before the scan range", SignalKind::Scalar,
     PortFallback::Zero, 0},
};

constexpr PortDescriptor kSamplePlayerInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::Hertz, PortFallback::Zero, 0},
    {"speed_offset", "0; added to signed playback speed", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"position_offset", "0; scaled by position_cv_amount", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"gate", "note gate", SignalKind::Gate, PortFallback::NoteGate, 0},
    {"trigger", "0; a rising edge restarts at authored sample_offset", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"crossfade_offset", "0; added in source milliseconds", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"gain", "1", SignalKind::Scalar, PortFallback::One, 0},
    {"freeze", "0; high freezes the integrated cursor", SignalKind::Gate, PortFallback::Zero, 0},
};

constexpr PortDescriptor kSamplePlayerOutputs[] = {
    {"left", "", SignalKind::Audio},
    {"right", "", SignalKind::Audio},
    {"position", "whole-asset normalized cursor", SignalKind::Unipolar},
    {"finished", "1 after one-shot completion until the next launch", SignalKind::Gate},
};

constexpr PortDescriptor kGranularInputs[] = {
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency,
     0},
    {"transpose", "0", SignalKind::Semitones, PortFallback::Zero, 0},
    {"linear_fm", "0; signed through-zero modulation", SignalKind::Hertz, PortFallback::Zero, 0},
    {"speed_offset", "0; added to signed common grain speed", SignalKind::Scalar,
     PortFallback::Zero, 0},
    {"position_offset", "0; scaled by position_cv_amount", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"density_offset", "0; added to grain density", SignalKind::Hertz, PortFallback::Zero, 0},
    {"size_offset", "0; added to duration in milliseconds", SignalKind::Scalar, PortFallback::Zero,
     0},
    {"gate", "note gate; low stops new automatic grains", SignalKind::Gate, PortFallback::NoteGate,
     0},
    {"trigger", "0; a rising edge launches one grain even with zero density/gate", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"pan_offset", "0; added to birth pan", SignalKind::Bipolar, PortFallback::Zero, 0},
    {"freeze", "0; high holds scan position while grains keep reading", SignalKind::Gate,
     PortFallback::Zero, 0},
    {"gain", "1", SignalKind::Scalar, PortFallback::One, 0},
};

constexpr PortDescriptor kGranularOutputs[] = {
    {"left", "", SignalKind::Audio},
    {"right", "", SignalKind::Audio},
    {"active_grains", "current active grain count", SignalKind::Scalar},
    {"overflow", "1 for a refused birth in this graph sample", SignalKind::Gate},
    {"position", "current scan within source region", SignalKind::Unipolar},
};

// A count-dependent list for `count` lanes: the head and the first `count`
// lanes of the full list, or nothing when `count` is outside 1 to `max_count`.
std::span<const PortDescriptor> with_lanes(std::span<const PortDescriptor> full, std::size_t head,
                                           std::size_t per_lane, std::uint8_t count,
                                           std::uint8_t max_count) noexcept {
  if (count < 1 || count > max_count) return {};
  return full.first(head + per_lane * count);
}

}  // namespace

std::span<const PortDescriptor> node_input_ports(NodeKindTag kind, std::uint8_t primary) noexcept {
  switch (kind) {
    case NodeKindTag::Performance:
    case NodeKindTag::Lfo:
    case NodeKindTag::Noise:
    case NodeKindTag::MusicalClock:
    case NodeKindTag::Constant:
      return {};
    case NodeKindTag::Oscillator:
      return kOscillatorInputs;
    case NodeKindTag::SyncOscillator:
      return kSyncOscillatorInputs;
    case NodeKindTag::MultiWaveOscillator:
      return kMultiWaveOscillatorInputs;
    case NodeKindTag::Wavefolder:
      return kWavefolderInputs;
    case NodeKindTag::CombResonator:
      // One list for "feedback", one shared by both decay modes.
      if (primary == static_cast<std::uint8_t>(CombMode::Feedback)) return kCombResonatorInputs;
      return kCombResonatorDecayInputs;
    case NodeKindTag::Unison:
      return kUnisonInputs;
    case NodeKindTag::FmOperator:
      return kFmOperatorInputs;
    case NodeKindTag::Additive:
      return kAdditiveInputs;
    case NodeKindTag::Wavetable:
      return kWavetableInputs;
    case NodeKindTag::Envelope:
    case NodeKindTag::ContourEnvelope:
      return kEnvelopeInputs;
    case NodeKindTag::Filter:
      return kFilterInputs;
    case NodeKindTag::StateVariableFilter:
      return kStateVariableFilterInputs;
    case NodeKindTag::LadderFilter:
      return kLadderFilterInputs;
    case NodeKindTag::FilterBank:
      return kFilterBankInputs;
    case NodeKindTag::Mixer:
      return kMixerInputs;
    case NodeKindTag::Vca:
      return kVcaInputs;
    case NodeKindTag::Math:
      return kMathInputs;
    case NodeKindTag::ColoredNoise:
    case NodeKindTag::PhysicalNoise:
      return kColoredNoiseInputs;
    case NodeKindTag::SampleHold:
      return kSampleHoldInputs;
    case NodeKindTag::SampleHoldBank:
      return with_lanes(kSampleHoldBankInputs, 3, 3, primary, kMaxSampleHoldBankChannels);
    case NodeKindTag::TriggerDelay:
      return with_lanes(kTriggerDelayInputs, 2, 3, primary, kMaxTriggerDelayChannels);
    case NodeKindTag::Slew:
      if (primary == static_cast<std::uint8_t>(SlewMode::Linear)) return kSlewInputs;
      return kSlewExponentialInputs;
    case NodeKindTag::StepSequencer:
      return kStepSequencerInputs;
    case NodeKindTag::SequentialSwitch:
      return with_lanes(kSequentialSwitchInputs, 4, 1, primary, kMaxSequentialSwitchChannels);
    case NodeKindTag::ControlSequencer:
      return with_lanes(kControlSequencerInputs, 7, 1, primary, kMaxControlSequencerSteps);
    case NodeKindTag::UnitDelay:
      return kUnitDelayInputs;
    case NodeKindTag::Output:
      return kOutputInputs;
    case NodeKindTag::FunctionGenerator:
      return kFunctionGeneratorInputs;
    case NodeKindTag::SpectralMorph:
      return kSpectralMorphInputs;
    case NodeKindTag::SamplePlayer:
      return kSamplePlayerInputs;
    case NodeKindTag::Granular:
      return kGranularInputs;
  }
  return {};
}

std::span<const PortDescriptor> node_output_ports(NodeKindTag kind, std::uint8_t primary) noexcept {
  switch (kind) {
    case NodeKindTag::Performance:
      return kPerformanceOutputs;
    case NodeKindTag::Oscillator:
    case NodeKindTag::FmOperator:
    case NodeKindTag::Additive:
    case NodeKindTag::Wavetable:
    case NodeKindTag::Filter:
    case NodeKindTag::Vca:
    case NodeKindTag::Noise:
    case NodeKindTag::SpectralMorph:
      return kAudioOutputs;
    case NodeKindTag::SyncOscillator:
      return kSyncOscillatorOutputs;
    case NodeKindTag::MultiWaveOscillator:
      return kMultiWaveOscillatorOutputs;
    case NodeKindTag::Wavefolder:
      return kWavefolderOutputs;
    case NodeKindTag::CombResonator:
      return kCombResonatorOutputs;
    case NodeKindTag::Unison:
      return with_lanes(kUnisonOutputs, 2, 1, primary, kMaxUnisonOscillators);
    case NodeKindTag::Lfo:
      return kLfoOutputs;
    case NodeKindTag::Envelope:
    case NodeKindTag::ContourEnvelope:
      return kEnvelopeOutputs;
    case NodeKindTag::StateVariableFilter:
      return kStateVariableFilterOutputs;
    case NodeKindTag::LadderFilter:
      return kLadderFilterOutputs;
    case NodeKindTag::FilterBank:
      return kFilterBankOutputs;
    case NodeKindTag::Mixer:
    case NodeKindTag::Math:
    case NodeKindTag::SampleHold:
    case NodeKindTag::UnitDelay:
    case NodeKindTag::Constant:
      return kValueOutputs;
    case NodeKindTag::ColoredNoise:
    case NodeKindTag::PhysicalNoise:
      return kColoredNoiseOutputs;
    case NodeKindTag::SampleHoldBank:
      return with_lanes(kSampleHoldBankOutputs, 2, 4, primary, kMaxSampleHoldBankChannels);
    case NodeKindTag::TriggerDelay:
      return with_lanes(kTriggerDelayOutputs, 2, 3, primary, kMaxTriggerDelayChannels);
    case NodeKindTag::Slew:
      return kSlewOutputs;
    case NodeKindTag::StepSequencer:
      return kStepSequencerOutputs;
    case NodeKindTag::MusicalClock:
      return kMusicalClockOutputs;
    case NodeKindTag::SequentialSwitch:
      return with_lanes(kSequentialSwitchOutputs, 4, 1, primary, kMaxSequentialSwitchChannels);
    case NodeKindTag::ControlSequencer:
      return with_lanes(kControlSequencerOutputs, 10, 1, primary, kMaxControlSequencerSteps);
    case NodeKindTag::Output:
      return kOutputOutputs;
    case NodeKindTag::FunctionGenerator:
      return kFunctionGeneratorOutputs;
    case NodeKindTag::SamplePlayer:
      return kSamplePlayerOutputs;
    case NodeKindTag::Granular:
      return kGranularOutputs;
  }
  return {};
}

}  // namespace veltrane::synth
