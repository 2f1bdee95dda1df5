// The port catalogue's lists, composed at compile time: shared heads are
// named once and joined, and the numbered lanes of the count-dependent lists
// are generated from a row of lane ports, each named by its prefix and the
// lane number in two digits. Included only where the node kind rows are
// built.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/synth/kinds/node_kind_info.hpp"

namespace veltrane::synth::port_tables {

// Internal linkage: only the kind module's own source emits these tables.
namespace {

// Takes a braced list as a built-in array so that the compiler counts the entries into `N`. A port
// added to a list changes the array's size, and that of the lists joined from it, with no number
// to edit. The list needs at least one entry, as `N` can't be deduced from an empty one.
template <std::size_t N>
constexpr std::array<PortDescriptor, N> ports(const PortDescriptor (&list)[N]) {
  std::array<PortDescriptor, N> out{};
  std::copy(list, list + N, out.begin());
  return out;
}

// Concatenates the parts in argument order. The size is the sum of the part sizes, so four
// one-port lists give an array of 4; at least one part is needed, because a `+` fold over an empty
// pack doesn't compile. A part's ports are shifted by the total size of the parts before it, so
// growing a shared head moves every later position, which cables store.
template <std::size_t... N>
constexpr std::array<PortDescriptor, (N + ...)> join(
    const std::array<PortDescriptor, N>&... parts) {
  std::array<PortDescriptor, (N + ...)> out{};
  // Carries the end of one part to the start of the next. A comma fold evaluates left to right, so
  // parts can't land out of order: sizes 4, 2 and 6 are written from offsets 0, 4 and 6.
  auto at = out.begin();
  ((at = std::copy(parts.begin(), parts.end(), at)), ...);
  return out;
}

// One port of a lane; lane k names it `prefix` followed by k in two digits.
struct LanePort {
  // Name without its number: `oscillator` becomes `oscillator01` in lane 1. The digits also keep a
  // lane port such as `clock01` apart from a shared `clock` in the head.
  std::string_view prefix;
  std::string_view text;
  SignalKind signal = SignalKind::Audio;
  // Copied unchanged into the lane descriptors. There is no field for a fallback position, so
  // `PortFallback::Input` in a lane would mean input 0.
  PortFallback unwired = PortFallback::Zero;
};

// The lanes of a count-dependent list, stored up to the kind's largest count.
struct PortLanes {
  // A view, not a copy: the row's array must live as long as the tables, which namespace-scope
  // constants do.
  std::span<const LanePort> row;
  // Largest lane count of the kind, not the count of a given node. It must stay at 99 or below,
  // since names hold two digits.
  std::uint8_t count = 0;
  // Lane 1, where it differs from the others (with the same prefixes).
  std::span<const LanePort> first = {};
};

// Measures the name storage: a port takes its prefix plus two digits in each lane. The row
// `signal`, `clock`, `reset` gives 8 + 7 + 7 = 22 bytes per lane, with no terminators. Only `row`
// is measured, which is why `first` has to repeat the same prefixes.
constexpr std::size_t lane_name_bytes(const PortLanes& lanes) {
  std::size_t bytes = 0;
  for (const LanePort& port : lanes.row) bytes += port.prefix.size() + 2;
  return bytes * lanes.count;
}

// The list `Head` followed by every lane of `Lanes`; the generated names live
// in `kNames`.
template <const auto& Head, const PortLanes& Lanes>
struct LanedPorts {
  static constexpr std::size_t kNameBytes = lane_name_bytes(Lanes);
  // The head plus all lanes at the largest count. `first` replaces lane 1 rather than adding one,
  // so it isn't counted and must have as many ports as `row`.
  static constexpr std::size_t kSize = Head.size() + Lanes.row.size() * Lanes.count;

  // Keeps the generated characters in static storage because the descriptors hold only a
  // `string_view`; a name built inside the lambda for `kList` would be gone once it returned.
  // Names run lane by lane and port by port without separators, as in
  // `trigger01delay_offset01width_offset01trigger02`.
  static constexpr std::array<char, kNameBytes> kNames = [] {
    std::array<char, kNameBytes> names{};
    std::size_t at = 0;
    for (std::size_t lane = 1; lane <= Lanes.count; ++lane) {
      for (const LanePort& port : Lanes.row) {
        for (const char c : port.prefix) names[at++] = c;
        // Tens digit, then units: lane 7 gives `07` and lane 12 gives `12`. Lane 100 would put the
        // character after `9` in the tens place.
        names[at++] = static_cast<char>('0' + lane / 10);
        names[at++] = static_cast<char>('0' + lane % 10);
      }
    }
    return names;
  }();

  // Copies the head, then appends the lanes in the same lane and port order as `kNames`. Because
  // the two walks agree, a running offset is enough to find each name; changing the order of one
  // loop alone would give ports the wrong names.
  static constexpr std::array<PortDescriptor, kSize> kList = [] {
    std::array<PortDescriptor, kSize> list{};
    auto at = std::copy(Head.begin(), Head.end(), list.begin());
    std::size_t name_at = 0;
    for (std::size_t lane = 1; lane <= Lanes.count; ++lane) {
      // An empty `first` means that all lanes are alike; otherwise it stands in for the whole row
      // of lane 1.
      const auto row = lane == 1 && !Lanes.first.empty() ? Lanes.first : Lanes.row;
      for (const LanePort& port : row) {
        // The same width that was written for this port. In the trigger delay row the widths are
        // 9, 14 and 14, so the names of lane 2 start at byte 37.
        const std::size_t length = port.prefix.size() + 2;
        *at++ = PortDescriptor{std::string_view(kNames.data() + name_at, length), port.text,
                               port.signal, port.unwired, 0};
        name_at += length;
      }
    }
    return list;
  }();
};

// Packs a laned list into a `PortListSpec`. The stored list holds the largest count and the lanes
// come last, so a smaller count is a leading part of it: with a head of 2 and one port per lane, a
// count of 3 covers the first 2 + 3 * 1 = 5 ports. Raising the largest count therefore leaves
// existing positions alone.
template <const auto& Head, const PortLanes& Lanes>
constexpr PortListSpec laned_ports() {
  // The casts need a head and a row of at most 255 ports each; a larger size would wrap without an
  // error.
  return {.form = ListForm::Prefix,
          .list = LanedPorts<Head, Lanes>::kList,
          .lanes = {.head = static_cast<std::uint8_t>(Head.size()),
                    .per_lane = static_cast<std::uint8_t>(Lanes.row.size())}};
}

// First part of both pitch heads, which keeps `frequency` at position 0 in the lists built from
// them. Unwired, it follows the note instead of reading 0.
constexpr auto kNoteFrequencyInput = ports({
    {"frequency", "note frequency with pitch bend", SignalKind::Hertz, PortFallback::NoteFrequency},
});

// An entry that names only three members takes `Zero` as its fallback and 0 as its fallback
// position from the member defaults of `PortDescriptor`.
constexpr auto kTransposeInput = ports({
    {"transpose", "0", SignalKind::Semitones},
});

// Shares the name `linear_fm` with `kSignedLinearFmInput`. A list takes one or the other, as names
// must be unique within a list.
constexpr auto kLinearFmInput = ports({
    {"linear_fm", "0", SignalKind::Hertz},
});

// An offset, not a replacement: with no cable the parameter alone sets the width.
constexpr auto kPulseWidthInput = ports({
    {"pulse_width", "0; added to parameter", SignalKind::Scalar},
});

// Same name, unit and fallback as `kLinearFmInput`; only the text differs, so nothing but the
// description tells the two apart once they are in a list.
constexpr auto kSignedLinearFmInput = ports({
    {"linear_fm", "0; signed through-zero modulation", SignalKind::Hertz},
});

// With an index of 2, an input of 0.5 shifts the phase by 1 radian.
constexpr auto kPhaseModulationInput = ports({
    {"phase_modulation", "0; unit input times index gives radians", SignalKind::Scalar},
});

constexpr auto kNoteGateInput = ports({
    {"gate", "note gate", SignalKind::Gate, PortFallback::NoteGate},
});

// The pitch inputs of the oscillators that read a pulse width.
constexpr auto kOscillatorPitchInputs =
    join(kNoteFrequencyInput, kTransposeInput, kLinearFmInput, kPulseWidthInput);

// The pitch inputs of the sources with through-zero FM.
constexpr auto kSignedPitchInputs =
    join(kNoteFrequencyInput, kTransposeInput, kSignedLinearFmInput);

// Extends the signed pitch head at its end, which keeps positions 0 to 2 and puts
// `phase_modulation` at 3.
constexpr auto kPhaseModulatedPitchInputs = join(kSignedPitchInputs, kPhaseModulationInput);

// Positions run from `frequency` at 0 to `timbre` at 7. `frequency` is in hertz while `note` and
// `pitch_bend` are in semitones, so they don't suit the same pitch input.
constexpr auto kPerformanceOutputs = ports({
    {"frequency", "", SignalKind::Hertz},
    {"note", "", SignalKind::Semitones},
    {"gate", "", SignalKind::Gate},
    {"velocity", "", SignalKind::Unipolar},
    {"pressure", "", SignalKind::Unipolar},
    {"mod_wheel", "", SignalKind::Unipolar},
    {"pitch_bend", "", SignalKind::Semitones},
    {"timbre", "", SignalKind::Unipolar},
});

constexpr auto kAudioOutputs = ports({
    {"audio", "", SignalKind::Audio},
});

constexpr auto kValueOutputs = ports({
    {"value", "", SignalKind::Scalar},
});

// Inputs of the synchronising oscillators after their second pitch.
constexpr auto kSyncControlInputs = ports({
    {"sync_phase_offset", "0 cycles; wrapped reset/pull target", SignalKind::Scalar},
    {"sync_strength_offset", "0; added and clamped to 0..1", SignalKind::Scalar},
    {"external_sync", "internal cycle clock; connected zero overrides it", SignalKind::Gate},
    {"external_sync_fraction", "0; event fraction in [0,1], invalid fractions suppress it",
     SignalKind::Scalar},
    {"phase_modulation", "0; unit input times index gives following read radians",
     SignalKind::Scalar},
    {"reset", "0; rising frame restarts both phases and consumes sync edges", SignalKind::Gate},
});

// Second pitch of the sync oscillator. The `following_` prefix is needed because `transpose` and
// `linear_fm` are already taken by the pitch head in the joined list.
constexpr auto kFollowingPitchInputs = ports({
    {"following_transpose", "0; independent of leading transpose", SignalKind::Semitones},
    {"following_linear_fm", "0; signed through-zero modulation", SignalKind::Hertz},
});

// Twelve inputs: leading pitch and pulse width at 0 to 3, following pitch at 4 and 5, sync
// controls at 6 to 11. Inserting a port into an earlier part would move the ones after it.
constexpr auto kSyncOscillatorInputs =
    join(kOscillatorPitchInputs, kFollowingPitchInputs, kSyncControlInputs);

constexpr auto kSyncClockPitchInputs = ports({
    {"sync_clock_transpose", "0; independent of audible transpose", SignalKind::Semitones},
    {"sync_clock_linear_fm", "0; signed through-zero sync clock modulation", SignalKind::Hertz},
});

// Agrees with `kSyncOscillatorInputs` position for position from 6 on, because both second-pitch
// parts hold two ports: `reset` is 11 in either list. Growing just one of those parts would end
// that.
constexpr auto kMultiWaveOscillatorInputs =
    join(kOscillatorPitchInputs, kSyncClockPitchInputs, kSyncControlInputs);

// Cycle and sync events of the synchronising oscillators.
constexpr auto kSyncEventOutputs = ports({
    {"cycle", "one in the frame owning an internal cycle endpoint", SignalKind::Gate},
    {"cycle_fraction", "fraction within that frame, valid when cycle is one", SignalKind::Unipolar},
    {"sync", "one when the selected non-free sync law applies", SignalKind::Gate},
    {"sync_fraction", "selected event fraction, valid when sync is one", SignalKind::Unipolar},
    {"polarity", "persistent +1/-1 direction multiplier, before signed following Hz",
     SignalKind::Bipolar},
});

// By its text, `raw` skips both the source filter and the level that shape `audio`, so the two can
// differ in loudness as well as in spectrum.
constexpr auto kSyncOscillatorSignalOutputs = ports({
    {"audio", "construction-selected continuous source FIR, scaled by level", SignalKind::Audio},
    {"raw", "unfiltered unity waveform; deliberate diagnostic/control tap", SignalKind::Audio},
    {"leading_phase", "current wrapped leading phase", SignalKind::Unipolar},
    {"following_phase", "current state after a fraction-zero event; before read PM",
     SignalKind::Unipolar},
});

// Four signal ports come first, so the shared events start at 4 with `cycle`.
constexpr auto kSyncOscillatorOutputs = join(kSyncOscillatorSignalOutputs, kSyncEventOutputs);

// The four waveforms share one audible phase, so they keep their alignment when a patch mixes
// them. Level applies to all four, pulse width only to `pulse`.
constexpr auto kMultiWaveSignalOutputs = ports({
    {"sine", "shared audible phase; selected source FIR and level", SignalKind::Audio},
    {"saw", "shared audible phase; selected source FIR and level", SignalKind::Audio},
    {"pulse", "shared audible phase; selected source FIR, pulse width and level",
     SignalKind::Audio},
    {"triangle", "shared audible phase; selected source FIR and level", SignalKind::Audio},
    {"sync_clock_phase", "current wrapped synchronization clock phase", SignalKind::Unipolar},
    {"audible_phase", "current state after a fraction-zero event; before read PM",
     SignalKind::Unipolar},
});

// Eleven outputs, 0 to 10. Six signal ports come before the events, so `sync` is 8 here but 6 in
// `kSyncOscillatorOutputs`, although the events themselves are the same list.
constexpr auto kMultiWaveOscillatorOutputs = join(kMultiWaveSignalOutputs, kSyncEventOutputs);

// The `_cv` inputs are added to their parameters before sanitization, so the limits apply to the
// sum and not to the input alone.
constexpr auto kWavefolderInputs = ports({
    {"input", "0; raw audio or CV signal", SignalKind::Audio},
    {"drive_cv", "0; added to fold drive before sanitization", SignalKind::Scalar},
    {"bias_cv", "0; added to input bias before sanitization", SignalKind::Scalar},
    {"threshold_cv", "0; added to fold threshold before sanitization", SignalKind::Scalar},
    {"mix_cv", "0; added to aligned dry/folded mix before sanitization", SignalKind::Scalar},
    {"reset", "0; rising edge clears both interval endpoints before this sample", SignalKind::Gate},
});

constexpr auto kWavefolderOutputs = ports({
    {"output", "aligned dry/folded mix times output gain plus output offset", SignalKind::Audio},
    {"folded", "analytic interval average, scaled by this sample's fold threshold",
     SignalKind::Audio},
    {"dry", "raw input averaged with the preceding sample; half-sample alignment",
     SignalKind::Audio},
    {"polarity", "current normalized transfer slope, +1 or -1; right-hand cusp slope",
     SignalKind::Bipolar},
});

// Positions 0 to 3 in every comb mode. Unwired, `frequency` follows the note, so `transpose` and
// `linear_fm` have a pitch to act on without a cable.
constexpr auto kCombExcitationInputs = ports({
    {"audio", "0; graph audio excitation, scaled by excitation gain", SignalKind::Audio},
    {"frequency", "note frequency with pitch bend; fundamental target for either feedback polarity",
     SignalKind::Hertz, PortFallback::NoteFrequency},
    {"transpose", "0; added before the shared exact exponential tuning law", SignalKind::Semitones},
    {"linear_fm", "0; added after ratio/transposition, then bounded to available pitch",
     SignalKind::Hertz},
});

constexpr auto kCombFeedbackOffsetInput = ports({
    {"feedback_offset", "0; added to signed feedback before its strict stable bound",
     SignalKind::Scalar},
});

// Stands at position 4 in the decay modes, where the port is listed but has no effect. It has to
// keep the name and place of `kCombFeedbackOffsetInput`, or the same stored cable would mean
// another input after a change of mode.
constexpr auto kCombDecayFeedbackOffsetInput = ports({
    {"feedback_offset", "0; ignored in modal-decay modes; polarity is construction-time",
     SignalKind::Scalar},
});

constexpr auto kCombDampingInput = ports({
    {"damping_offset", "0; added to one-pole memory before 0..=0.95 sanitization",
     SignalKind::Scalar},
});

// Listed for the feedback mode even though that mode ignores it: it holds position 6, so that
// `mix_offset` and `reset` stay at 7 and 8 in both lists.
constexpr auto kCombFeedbackDecayOffsetInput = ports({
    {"decay_offset", "0; ignored in direct-feedback mode", SignalKind::Milliseconds},
});

// Same name, unit and position as the port the feedback mode ignores. The range of 50 to 60000 ms
// applies to the parameter plus the offset, so the offset itself may be negative.
constexpr auto kCombDecayOffsetInput = ports({
    {"decay_offset", "0; added to fundamental decay target before 50..=60000 ms sanitization",
     SignalKind::Milliseconds},
});

constexpr auto kCombMixResetInputs = ports({
    {"mix_offset", "0; added to dry/resonant mix before 0..=1 sanitization", SignalKind::Scalar},
    {"reset", "0; rising edge invalidates resonance history before this sample", SignalKind::Gate},
});

// Mode "feedback".
constexpr auto kCombResonatorFeedbackInputs =
    join(kCombExcitationInputs, kCombFeedbackOffsetInput, kCombDampingInput,
         kCombFeedbackDecayOffsetInput, kCombMixResetInputs);

// Modes "decay_positive" and "decay_negative".
constexpr auto kCombResonatorDecayInputs =
    join(kCombExcitationInputs, kCombDecayFeedbackOffsetInput, kCombDampingInput,
         kCombDecayOffsetInput, kCombMixResetInputs);

// Ten outputs, 0 to 9, of which `loop`, `damped` and `feedback` tap the loop. `feedback` is
// `damped` times the actual coefficient, and `loop` adds the excitation: a `damped` of 0.5 with a
// coefficient of -0.8 gives a `feedback` of -0.4, and an excitation of 1 then makes `loop` 0.6.
constexpr auto kCombResonatorOutputs = ports({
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
});

constexpr auto kUnisonSpreadInputs = ports({
    {"detune_offset", "0; added to outer detune in cents", SignalKind::Cents},
    {"spread_offset", "0; added to symmetric stereo spread", SignalKind::Scalar},
});

// The pulse-width pitch head takes 0 to 3, so `detune_offset` is 4 and `spread_offset` is 5.
constexpr auto kUnisonInputs = join(kOscillatorPitchInputs, kUnisonSpreadInputs);

// Shared head of the unison, sample player and granular outputs, which puts `left` at 0 and
// `right` at 1 in all three. A port added here would move the state and oscillator outputs behind
// it.
constexpr auto kStereoOutputs = ports({
    {"left", "", SignalKind::Audio},
    {"right", "", SignalKind::Audio},
});

// Same fallback as `kNoteGateInput` under another name, so an unwired envelope still follows the
// note.
constexpr auto kEnvelopeGateInput = ports({
    {"envelope_gate", "note gate", SignalKind::Gate, PortFallback::NoteGate},
});

constexpr auto kAdditiveInputs = join(kPhaseModulatedPitchInputs, kEnvelopeGateInput);

constexpr auto kPositionOffsetInput = ports({
    {"position_offset", "0; added to normalized frame position", SignalKind::Scalar},
});

// `position_offset` lands at 4, the place of `envelope_gate` in `kAdditiveInputs`; the two lists
// agree only up to `phase_modulation` at 3.
constexpr auto kWavetableInputs = join(kPhaseModulatedPitchInputs, kPositionOffsetInput);

// Scaling comes before the scan range: an input of 0.5 with a `morph_cv_amount` of 0.4 contributes
// 0.2.
constexpr auto kMorphPositionInput = ports({
    {"morph_position", "0; scaled by morph_cv_amount before the scan range", SignalKind::Scalar},
});

// Begins with exactly the ports of `kAdditiveInputs` and adds `morph_position` at 5.
constexpr auto kSpectralMorphInputs =
    join(kPhaseModulatedPitchInputs, kEnvelopeGateInput, kMorphPositionInput);

// Swings from -1 to 1, unlike the envelope output below, which stays within 0 to 1; the signal
// kind is what records the difference.
constexpr auto kLfoOutputs = ports({
    {"modulation", "", SignalKind::Bipolar},
});

constexpr auto kEnvelopeOutputs = ports({
    {"envelope", "", SignalKind::Unipolar},
});

// Also the head of the ladder filter's list, so a port added here would move `drive_offset` from
// its position 3.
constexpr auto kFilterInputs = ports({
    {"audio", "0", SignalKind::Audio},
    {"cutoff_offset", "0; added to key tracking", SignalKind::Semitones},
    {"resonance_offset", "0; added to parameter", SignalKind::Scalar},
});

constexpr auto kLadderDriveInput = ports({
    {"drive_offset", "0; added to input drive", SignalKind::Decibels},
});

constexpr auto kLadderFilterInputs = join(kFilterInputs, kLadderDriveInput);

// Not joined from `kFilterInputs`, because port 2 differs: it is `q_offset`, a quality factor,
// instead of the scalar `resonance_offset`.
constexpr auto kStateVariableFilterInputs = ports({
    {"audio", "0", SignalKind::Audio},
    {"cutoff_offset", "0; added before exponential transposition", SignalKind::Semitones},
    {"q_offset", "0; added to physical Q", SignalKind::QualityFactor},
    {"input_gain_offset", "0; added to input gain", SignalKind::Decibels},
});

// `notch` and `allpass` are combinations of the basic responses. With a lowpass of 0.3, a highpass
// of 0.2, a bandpass of 0.8 and a Q of 2, `notch` is 0.5 and `allpass` is 0.5 - 0.8 / 2 = 0.1.
constexpr auto kStateVariableFilterOutputs = ports({
    {"mixed", "", SignalKind::Audio},
    {"lowpass", "", SignalKind::Audio},
    {"bandpass", "raw response; peak gain Q", SignalKind::Audio},
    {"highpass", "", SignalKind::Audio},
    {"notch", "lowpass + highpass", SignalKind::Audio},
    {"allpass", "lowpass + highpass - bandpass / Q", SignalKind::Audio},
    {"normalized_bandpass", "unity peak gain", SignalKind::Audio},
});

constexpr auto kLadderFilterOutputs = ports({
    {"audio", "", SignalKind::Audio},
    {"lowpass_6", "", SignalKind::Audio},
    {"lowpass_12", "", SignalKind::Audio},
    {"lowpass_18", "", SignalKind::Audio},
    {"lowpass_24", "", SignalKind::Audio},
    {"highpass_24", "", SignalKind::Audio},
    {"bandpass_12", "", SignalKind::Audio},
    {"bandpass_24", "", SignalKind::Audio},
});

// Band n has its level at position 4 + n: band 1 at 5, band 12 at 16, between
// `lowpass_level_offset` at 4 and `highpass_level_offset` at 17. These names are written by hand
// with unpadded numbers, unlike the two-digit names of generated lanes.
constexpr auto kFilterBankInputs = ports({
    {"audio", "0", SignalKind::Audio},
    {"tuning_offset", "0; added to global tuning and key tracking", SignalKind::Semitones},
    {"q_offset", "0; added to bandpass Q", SignalKind::Scalar},
    {"mix_offset", "0; added to dry/wet", SignalKind::Scalar},
    {"lowpass_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_1_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_2_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_3_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_4_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_5_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_6_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_7_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_8_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_9_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_10_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_11_level_offset", "0; added to band level", SignalKind::Scalar},
    {"band_12_level_offset", "0; added to band level", SignalKind::Scalar},
    {"highpass_level_offset", "0; added to band level", SignalKind::Scalar},
});

// Same band order as the level inputs but three positions earlier: band n is at 1 + n and
// `highpass` at 14, against 17 for its level.
constexpr auto kFilterBankOutputs = ports({
    {"audio", "", SignalKind::Audio},
    {"lowpass", "", SignalKind::Audio},
    {"band_1", "", SignalKind::Audio},
    {"band_2", "", SignalKind::Audio},
    {"band_3", "", SignalKind::Audio},
    {"band_4", "", SignalKind::Audio},
    {"band_5", "", SignalKind::Audio},
    {"band_6", "", SignalKind::Audio},
    {"band_7", "", SignalKind::Audio},
    {"band_8", "", SignalKind::Audio},
    {"band_9", "", SignalKind::Audio},
    {"band_10", "", SignalKind::Audio},
    {"band_11", "", SignalKind::Audio},
    {"band_12", "", SignalKind::Audio},
    {"highpass", "", SignalKind::Audio},
});

// Names count from 1 and positions from 0, so `input_3` is position 2.
constexpr auto kMixerInputs = ports({
    {"input_1", "0", SignalKind::Scalar},
    {"input_2", "0", SignalKind::Scalar},
    {"input_3", "0", SignalKind::Scalar},
    {"input_4", "0", SignalKind::Scalar},
});

// An unwired `control` reads 1, so it leaves the audio at full level; a fallback of 0 would
// silence the node until a cable was added. The text and the fallback state the same value and
// have to change together.
constexpr auto kVcaInputs = ports({
    {"audio", "0", SignalKind::Audio},
    {"control", "1", SignalKind::Unipolar, PortFallback::One},
});

constexpr auto kMathInputs = ports({
    {"a", "0", SignalKind::Scalar},
    {"b", "0", SignalKind::Scalar},
});

// The shifts are exponential: 12 semitones give 2^(12/12) = 2, which takes a start of 100 Hz to
// 200, and -12 takes it to 50. `amplitude` multiplies, so its unwired value is 1 and not 0.
constexpr auto kColoredNoiseInputs = ports({
    {"reset", "0; rising edge restarts random and filter histories", SignalKind::Gate},
    {"slope_offset", "0; added at each internal sample", SignalKind::DecibelsPerOctave},
    {"range_start_shift", "0; multiplies start frequency by 2^(shift/12)", SignalKind::Semitones},
    {"range_end_shift", "0; multiplies end frequency by 2^(shift/12)", SignalKind::Semitones},
    {"reference_shift", "0; multiplies reference frequency by 2^(shift/12)", SignalKind::Semitones},
    {"amplitude", "1; signed output multiplier", SignalKind::Scalar, PortFallback::One},
});

// `audio` is the coloured signal times level and amplitude, plus offset: 0.5 * 0.8 * 0.5 + 0.1 =
// 0.3. `raw` and `white` are taken earlier, so a level of 0 doesn't silence them.
constexpr auto kColoredNoiseOutputs = ports({
    {"audio", "colored times level and amplitude plus offset", SignalKind::Audio},
    {"raw", "colored before level/amplitude/offset", SignalKind::Audio},
    {"white", "same underlying uniform draw before spectrum shaping", SignalKind::Audio},
});

// With no cable at `trigger`, the note gate takes its place, so a node with only `value` wired
// samples in time with the notes.
constexpr auto kSampleHoldInputs = ports({
    {"value", "0", SignalKind::Scalar},
    {"trigger", "note gate", SignalKind::Gate, PortFallback::NoteGate},
});

// Positions 0 to 3 in both slew modes. `bypass` is considered before `hold`, so with both high the
// state follows `target`.
constexpr auto kSlewControlInputs = ports({
    {"target", "0; units defined by the routed signal", SignalKind::Scalar},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::Gate},
    {"bypass", "0; high tracks target before hold is considered", SignalKind::Gate},
    {"hold", "0; high retains state while reset edge detection continues", SignalKind::Gate},
});

// Rates here, time constants in the exponential mode, under the same names. The sense is reversed
// between them: a larger rate moves faster, a larger time constant slower.
constexpr auto kSlewRateOffsetInputs = ports({
    {"rise_offset", "0; added to rise rate then sanitized", SignalKind::SignalPerSecond},
    {"fall_offset", "0; added to fall rate then sanitized", SignalKind::SignalPerSecond},
});

// Takes positions 4 and 5 like the rate offsets; a cable at either position is read as
// milliseconds in this mode and as signal per second in the other.
constexpr auto kSlewTimeConstantOffsetInputs = ports({
    {"rise_offset", "0; added to rise time constant then sanitized", SignalKind::Milliseconds},
    {"fall_offset", "0; added to fall time constant then sanitized", SignalKind::Milliseconds},
});

// Mode "linear".
constexpr auto kSlewRateInputs = join(kSlewControlInputs, kSlewRateOffsetInputs);

// Mode "exponential".
constexpr auto kSlewTimeConstantInputs = join(kSlewControlInputs, kSlewTimeConstantOffsetInputs);

// The direction flags describe the internal state before gain and offset: with a gain of -1,
// `value` goes down while `rising` is 1.
constexpr auto kSlewOutputs = ports({
    {"value", "raw state times gain plus offset", SignalKind::Scalar},
    {"raw", "internal state before gain/offset", SignalKind::Scalar},
    {"rising", "1 when this sample's internal change is positive", SignalKind::Gate},
    {"falling", "1 when this sample's internal change is negative", SignalKind::Gate},
    {"moving", "1 when this sample changes internal state, including reset/bypass",
     SignalKind::Gate},
});

// `PortFallback` has no value for an internal clock, so `clock` keeps the `Zero` default and only
// its text tells what drives the node when it is unwired.
constexpr auto kStepSequencerInputs = ports({
    {"clock", "internal clock; duty controls its gate width", SignalKind::Gate},
    {"enable", "note gate", SignalKind::Gate, PortFallback::NoteGate},
});

constexpr auto kStepSequencerOutputs = ports({
    {"pitch", "", SignalKind::Semitones},
    {"gate", "", SignalKind::Gate},
});

constexpr auto kMusicalClockOutputs = ports({
    {"phase", "", SignalKind::Unipolar},
    {"pulse", "", SignalKind::Gate},
    {"sine", "", SignalKind::Bipolar},
    {"cosine", "", SignalKind::Bipolar},
    {"quarter_hz", "", SignalKind::Hertz},
    {"playing", "", SignalKind::Gate},
});

constexpr auto kUnitDelayInputs = ports({
    {"value", "0", SignalKind::Scalar},
});

// `right` copies `left` when unwired, so one cable feeds both sides. `fallback_input` isn't
// written and is 0 by default, the position of `left`; swapping the two entries would make `right`
// name itself.
constexpr auto kOutputInputs = ports({
    {"left", "0", SignalKind::Audio},
    {"right", "left input", SignalKind::Audio, PortFallback::Input},
});

constexpr auto kOutputOutputs = ports({
    {"left", "", SignalKind::Audio},
    {"right", "", SignalKind::Audio},
});

// `hold` stops time but not edge detection, so a rising `trigger` or `reset` is still seen while
// it is high.
constexpr auto kFunctionGeneratorInputs = ports({
    {"gate", "note gate", SignalKind::Gate, PortFallback::NoteGate},
    {"trigger", "0; rising edge restarts even with a low gate", SignalKind::Gate},
    {"reset", "0; rising edge publishes initial value without advancing", SignalKind::Gate},
    {"hold", "0; freezes time while control edges are observed", SignalKind::Gate},
    {"time_scale_offset", "0; added to physical time multiplier", SignalKind::Scalar},
});

// `segment` counts from 1, which leaves 0 for idle and complete. `phase` reads 1 after completion,
// so `segment` 0 together with `phase` 1 marks a finished function.
constexpr auto kFunctionGeneratorOutputs = ports({
    {"value", "raw function times gain plus offset", SignalKind::Scalar},
    {"raw", "unscaled signed function value", SignalKind::Scalar},
    {"phase", "current segment fraction; complete/sustain 1", SignalKind::Unipolar},
    {"segment", "one-based active segment; idle/complete 0", SignalKind::Scalar},
    {"active", "segment, sustain or blocked loop", SignalKind::Gate},
    {"segment_end", "one or more segments ended at this sample", SignalKind::Gate},
    {"cycle", "loop boundary taken at this sample", SignalKind::Gate},
    {"complete", "final segment finished; endpoint retained", SignalKind::Gate},
    {"blocked_loop", "zero-time loop detected; edit or reset to resume", SignalKind::Gate},
});

// Follows the signed pitch head, so `speed_offset` is 3 and `freeze` is 9. `gain` falls back to 1,
// while the offsets fall back to 0 and leave their parameters as set.
constexpr auto kSamplePlayerControlInputs = ports({
    {"speed_offset", "0; added to signed playback speed", SignalKind::Scalar},
    {"position_offset", "0; scaled by position_cv_amount", SignalKind::Scalar},
    {"gate", "note gate", SignalKind::Gate, PortFallback::NoteGate},
    {"trigger", "0; a rising edge restarts at authored sample_offset", SignalKind::Gate},
    {"crossfade_offset", "0; added in source milliseconds", SignalKind::Scalar},
    {"gain", "1", SignalKind::Scalar, PortFallback::One},
    {"freeze", "0; high freezes the integrated cursor", SignalKind::Gate},
});

constexpr auto kSamplePlayerInputs = join(kSignedPitchInputs, kSamplePlayerControlInputs);

constexpr auto kSamplePlayerStateOutputs = ports({
    {"position", "whole-asset normalized cursor", SignalKind::Unipolar},
    {"finished", "1 after one-shot completion until the next launch", SignalKind::Gate},
});

// `position` is 2 here but 4 in `kGranularOutputs`, and it is relative to the whole asset there
// replaced by the source region.
constexpr auto kSamplePlayerOutputs = join(kStereoOutputs, kSamplePlayerStateOutputs);

// Shares many names with the sample player's controls, but not their positions: after the pitch
// head `gate` is 7 instead of 5, and `freeze` at 10 comes before `gain` at 11, where the sample
// player has `gain` at 8 and `freeze` at 9.
constexpr auto kGranularControlInputs = ports({
    {"speed_offset", "0; added to signed common grain speed", SignalKind::Scalar},
    {"position_offset", "0; scaled by position_cv_amount", SignalKind::Scalar},
    {"density_offset", "0; added to grain density", SignalKind::Hertz},
    {"size_offset", "0; added to duration in milliseconds", SignalKind::Scalar},
    {"gate", "note gate; low stops new automatic grains", SignalKind::Gate, PortFallback::NoteGate},
    {"trigger", "0; a rising edge launches one grain even with zero density/gate",
     SignalKind::Gate},
    {"pan_offset", "0; added to birth pan", SignalKind::Bipolar},
    {"freeze", "0; high holds scan position while grains keep reading", SignalKind::Gate},
    {"gain", "1", SignalKind::Scalar, PortFallback::One},
});

constexpr auto kGranularInputs = join(kSignedPitchInputs, kGranularControlInputs);

// `overflow` is a flag for one graph sample, not a running count of refused births.
constexpr auto kGranularStateOutputs = ports({
    {"active_grains", "current active grain count", SignalKind::Scalar},
    {"overflow", "1 for a refused birth in this graph sample", SignalKind::Gate},
    {"position", "current scan within source region", SignalKind::Unipolar},
});

constexpr auto kGranularOutputs = join(kStereoOutputs, kGranularStateOutputs);

// One output per unison oscillator.
constexpr LanePort kUnisonOutputsLane[] = {
    {"oscillator", "", SignalKind::Audio},
};
// Has to be a named namespace-scope constant, as `laned_ports` takes the head and the lanes as
// reference template arguments; each such pair gets its own names and list.
constexpr PortLanes kUnisonOutputsLanes{.row = kUnisonOutputsLane, .count = kMaxUnisonOscillators};
// Two stereo ports come first, so oscillator k is at k + 1: `oscillator01` is 2.
constexpr PortListSpec kUnisonOutputs = laned_ports<kStereoOutputs, kUnisonOutputsLanes>();

// Ports that exist once, whatever the lane count. Their plain names don't clash with the lanes'
// `clock01` or `reset01`.
constexpr auto kSampleHoldBankCommonInputs = ports({
    {"clock", "note gate; fallback for each unwired lane clock", SignalKind::Gate,
     PortFallback::NoteGate},
    {"reset", "no source; rising edge loads all current reset values", SignalKind::Gate},
    {"enable", "1; low retains raw samples, consumes edges and mutes capture/track flags",
     SignalKind::Gate, PortFallback::One},
});

// One lane per sample/hold channel.
constexpr LanePort kSampleHoldBankInputsLane[] = {
    {"signal", "0; finite values captured without changing their bits", SignalKind::Scalar},
    {"clock", "common clock; a connected zero or fault overrides the common source",
     SignalKind::Gate},
    {"reset", "no source; rising edge loads this lane's current reset value", SignalKind::Gate},
};
constexpr PortLanes kSampleHoldBankInputsLanes{.row = kSampleHoldBankInputsLane,
                                               .count = kMaxSampleHoldBankChannels};
// Three shared ports and three per lane put the `signal` of lane k at 3k: lane 2 has `signal02` at
// 6, `clock02` at 7 and `reset02` at 8.
constexpr PortListSpec kSampleHoldBankInputs =
    laned_ports<kSampleHoldBankCommonInputs, kSampleHoldBankInputsLanes>();

constexpr auto kSampleHoldBankCommonOutputs = ports({
    {"any_sampled", "1 if any lane captured on this internal frame, including continuous tracking",
     SignalKind::Gate},
    {"any_tracking", "1 if any valid clock opens an enabled track gate", SignalKind::Gate},
});

// One lane per sample/hold channel.
constexpr LanePort kSampleHoldBankOutputsLane[] = {
    {"raw", "exact finite held bits; mapping does not rewrite this state", SignalKind::Scalar},
    {"value", "held * live gain + live offset; saturates at +/-1000000", SignalKind::Scalar},
    {"sampled", "1 on each successful capture frame; continuous while valid tracking",
     SignalKind::Gate},
    {"tracking", "1 while enabled track gate is open; faulty signal does not close the clock",
     SignalKind::Gate},
};
constexpr PortLanes kSampleHoldBankOutputsLanes{.row = kSampleHoldBankOutputsLane,
                                                .count = kMaxSampleHoldBankChannels};
// Two shared ports and four per lane: `raw01` is 2 and `raw02` is 6. The inputs have three ports
// per lane, so a lane's input and output positions don't run in step.
constexpr PortListSpec kSampleHoldBankOutputs =
    laned_ports<kSampleHoldBankCommonOutputs, kSampleHoldBankOutputsLanes>();

// `reset` acts before trigger arrivals, so when both rise together the waiting jobs are cancelled
// and the new request still counts.
constexpr auto kTriggerDelayCommonInputs = ports({
    {"reset", "no source; rising edge cancels all jobs before trigger arrivals", SignalKind::Gate},
    {"enable", "1; low pauses time and mutes pulse/events while tracking edges", SignalKind::Gate,
     PortFallback::One},
});

// One lane per trigger delay channel; only the first trigger follows the note gate.
constexpr LanePort kTriggerDelayInputsLane[] = {
    {"trigger", "no source; rising edge requests a pulse", SignalKind::Gate},
    {"delay_offset", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds},
    {"width_offset", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds},
};
// Differs from the common row only in `trigger`, whose fallback and text name the note gate. The
// offsets are repeated because this row replaces lane 1 as a whole, and its prefixes and port
// count must match the common row, from which names and sizes are computed.
constexpr LanePort kTriggerDelayInputsFirstLane[] = {
    {"trigger", "note gate; rising edge requests a pulse", SignalKind::Gate,
     PortFallback::NoteGate},
    {"delay_offset", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds},
    {"width_offset", "0 ms; sampled at an accepted arrival and added before clamping",
     SignalKind::Milliseconds},
};
// Without `first`, a node with no cables would have nothing to trigger it; giving the note gate to
// the common row instead would make every unwired channel fire with each note.
constexpr PortLanes kTriggerDelayInputsLanes{.row = kTriggerDelayInputsLane,
                                             .count = kMaxTriggerDelayChannels,
                                             .first = kTriggerDelayInputsFirstLane};
// Lanes start after two shared ports and take three each: `trigger01` is 2 and `trigger02` is 5.
constexpr PortListSpec kTriggerDelayInputs =
    laned_ports<kTriggerDelayCommonInputs, kTriggerDelayInputsLanes>();

// `any_busy` stays 1 through a pause, while the lane gates read 0, so it doesn't show that a gate
// is open.
constexpr auto kTriggerDelayCommonOutputs = ports({
    {"any_busy", "1 if any channel waits or has an active pulse, including while paused",
     SignalKind::Gate},
    {"any_event", "1 on any fired event; includes zero-width pulses", SignalKind::Gate},
});

// One lane per trigger delay channel.
constexpr LanePort kTriggerDelayOutputsLane[] = {
    {"gate", "active pulse times its live signed level; 0 while paused", SignalKind::Gate},
    {"event", "Boolean one-sample fired event, independent of width and level", SignalKind::Gate},
    {"busy", "1 while waiting or pulsing, including while paused", SignalKind::Gate},
};
constexpr PortLanes kTriggerDelayOutputsLanes{.row = kTriggerDelayOutputsLane,
                                              .count = kMaxTriggerDelayChannels};
// Head and lane sizes equal those of the inputs, so `gate02` is at 5 just like `trigger02`.
constexpr PortListSpec kTriggerDelayOutputs =
    laned_ports<kTriggerDelayCommonOutputs, kTriggerDelayOutputsLanes>();

// Being wired matters here, not only the value: a cable that carries 0 into `address` selects
// index 0, while no cable means no override. The descriptor's fallback is `Zero` in both cases, so
// the text carries this rule.
constexpr auto kSequentialSwitchCommonInputs = ports({
    {"clock", "no source; a connected rising edge advances immediately", SignalKind::Gate},
    {"reset", "no source; a connected rising edge selects reset stage before clock/address",
     SignalKind::Gate},
    {"enable", "1; low mutes output and holds stage while tracking edges", SignalKind::Gate,
     PortFallback::One},
    {"address", "no override; a connected cable selects a rounded zero-based index",
     SignalKind::Scalar},
});

// One input per switch channel.
constexpr LanePort kSequentialSwitchInputsLane[] = {
    {"input", "0; independently trimmed scalar signal", SignalKind::Scalar},
};
constexpr PortLanes kSequentialSwitchInputsLanes{.row = kSequentialSwitchInputsLane,
                                                 .count = kMaxSequentialSwitchChannels};
// Four shared ports put `input01` at 4. Lanes count from 1 and `address` from 0, so address 2
// stands for `input03`.
constexpr PortListSpec kSequentialSwitchInputs =
    laned_ports<kSequentialSwitchCommonInputs, kSequentialSwitchInputsLanes>();

// `value` applies the channel gain, then the output gain, then the offset: 0.5 * 2 * 0.5 + 0.1 =
// 0.6. When disabled it is 0, without the offset, while `index` still reports the stage.
constexpr auto kSequentialSwitchCommonOutputs = ports({
    {"value", "selected input times channel gain/output gain plus offset; zero when disabled",
     SignalKind::Scalar},
    {"index", "zero-based active stage, including while disabled", SignalKind::Scalar},
    {"changed", "1 only when this sample changes stage, including reset/address/length",
     SignalKind::Gate},
    {"wrapped", "1 on forward/reverse clock wrap; ping-pong turns do not wrap", SignalKind::Gate},
});

// One stage gate per switch channel.
constexpr LanePort kSequentialSwitchOutputsLane[] = {
    {"stage", "", SignalKind::Gate},
};
constexpr PortLanes kSequentialSwitchOutputsLanes{.row = kSequentialSwitchOutputsLane,
                                                  .count = kMaxSequentialSwitchChannels};
// Both heads of this kind hold four ports, so input and stage of one channel share a position:
// `input03` and `stage03` are both 6.
constexpr PortListSpec kSequentialSwitchOutputs =
    laned_ports<kSequentialSwitchCommonOutputs, kSequentialSwitchOutputsLanes>();

// Seven ports come before the step triggers. The clamp applies to the sum of rate and offset: 990
// Hz plus 20 gives 1010, held to 1000.
constexpr auto kControlSequencerCommonInputs = ports({
    {"clock", "internal clock; a connected clock owns gate width and advances on rising edges",
     SignalKind::Gate},
    {"reset", "no source; rising edge resets before stop, direct selection and clock",
     SignalKind::Gate},
    {"enable", "note gate; low pauses phase and mutes gates while tracking trigger edges",
     SignalKind::Gate, PortFallback::NoteGate},
    {"address", "no override; connected rounded zero-based address holds selection",
     SignalKind::Scalar},
    {"rate_offset", "0; added to internal rate then clamped to 0..1000 Hz", SignalKind::Hertz},
    {"start", "no source; rising edge resumes a pause or advances past a Stop step",
     SignalKind::Gate},
    {"stop", "no source; rising edge pauses phase before direct selection", SignalKind::Gate},
});

// One trigger per sequencer step.
constexpr LanePort kControlSequencerInputsLane[] = {
    {"trigger", "", SignalKind::Gate},
};
constexpr PortLanes kControlSequencerInputsLanes{.row = kControlSequencerInputsLane,
                                                 .count = kMaxControlSequencerSteps};
// The trigger of step k is at 6 + k, so `trigger01` is 7.
constexpr PortListSpec kControlSequencerInputs =
    laned_ports<kControlSequencerCommonInputs, kControlSequencerInputsLanes>();

// `row1` to `row3` are fixed ports with hand-written names, not generated lanes, which would have
// two digits. `index` counts from 0, so index 0 belongs to `stage01`.
constexpr auto kControlSequencerCommonOutputs = ports({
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
});

// One stage gate per sequencer step.
constexpr LanePort kControlSequencerOutputsLane[] = {
    {"stage", "", SignalKind::Gate},
};
constexpr PortLanes kControlSequencerOutputsLanes{.row = kControlSequencerOutputsLane,
                                                  .count = kMaxControlSequencerSteps};
// Ten shared outputs put `stage01` at 10 and step k at 9 + k, three above that step's trigger
// input. Another shared port would move all the stages, while a larger step maximum only lengthens
// the end of the list.
constexpr PortListSpec kControlSequencerOutputs =
    laned_ports<kControlSequencerCommonOutputs, kControlSequencerOutputsLanes>();

}  // namespace
}  // namespace veltrane::synth::port_tables
