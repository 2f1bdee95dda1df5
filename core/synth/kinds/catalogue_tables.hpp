// The parameter catalogue's rows, one list per node kind, one row per line
// and composed from shared rows. Sized kinds give
// their fixed entries (as a function of the count n where bounds or defaults
// depend on it) and the group of entries of one member m, whose keys carry
// index 0; `SizedParameters` expands them into lists at compile time. The
// entries' labels are places in `kLabelText`, the one text of all labels, so
// that the lists hold no pointers. Included only where the node kind rows are
// built.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "core/synth/kinds/node_kind_info.hpp"

namespace veltrane::synth::catalogue_tables {

// Internal linkage: only the kind module's own source emits these tables.
namespace {

using K = ParameterKind;
using U = ParameterUnit;
using S = ParameterScale;

// Keys an entry that a node has once, whatever its count. Such entries stand at the head of a
// sized kind's list, before the groups, and keep the key written here through to the finished
// catalogue.
constexpr ParameterId fixed(ParameterKind kind) { return ParameterId::fixed(kind); }
// Index 0 stands for the whole family: SizedParameters writes the member's number over it, so the
// row built for member 3 ends up with index 3. A member key in a list given to one() or by_mode()
// would keep index 0, because that path copies the key as it is.
constexpr ParameterId member(ParameterKind family) { return ParameterId::member(family, 0); }

// A row as written here, its fields in this order (unit and scale may be
// left out when linear); `describe` turns it into the catalogue's entry,
// whose label is a place in `kLabelText`.
struct Row {
  // Found again by its exact text, so rows with the same wording, such as the many "Output gain"
  // rows, share one place in the label text. Changing a single character makes it a different
  // label with its own place.
  std::string_view label;
  // The numbers are positional: minimum, maximum, default, smoothing. {"Level", 0, 4, 1, 10} runs
  // from 0 to 4, starts at 1 and smooths over 10 ms. Two swapped numbers still compile, so check
  // the order when adding a row.
  float minimum = 0.0f;
  // Usually a constant, but the sequencing and function kinds derive it from the count n, and that
  // decides how their lists are stored further down.
  float maximum = 0.0f;
  // Has to lie between the two bounds for every n and m the row is built with, also where it is
  // computed, as in the additive partial's ratio m + 1.
  float default_value = 0.0f;
  // Rows of integer scale all give 0, as a mode, switch or count has no meaning between whole
  // steps. Values that are taken once, such as note start phases and latched times, give 0 too.
  float smoothing_ms = 0.0f;
  // What tells parameters apart, since labels may repeat: the step sequencer's 32 pitch rows have
  // the same label and numbers and differ only in their keys, Step01 to Step32.
  ParameterId key;
  // Fields are filled by position, so a row that needs a scale must also write its unit, even the
  // default one. That is why the wavefolder's threshold spells out U::Linear before
  // S::Logarithmic.
  ParameterUnit unit = ParameterUnit::Linear;
  // Every logarithmic row has a minimum above 0, since a logarithmic range cannot contain 0. The
  // plain envelope's attack starts at 0.5 ms and is logarithmic; the contour envelope's may be 0
  // ms and is therefore linear. Keep to this when lowering a minimum.
  ParameterScale scale = ParameterScale::Linear;
};

// Taking the braced list as an array reference lets the compiler count the rows, so no list states
// its own length. Adding a line to a list changes its type, and with it the size of every list
// joined from it.
template <std::size_t N>
constexpr std::array<Row, N> rows(const Row (&list)[N]) {
  std::array<Row, N> out{};
  std::copy(list, list + N, out.begin());
  return out;
}

// Puts lists end to end in the order of the arguments, and that order fixes each entry's position
// in the kind's list. The lengths add up in the type: kTuning is 1 + 1 + 1 = 3 rows, and
// kOscillatorHead is 3 + 1 + 1 + 1 = 6.
template <std::size_t... N>
constexpr std::array<Row, (N + ...)> join(const std::array<Row, N>&... parts) {
  std::array<Row, (N + ...)> out{};
  // The fold over the comma runs from left to right, and each copy returns where the next part
  // begins. Joining kTuning and kLevel fills places 0 to 2 and then place 3.
  auto at = out.begin();
  ((at = std::copy(parts.begin(), parts.end(), at)), ...);
  return out;
}

// The rows stay one per line, longer than the column limit, so each reads at a glance.
// clang-format off

// Rows that several lists share.
constexpr auto kFrequencyRatio = rows({
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio)},
});
// The range of 96 semitones is 8 octaves each way. The sync kinds have rows of their own with the
// same range for their second oscillator, so a change here does not reach those.
constexpr auto kTranspose = rows({
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones},
});
// 1200 cents is one octave each way. The unison's fine tune for single oscillators is a separate
// row with twice that range.
constexpr auto kFineTune = rows({
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents},
});
// Shared by the oscillator and phase modulation heads, the envelope, wavetable, noise, sample
// player and granular lists, so a new bound or default here changes all of them at once.
constexpr auto kLevel = rows({
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level)},
});
// The bounds keep the pulse 0.05 of a cycle away from both ends. The unison adds an offset of up
// to 0.45 per oscillator, which from the default of 0.5 just reaches either bound.
constexpr auto kPulseWidth = rows({
    {"Pulse width", 0.05f, 0.95f, 0.5f, 5.0f, fixed(K::PulseWidth)},
});
// Counted in whole cycles, so 0.25 is a quarter turn and 0 and 1 are the same point of the wave.
constexpr auto kNoteStartPhase = rows({
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles},
});
// A switch written as an integer from 0 to 1, off by default. The kinds that start with it on, or
// restart more than one phase, write their own row with the same key instead of joining this one.
constexpr auto kRestartPhaseOnNote = rows({
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
});
// Given in radians, where one cycle is about 6.28, so the top of 64 is a little over 10 cycles.
// The default of 1 suits kinds built around phase modulation; the two sync oscillators write their
// own row with the same key and a default of 0.
constexpr auto kPhaseModulationIndex = rows({
    {"Phase modulation index", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::PhaseModDepth), U::Radians},
});
// Tuning of the pitched sources.
constexpr auto kTuning = join(kFrequencyRatio, kTranspose, kFineTune);
// The head of the oscillators with a pulse width.
constexpr auto kOscillatorHead = join(kTuning, kLevel, kPulseWidth, kNoteStartPhase);
// The head of the sources with phase modulation.
constexpr auto kPhaseModulatedHead =
    join(kTuning, kLevel, kPhaseModulationIndex, kNoteStartPhase, kRestartPhaseOnNote);
// A partial's envelope: amount, then delay to reset, as in the contour envelope.
constexpr auto kPartialEnvelope = rows({
    {"Partial envelope amount", 0.0f, 1.0f, 0.0f, 5.0f, member(K::PartialEnvelopeAmount)},
    {"Delay", 0.0f, 20000.0f, 0.0f, 0.0f, member(K::PartialDelay), U::Milliseconds},
    {"Attack", 0.0f, 20000.0f, 5.0f, 0.0f, member(K::PartialAttack), U::Milliseconds},
    {"Hold", 0.0f, 20000.0f, 0.0f, 0.0f, member(K::PartialHold), U::Milliseconds},
    {"Decay", 0.0f, 20000.0f, 150.0f, 0.0f, member(K::PartialDecay), U::Milliseconds},
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, member(K::PartialSustain)},
    {"Release", 0.0f, 30000.0f, 250.0f, 0.0f, member(K::PartialRelease), U::Milliseconds},
    {"Attack curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialAttackCurve)},
    {"Decay curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialDecayCurve)},
    {"Release curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialReleaseCurve)},
    {"Reset envelope level on gate", 0.0f, 1.0f, 0.0f, 0.0f, member(K::PartialEnvelopeRetrigger), U::Count, S::Integer},
});
// The comb's loop, gains and reset, shared by all its modes.
constexpr auto kCombLoop = rows({
    {"Loop damping memory", 0.0f, 0.95f, 0.25f, 5.0f, fixed(K::Damping)},
    {"Excitation gain", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::InputGain)},
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::OutputGain)},
    {"Dry/resonant mix", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Mix)},
    {"Clear resonance on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
});
// The slew's state, gain and offset, shared by both modes.
constexpr auto kSlewShaping = rows({
    {"Reset value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, fixed(K::InitialValue)},
    {"Reset on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain)},
    {"Output offset", -1000000.0f, 1000000.0f, 0.0f, 10.0f, fixed(K::Offset)},
});

// oscillator (kind 1), 7 entries.
constexpr auto kOscillator = join(kOscillatorHead, kRestartPhaseOnNote);

// sync_oscillator (kind 2), 15 entries.
constexpr auto kSyncOscillator = join(kOscillatorHead, rows({
    {"Restart both phases on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Following frequency ratio", 0.0f, 64.0f, 2.5f, 5.0f, fixed(K::FollowerRatio)},
    {"Following transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::FollowerCoarse), U::Semitones},
    {"Following fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::FollowerFine), U::Cents},
    {"Following note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::FollowerPhase), U::Cycles},
    {"Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 1.0f, 0.0f, fixed(K::SyncMode), U::Count, S::Integer},
    {"Sync reset/pull target", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SyncPhase), U::Cycles},
    {"Soft circular phase pull", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SyncStrength)},
    {"Following read phase modulation index", 0.0f, 64.0f, 0.0f, 5.0f, fixed(K::PhaseModDepth), U::Radians},
}));

// multi_wave_oscillator (kind 3), 15 entries.
constexpr auto kMultiWaveOscillator = join(kOscillatorHead, rows({
    {"Restart audible and sync phases on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Sync clock frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::SyncClockRatio)},
    {"Sync clock transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::SyncClockCoarse), U::Semitones},
    {"Sync clock fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::SyncClockFine), U::Cents},
    {"Sync clock note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::SyncClockPhase), U::Cycles},
    {"Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 0.0f, 0.0f, fixed(K::SyncMode), U::Count, S::Integer},
    {"Audible sync reset/pull target", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SyncPhase), U::Cycles},
    {"Soft circular phase pull", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SyncStrength)},
    {"Audible read phase modulation index", 0.0f, 64.0f, 0.0f, 5.0f, fixed(K::PhaseModDepth), U::Radians},
}));

// wavefolder (kind 4), 7 entries.
constexpr auto kWavefolder = rows({
    {"Fold drive", 0.0f, 32.0f, 2.0f, 5.0f, fixed(K::Drive)},
    {"Input bias", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::Bias)},
    {"Fold threshold", 0.01f, 4.0f, 1.0f, 5.0f, fixed(K::Threshold), U::Linear, S::Logarithmic},
    {"Aligned dry / folded mix", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::Mix)},
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::OutputGain)},
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::Offset)},
    {"Reset folding history on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
});

// comb_resonator (kind 5), mode feedback, 9 entries.
constexpr auto kCombResonatorFeedback = join(rows({
    {"Fundamental ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio)},
}), kTranspose, kFineTune, rows({
    {"Signed loop feedback", -0.999999f, 0.999999f, 0.8f, 5.0f, fixed(K::Feedback)},
}), kCombLoop);

// comb_resonator, modes decay_positive and decay_negative, 9 entries (position 3 differs).
constexpr auto kCombResonatorDecay = join(rows({
    {"Fundamental ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio)},
}), kTranspose, kFineTune, rows({
    {"Fundamental decay target", 50.0f, 60000.0f, 1000.0f, 10.0f, fixed(K::ResonanceDecay), U::Milliseconds, S::Logarithmic},
}), kCombLoop);

// unison (kind 6), n oscillators, 11 + 6n entries: fixed entries.
constexpr std::array<Row, 11> unison_fixed(float /*n*/) {
  // The head takes positions 0 to 5, the restart switch 6 and the unison's own rows 7 to 10. The
  // count goes unused, and only because of that can one stored list serve every count: the first
  // 11 entries are the same for all of them.
  return join(kOscillatorHead, kRestartPhaseOnNote, rows({
      {"Outer unison detune", 0.0f, 2400.0f, 15.0f, 5.0f, fixed(K::UnisonDetune), U::Cents},
      {"Symmetric stereo spread", 0.0f, 1.0f, 0.6f, 10.0f, fixed(K::UnisonSpread)},
      {"Restart phase span", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::UnisonPhaseSpread), U::Cycles},
      {"Count gain normalization exponent", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::UnisonNormalization)},
  }));
}

// unison (kind 6), n oscillators, 11 + 6n entries: the group of member m (0-based).
constexpr std::array<Row, 6> unison_group(float /*m*/) {
  // Oscillator m's rows begin at 11 + 6m, so the pan offset of oscillator 2 stands at 11 + 12 + 3
  // = 26. A row added here moves every later oscillator's entries. These are values relative to
  // the shared head, and their defaults leave all oscillators alike.
  return rows({
      {"Oscillator frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, member(K::UnisonRatio)},
      {"Oscillator fine tune", -2400.0f, 2400.0f, 0.0f, 5.0f, member(K::UnisonFine), U::Cents},
      {"Oscillator signed level", -4.0f, 4.0f, 1.0f, 10.0f, member(K::UnisonLevel)},
      {"Oscillator pan offset", -1.0f, 1.0f, 0.0f, 10.0f, member(K::UnisonPan)},
      {"Oscillator restart phase offset", -1.0f, 1.0f, 0.0f, 0.0f, member(K::UnisonPhase), U::Cycles},
      {"Oscillator pulse width offset", -0.45f, 0.45f, 0.0f, 5.0f, member(K::UnisonPulseWidth)},
  });
}

// fm_operator (kind 7), 7 entries.
constexpr auto kFmOperator = join(kPhaseModulatedHead);

// additive (kind 8), n partials, 7 + 14n entries: fixed entries.
constexpr std::array<Row, 7> additive_fixed(float /*n*/) { return join(kPhaseModulatedHead); }

// additive (kind 8), n partials, 7 + 14n entries: the group of member m (0-based).
constexpr std::array<Row, 14> additive_group(float m) {
  // The defaults form a harmonic series with only the first partial heard: member 0 has ratio 1
  // and level 1, member 3 has ratio 4 and level 0. The ratio stays within its bound of 64 only up
  // to member 63. The three rows here and the 11 envelope rows make up the 14 of a group.
  return join(rows({
      {"Partial frequency ratio", 0.0f, 64.0f, m + 1.0f, 5.0f, member(K::PartialRatio)},
      {"Partial signed level", -4.0f, 4.0f, (m == 0.0f ? 1.0f : 0.0f), 10.0f, member(K::PartialLevel)},
      {"Partial phase offset", -1.0f, 1.0f, 0.0f, 5.0f, member(K::PartialPhase), U::Cycles},
  }), kPartialEnvelope);
}

// wavetable (kind 9), 8 entries.
constexpr auto kWavetable = join(kTuning, kLevel, rows({
    {"Frame position", 0.0f, 1.0f, 0.0f, 10.0f, fixed(K::Position)},
}), kNoteStartPhase, kRestartPhaseOnNote, kPhaseModulationIndex);

// lfo (kind 10), 4 entries.
constexpr auto kLfo = rows({
    {"Rate", 0.0f, 40.0f, 1.0f, 5.0f, fixed(K::Rate), U::Hertz},
    {"Depth", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Level)},
    {"Offset", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Offset)},
    {"Restart on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
});

// envelope (kind 11), 5 entries.
constexpr auto kEnvelope = join(rows({
    {"Attack", 0.5f, 20000.0f, 5.0f, 0.0f, fixed(K::Attack), U::Milliseconds, S::Logarithmic},
    {"Decay", 1.0f, 20000.0f, 150.0f, 0.0f, fixed(K::Decay), U::Milliseconds, S::Logarithmic},
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, fixed(K::Sustain)},
    {"Release", 2.0f, 30000.0f, 250.0f, 0.0f, fixed(K::Release), U::Milliseconds, S::Logarithmic},
}), kLevel);

// filter (kind 12), 3 entries.
constexpr auto kFilter = rows({
    {"Cutoff", 20.0f, 20000.0f, 1200.0f, 5.0f, fixed(K::Cutoff), U::Hertz, S::Logarithmic},
    {"Resonance", 0.0f, 1.0f, 0.2f, 10.0f, fixed(K::Resonance)},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking)},
});

// state_variable_filter (kind 13), 8 entries.
constexpr auto kStateVariableFilter = rows({
    {"Cutoff", 20.0f, 20000.0f, 1200.0f, 5.0f, fixed(K::Cutoff), U::Hertz, S::Logarithmic},
    {"Q", 0.25f, 32.0f, 0.70710677f, 5.0f, fixed(K::Quality), U::QualityFactor, S::Logarithmic},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking)},
    {"Lowpass mix gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::LowpassGain)},
    {"Raw bandpass mix gain", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::BandpassGain)},
    {"Highpass mix gain", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::HighpassGain)},
    {"Input gain", -96.0f, 24.0f, 0.0f, 10.0f, fixed(K::InputGain), U::Decibels},
    {"Output gain", -96.0f, 24.0f, 0.0f, 10.0f, fixed(K::OutputGain), U::Decibels},
});

// ladder_filter (kind 14), 8 entries.
constexpr auto kLadderFilter = rows({
    {"Stage cutoff / resonance tuning", 20.0f, 20000.0f, 1200.0f, 5.0f, fixed(K::Cutoff), U::Hertz, S::Logarithmic},
    {"Resonance (1 = self-oscillation threshold)", 0.0f, 1.25f, 0.2f, 10.0f, fixed(K::Resonance)},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking)},
    {"Input drive", -24.0f, 36.0f, 0.0f, 10.0f, fixed(K::Drive), U::Decibels},
    {"Stage saturation", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Saturation)},
    {"Low-frequency gain compensation", 0.0f, 1.0f, 0.0f, 10.0f, fixed(K::PassbandCompensation)},
    {"Output tap slope", 6.0f, 24.0f, 24.0f, 10.0f, fixed(K::Slope), U::DecibelsPerOctave},
    {"Output gain", -36.0f, 12.0f, 0.0f, 10.0f, fixed(K::OutputGain), U::Decibels},
});

// filter_bank (kind 15), 34 entries.
constexpr auto kFilterBank = rows({
    {"Global tuning", -48.0f, 48.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones},
    {"Bandpass Q", 0.5f, 32.0f, 7.0f, 5.0f, fixed(K::Quality), U::QualityFactor, S::Logarithmic},
    {"Log-frequency spacing around 1 kHz", 0.25f, 4.0f, 1.0f, 5.0f, fixed(K::Spacing), U::Linear, S::Logarithmic},
    {"Lowpass cutoff", 20.0f, 20000.0f, 100.0f, 5.0f, fixed(K::LowCutoff), U::Hertz, S::Logarithmic},
    {"Highpass cutoff", 20.0f, 20000.0f, 7500.0f, 5.0f, fixed(K::HighCutoff), U::Hertz, S::Logarithmic},
    {"Output gain", -36.0f, 12.0f, 0.0f, 10.0f, fixed(K::OutputGain), U::Decibels},
    {"Dry/wet", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Mix)},
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking)},
    {"Lowpass level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band01)},
    {"Band 1 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band02)},
    {"Band 2 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band03)},
    {"Band 3 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band04)},
    {"Band 4 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band05)},
    {"Band 5 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band06)},
    {"Band 6 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band07)},
    {"Band 7 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band08)},
    {"Band 8 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band09)},
    {"Band 9 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band10)},
    {"Band 10 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band11)},
    {"Band 11 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band12)},
    {"Band 12 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band13)},
    {"Highpass level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band14)},
    {"Band 1 center", 20.0f, 20000.0f, 125.0f, 5.0f, fixed(K::Center01), U::Hertz, S::Logarithmic},
    {"Band 2 center", 20.0f, 20000.0f, 175.0f, 5.0f, fixed(K::Center02), U::Hertz, S::Logarithmic},
    {"Band 3 center", 20.0f, 20000.0f, 250.0f, 5.0f, fixed(K::Center03), U::Hertz, S::Logarithmic},
    {"Band 4 center", 20.0f, 20000.0f, 350.0f, 5.0f, fixed(K::Center04), U::Hertz, S::Logarithmic},
    {"Band 5 center", 20.0f, 20000.0f, 500.0f, 5.0f, fixed(K::Center05), U::Hertz, S::Logarithmic},
    {"Band 6 center", 20.0f, 20000.0f, 700.0f, 5.0f, fixed(K::Center06), U::Hertz, S::Logarithmic},
    {"Band 7 center", 20.0f, 20000.0f, 1000.0f, 5.0f, fixed(K::Center07), U::Hertz, S::Logarithmic},
    {"Band 8 center", 20.0f, 20000.0f, 1400.0f, 5.0f, fixed(K::Center08), U::Hertz, S::Logarithmic},
    {"Band 9 center", 20.0f, 20000.0f, 2000.0f, 5.0f, fixed(K::Center09), U::Hertz, S::Logarithmic},
    {"Band 10 center", 20.0f, 20000.0f, 2800.0f, 5.0f, fixed(K::Center10), U::Hertz, S::Logarithmic},
    {"Band 11 center", 20.0f, 20000.0f, 4000.0f, 5.0f, fixed(K::Center11), U::Hertz, S::Logarithmic},
    {"Band 12 center", 20.0f, 20000.0f, 5600.0f, 5.0f, fixed(K::Center12), U::Hertz, S::Logarithmic},
});

// mixer (kind 16), 4 entries.
constexpr auto kMixer = rows({
    {"Input 1", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain1)},
    {"Input 2", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain2)},
    {"Input 3", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain3)},
    {"Input 4", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain4)},
});

// vca (kind 17), 3 entries.
constexpr auto kVca = rows({
    {"Gain", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain)},
    {"Control bias", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Bias)},
    {"Exponential response (0 = linear)", 0.0f, 8.0f, 0.0f, 10.0f, fixed(K::Curve)},
});

// math (kind 18), 2 entries.
constexpr auto kMath = rows({
    {"Scale", -16.0f, 16.0f, 1.0f, 10.0f, fixed(K::Scale)},
    {"Offset", -16.0f, 16.0f, 0.0f, 10.0f, fixed(K::Offset)},
});

// noise (kind 19), 1 entry.
constexpr auto kNoise = join(kLevel);

// colored_noise (kind 20), 8 entries.
constexpr auto kColoredNoise = rows({
    {"Output level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level)},
    {"Bilinear spectrum slope", -6.0f, 6.0f, -3.0103f, 5.0f, fixed(K::Slope), U::DecibelsPerOctave},
    {"Approximation range start", 1.0f, 20000.0f, 20.0f, 5.0f, fixed(K::LowCutoff), U::Hertz, S::Logarithmic},
    {"Approximation range end", 1.0f, 20000.0f, 20000.0f, 5.0f, fixed(K::HighCutoff), U::Hertz, S::Logarithmic},
    {"Unity magnitude frequency", 1.0f, 20000.0f, 1000.0f, 5.0f, fixed(K::ReferenceFrequency), U::Hertz, S::Logarithmic},
    {"Note-start seed", 0.0f, 16777215.0f, 0.0f, 0.0f, fixed(K::RandomSeed), U::Count, S::Integer},
    {"Restart history on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::Offset)},
});

// physical_noise (kind 21), 8 entries.
constexpr auto kPhysicalNoise = rows({
    {"Output level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level)},
    {"Physical-Hz spectrum slope", -6.0f, 6.0f, -3.0103f, 5.0f, fixed(K::Slope), U::DecibelsPerOctave},
    {"Approximation range start", 1.0f, 20000.0f, 20.0f, 5.0f, fixed(K::LowCutoff), U::Hertz, S::Logarithmic},
    {"Approximation range end", 1.0f, 20000.0f, 20000.0f, 5.0f, fixed(K::HighCutoff), U::Hertz, S::Logarithmic},
    {"Unity magnitude frequency", 1.0f, 20000.0f, 1000.0f, 5.0f, fixed(K::ReferenceFrequency), U::Hertz, S::Logarithmic},
    {"Note-start seed", 0.0f, 16777215.0f, 0.0f, 0.0f, fixed(K::RandomSeed), U::Count, S::Integer},
    {"Restart history on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::Offset)},
});

// sample_hold_bank (kind 23), n channels, 1 + 6n entries: fixed entries.
constexpr std::array<Row, 1> sample_hold_bank_fixed(float /*n*/) {
  // A single row still goes through rows(), because the return type has to be an array whose
  // length SizedParameters can read as the size of the head.
  return rows({
      {"Reset hold bank on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
  });
}

// sample_hold_bank (kind 23), n channels, 1 + 6n entries: the group of member m (0-based).
constexpr std::array<Row, 6> sample_hold_bank_group(float /*m*/) {
  // Each channel has its own capture mode, threshold and hysteresis, so channels can respond to
  // different edges. Channel m begins at 1 + 6m, which puts the gain of channel 2 at 1 + 12 + 3 =
  // 16. Only the live gain and offset are smoothed; the rows that decide when to capture, and the
  // reset value, give 0.
  return rows({
      {"Capture (0 rising, 1 falling, 2 both, 3 track high, 4 track low)", 0.0f, 4.0f, 0.0f, 0.0f, member(K::CaptureMode), U::Count, S::Integer},
      {"Clock threshold", -16.0f, 16.0f, 0.5f, 0.0f, member(K::CaptureThreshold)},
      {"Clock hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, member(K::CaptureHysteresis)},
      {"Live mapped gain", -16.0f, 16.0f, 1.0f, 5.0f, member(K::CaptureGain)},
      {"Live mapped offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::CaptureOffset)},
      {"Reset held value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, member(K::CaptureResetValue)},
  });
}

// trigger_delay (kind 24), n channels, 2 + 6n entries: fixed entries.
constexpr std::array<Row, 2> trigger_delay_fixed(float /*n*/) {
  // The coupling and the note reset act on the whole bank, so they stand once in the head and not
  // in each channel's group. For 4 channels the list has 2 + 24 = 26 entries.
  return rows({
      {"Coupling (0 independent, 1 parallel, 2 series)", 0.0f, 2.0f, 1.0f, 0.0f, fixed(K::Coupling), U::Count, S::Integer},
      {"Reset bank on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
  });
}

// trigger_delay (kind 24), n channels, 2 + 6n entries: the group of member m (0-based).
constexpr std::array<Row, 6> trigger_delay_group(float /*m*/) {
  // The two times are latched when a trigger arrives, so smoothing them would do nothing for a
  // pulse already under way and they give 0. The pulse level is live and smooths over 5 ms.
  // Channel m begins at 2 + 6m.
  return rows({
      {"Delay (latched on arrival)", 0.0f, 60000.0f, 0.0f, 0.0f, member(K::TriggerDelayMs), U::Milliseconds},
      {"Pulse width (latched on arrival)", 0.0f, 60000.0f, 10.0f, 0.0f, member(K::TriggerWidthMs), U::Milliseconds},
      {"Trigger threshold", -16.0f, 16.0f, 0.5f, 0.0f, member(K::TriggerThreshold)},
      {"Trigger hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, member(K::TriggerHysteresis)},
      {"Busy retrigger (0 ignore, 1 restart, 2 extend)", 0.0f, 2.0f, 1.0f, 0.0f, member(K::TriggerPolicy), U::Count, S::Integer},
      {"Live pulse level", -16.0f, 16.0f, 1.0f, 5.0f, member(K::TriggerLevel)},
  });
}

// slew (kind 25), mode linear, 6 entries.
constexpr auto kSlewRate = join(rows({
    {"Rise rate", 0.0f, 1000000000.0f, 24.0f, 5.0f, fixed(K::RiseRate), U::SignalPerSecond},
    {"Fall rate", 0.0f, 1000000000.0f, 36.0f, 5.0f, fixed(K::FallRate), U::SignalPerSecond},
}), kSlewShaping);

// slew, mode exponential, 6 entries (positions 0 and 1 differ).
constexpr auto kSlewTimeConstant = join(rows({
    {"Rise time constant", 0.01f, 60000.0f, 120.0f, 5.0f, fixed(K::RiseTime), U::Milliseconds, S::Logarithmic},
    {"Fall time constant", 0.01f, 60000.0f, 250.0f, 5.0f, fixed(K::FallTime), U::Milliseconds, S::Logarithmic},
}), kSlewShaping);

// step_sequencer (kind 26), 35 entries.
constexpr auto kStepSequencer = rows({
    {"Internal step clock", 0.0f, 40.0f, 4.0f, 5.0f, fixed(K::Rate), U::Hertz},
    {"Steps", 1.0f, 32.0f, 8.0f, 0.0f, fixed(K::Length), U::Count, S::Integer},
    {"Gate fraction", 0.01f, 0.99f, 0.5f, 5.0f, fixed(K::Duty)},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step01), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step02), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step03), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step04), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step05), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step06), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step07), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step08), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step09), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step10), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step11), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step12), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step13), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step14), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step15), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step16), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step17), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step18), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step19), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step20), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step21), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step22), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step23), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step24), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step25), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step26), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step27), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step28), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step29), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step30), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step31), U::Semitones},
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step32), U::Semitones},
});

// musical_clock (kind 27), 3 entries.
constexpr auto kMusicalClock = rows({
    {"Cycles / quarter", 0.015625f, 64.0f, 1.0f, 0.0f, fixed(K::Ratio), U::Linear, S::Logarithmic},
    {"Phase offset", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Offset), U::Cycles},
    {"Pulse duty", 0.0f, 1.0f, 0.5f, 0.0f, fixed(K::Duty)},
});

// sequential_switch (kind 28), n channels, 8 + n entries: fixed entries (depending on the count n).
constexpr std::array<Row, 8> sequential_switch_fixed(float n) {
  // n is a float because it goes straight into the bounds. With 8 channels the active stages run
  // from 1 to 8 and start at 8, and the zero-based reset stage runs from 0 to 7. With 1 channel
  // the ranges shrink to 1..1 and 0..0, which still hold their defaults.
  return rows({
      {"Active stages", 1.0f, n, n, 0.0f, fixed(K::Length), U::Count, S::Integer},
      {"Reset stage (zero-based)", 0.0f, n - 1.0f, 0.0f, 0.0f, fixed(K::InitialStep), U::Count, S::Integer},
      {"Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::Direction), U::Count, S::Integer},
      {"Clock/reset threshold", -16.0f, 16.0f, 0.5f, 0.0f, fixed(K::Threshold)},
      {"Clock/reset hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, fixed(K::Hysteresis)},
      {"Reset on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
      {"Output gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain)},
      {"Output offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset)},
  });
}

// sequential_switch (kind 28), n channels, 8 + n entries: the group of member m (0-based).
constexpr std::array<Row, 1> sequential_switch_group(float /*m*/) {
  // With one row per channel the group index and the position move together: channel m's gain is
  // entry 8 + m, so 4 channels use entries 8 to 11 and the list has 12.
  return rows({
      {"Channel signed gain", -16.0f, 16.0f, 1.0f, 5.0f, member(K::ChannelGain)},
  });
}

// control_sequencer (kind 29), n steps, 14 + 6n entries: fixed entries (depending on the count n).
constexpr std::array<Row, 14> control_sequencer_fixed(float n) {
  // Two rows depend on n: with 16 steps the active steps run from 1 to 16 and the reset step from
  // 0 to 15. The gains and offsets belong to the three output rows and not to steps, so they stay
  // in the head, and the whole list has 14 + 96 = 110 entries.
  return rows({
      {"Internal rate", 0.0f, 1000.0f, 4.0f, 5.0f, fixed(K::Rate), U::Hertz},
      {"Active steps", 1.0f, n, n, 0.0f, fixed(K::Length), U::Count, S::Integer},
      {"Reset step (zero-based)", 0.0f, n - 1.0f, 0.0f, 0.0f, fixed(K::InitialStep), U::Count, S::Integer},
      {"Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::Direction), U::Count, S::Integer},
      {"Trigger threshold", -16.0f, 16.0f, 0.5f, 0.0f, fixed(K::Threshold)},
      {"Trigger hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, fixed(K::Hysteresis)},
      {"Reset on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
      {"Traversal (0 once, 1 loop)", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::LoopMode), U::Count, S::Integer},
      {"Row 1 gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain1)},
      {"Row 2 gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain2)},
      {"Row 3 gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain3)},
      {"Row 1 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset1)},
      {"Row 2 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset2)},
      {"Row 3 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset3)},
  });
}

// control_sequencer (kind 29), n steps, 14 + 6n entries: the group of member m (0-based).
constexpr std::array<Row, 6> control_sequencer_group(float /*m*/) {
  // The three values of a step lie side by side, so step 0 has them at 14 to 16 and step 1 at 20
  // to 22. The values are smoothed, while the duration multiplier and the mode are latched when
  // the step is entered and give 0.
  return rows({
      {"Row 1 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::StageValue1)},
      {"Row 2 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::StageValue2)},
      {"Row 3 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::StageValue3)},
      {"Step duration multiplier (latched on entry)", 0.125f, 128.0f, 1.0f, 0.0f, member(K::StageTimeScale)},
      {"Internal gate fraction", 0.0f, 1.0f, 0.5f, 0.0f, member(K::StageDuty)},
      {"Step mode (0 normal, 1 skip, 2 stop; latched on entry)", 0.0f, 2.0f, 0.0f, 0.0f, member(K::StageMode), U::Count, S::Integer},
  });
}

// constant (kind 31), 1 entry.
constexpr auto kConstant = rows({
    {"Value", -1000000.0f, 1000000.0f, 0.0f, 10.0f, fixed(K::Value)},
});

// output (kind 32), 2 entries.
constexpr auto kOutput = rows({
    {"Gain", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain)},
    {"Stereo balance", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Pan)},
});

// contour_envelope (kind 33), 11 entries.
constexpr auto kContourEnvelope = rows({
    {"Delay", 0.0f, 20000.0f, 0.0f, 0.0f, fixed(K::Delay), U::Milliseconds},
    {"Attack", 0.0f, 20000.0f, 5.0f, 0.0f, fixed(K::Attack), U::Milliseconds},
    {"Hold", 0.0f, 20000.0f, 0.0f, 0.0f, fixed(K::Hold), U::Milliseconds},
    {"Decay", 0.0f, 20000.0f, 150.0f, 0.0f, fixed(K::Decay), U::Milliseconds},
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, fixed(K::Sustain)},
    {"Release", 0.0f, 30000.0f, 250.0f, 0.0f, fixed(K::Release), U::Milliseconds},
    {"Attack curvature", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::AttackCurve)},
    {"Decay curvature", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::DecayCurve)},
    {"Release curvature", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::ReleaseCurve)},
    {"Reset envelope level on gate", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Contour level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level)},
});

// function_generator (kind 34), n segments, 10 + 3n entries: fixed entries (depending on the count
// n).
constexpr std::array<Row, 10> function_generator_fixed(float n) {
  // Segments count from 0 but the hold point counts from 1, because there 0 means off. With 4
  // segments the loop may start or end at 0 to 3 and covers all four by default, the hold point
  // runs from 0 to 4, and the release starts by default at segment 3, with 4 meaning that the
  // function completes.
  return rows({
      {"Initial value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, fixed(K::InitialValue)},
      {"Segment time multiplier", 0.001f, 1000.0f, 1.0f, 5.0f, fixed(K::TimeScale), U::Linear, S::Logarithmic},
      {"Loop: off / while gate / always", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::LoopMode), U::Count, S::Integer},
      {"First loop segment (zero based)", 0.0f, n - 1.0f, 0.0f, 0.0f, fixed(K::LoopStart), U::Count, S::Integer},
      {"Last loop segment (inclusive)", 0.0f, n - 1.0f, n - 1.0f, 0.0f, fixed(K::LoopEnd), U::Count, S::Integer},
      {"Hold after segment: 0 off, 1..count", 0.0f, n, 0.0f, 0.0f, fixed(K::SustainPoint), U::Count, S::Integer},
      {"Release segment (count completes)", 0.0f, n, n - 1.0f, 0.0f, fixed(K::ReleaseStart), U::Count, S::Integer},
      {"Restart level: current / initial", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
      {"Function gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain)},
      {"Function offset", -1000000.0f, 1000000.0f, 0.0f, 10.0f, fixed(K::Offset)},
  });
}

// function_generator (kind 34), n segments, 10 + 3n entries: the group of member m (0-based).
constexpr std::array<Row, 3> function_generator_group(float /*m*/) {
  // Segment m takes entries 10 + 3m to 12 + 3m, as time, target and curvature. Time and target
  // give no smoothing; the curvature smooths over 5 ms, like the curvatures of the envelope kinds.
  return rows({
      {"Segment duration", 0.0f, 60000.0f, 100.0f, 0.0f, member(K::SegmentTime), U::Milliseconds},
      {"Segment target", -1000000.0f, 1000000.0f, 0.0f, 0.0f, member(K::SegmentValue)},
      {"Segment curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::SegmentCurve)},
  });
}

// spectral_morph (kind 35), n partials, 11 + 14n entries: fixed entries.
constexpr std::array<Row, 11> spectral_morph_fixed(float /*n*/) {
  // The seven phase modulation rows come first, in the same positions as in the FM operator and
  // additive lists, and the morph rows follow at 7 to 10.
  return join(kPhaseModulatedHead, rows({
      {"Morph position", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::MorphPosition)},
      {"Morph position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::MorphCvAmount)},
      {"Scan start", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::MorphStart)},
      {"Scan end", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::MorphEnd)},
  }));
}

// spectral_morph (kind 35), n partials, 11 + 14n entries: the group of member m (0-based).
constexpr std::array<Row, 14> spectral_morph_group(float /*m*/) {
  // The same keys and order as an additive partial, but ratio and level are multipliers here.
  // Their neutral default is 1 for every partial, so nothing depends on m, unlike the additive
  // group, where the ratio follows the partial's number.
  return join(rows({
      {"Partial frequency multiplier", 0.0f, 64.0f, 1.0f, 5.0f, member(K::PartialRatio)},
      {"Partial signed level multiplier", -4.0f, 4.0f, 1.0f, 10.0f, member(K::PartialLevel)},
      {"Partial phase offset", -1.0f, 1.0f, 0.0f, 5.0f, member(K::PartialPhase), U::Cycles},
  }), kPartialEnvelope);
}

// sample_player (kind 36), 15 entries.
constexpr auto kSamplePlayer = join(kTuning, kLevel, rows({
    {"Signed playback speed", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::Speed)},
    {"Source region start", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SampleStart)},
    {"Source region end", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SampleEnd)},
    {"Note start within source region", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::SampleOffset)},
    {"One shot / forward / ping pong", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::LoopMode), U::Count, S::Integer},
    {"Source loop overlap", 0.0f, 2000.0f, 0.0f, 5.0f, fixed(K::Crossfade), U::Milliseconds},
    {"Linear to cosine overlap", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::CrossfadeCurve)},
    {"Restart on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Freeze), U::Count, S::Integer},
    {"Live read-position displacement", -1.0f, 1.0f, 0.0f, 5.0f, fixed(K::Position)},
    {"Source position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::PositionCvAmount)},
}));

// granular (kind 37), 27 entries.
constexpr auto kGranular = join(kTuning, kLevel, rows({
    {"Signed playback speed", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::Speed)},
    {"Grain scan position", 0.0f, 1.0f, 0.5f, 5.0f, fixed(K::Position)},
    {"Source region start", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SampleStart)},
    {"Source region end", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SampleEnd)},
    {"Grain density", 0.0f, 1000.0f, 40.0f, 5.0f, fixed(K::Rate), U::Hertz},
    {"Grain duration", 1.0f, 2000.0f, 100.0f, 5.0f, fixed(K::GrainSize), U::Milliseconds},
    {"Birth-position spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainPositionSpread)},
    {"Birth-pitch spread", 0.0f, 2400.0f, 0.0f, 5.0f, fixed(K::GrainPitchSpread), U::Cents},
    {"Stereo balance", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Pan)},
    {"Birth-pan spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainPanSpread)},
    {"Birth-gain spread", 0.0f, 24.0f, 0.0f, 5.0f, fixed(K::GrainGainSpread), U::Decibels},
    {"Birth-duration spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainSizeSpread)},
    {"Launch-interval spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainTimingSpread)},
    {"Reverse-grain probability", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainReverseChance)},
    {"Hann / triangle / Gaussian / Tukey", 0.0f, 3.0f, 0.0f, 0.0f, fixed(K::GrainWindowShape), U::Count, S::Integer},
    {"Gaussian width / Tukey taper", 0.05f, 1.0f, 0.5f, 5.0f, fixed(K::GrainWindowWidth)},
    {"Window peak position", 0.05f, 0.95f, 0.5f, 5.0f, fixed(K::GrainWindowSkew)},
    {"Independent source scan rate", -4.0f, 4.0f, 0.0f, 5.0f, fixed(K::ScanRate), U::Hertz},
    {"Restart on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},
    {"Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Freeze), U::Count, S::Integer},
    {"Clamp / wrap / reflect grains", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::GrainBoundaryMode), U::Count, S::Integer},
    {"Birth-randomness seed", 0.0f, 16777215.0f, 0.0f, 0.0f, fixed(K::RandomSeed), U::Count, S::Integer},
    {"Source position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::PositionCvAmount)},
}));

// clang-format on

// Every row, for the label text.
constexpr auto kAllRows = join(
    kFrequencyRatio, kTranspose, kFineTune, kLevel, kPulseWidth, kNoteStartPhase,
    kRestartPhaseOnNote, kPhaseModulationIndex, kTuning, kOscillatorHead, kPhaseModulatedHead,
    kPartialEnvelope, kCombLoop, kSlewShaping, kOscillator, kSyncOscillator, kMultiWaveOscillator,
    kWavefolder, kCombResonatorFeedback, kCombResonatorDecay, kFmOperator, kWavetable, kLfo,
    kEnvelope, kFilter, kStateVariableFilter, kLadderFilter, kFilterBank, kMixer, kVca, kMath,
    kNoise, kColoredNoise, kPhysicalNoise, kSlewRate, kSlewTimeConstant, kStepSequencer,
    kMusicalClock, kConstant, kOutput, kContourEnvelope, kSamplePlayer, kGranular,
    unison_fixed(1.0f), unison_group(1.0f), additive_fixed(1.0f), additive_group(1.0f),
    sample_hold_bank_fixed(1.0f), sample_hold_bank_group(1.0f), trigger_delay_fixed(1.0f),
    trigger_delay_group(1.0f), sequential_switch_fixed(1.0f), sequential_switch_group(1.0f),
    control_sequencer_fixed(1.0f), control_sequencer_group(1.0f), function_generator_fixed(1.0f),
    function_generator_group(1.0f), spectral_morph_fixed(1.0f), spectral_morph_group(1.0f));

// The distinct labels of all rows, one after another, and where each one
// stands.
struct LabelPlace {
  // Counts characters from the start of the label text. Sixteen bits are enough as long as the
  // whole text is no longer than 65535, which is asserted once the text is built.
  std::uint16_t offset = 0;
  // Limits a label to 255 characters. A longer one stops the build: 300 characters would be stored
  // as 44, the lengths would no longer agree, and label_of() would not find the label.
  std::uint8_t length = 0;
};
// A work area for the compiler only. Its arrays are larger than needed because their final sizes
// are known only after the labels have been collected; kLabelText then keeps just the used part of
// the text.
struct LabelText {
  // Holds the distinct labels with nothing between them, so a label can be read only with its
  // offset and length. Writing past the end while the constant is computed is a compile error, so
  // outgrowing this size cannot go unnoticed.
  std::array<char, 16384> text{};
  // Characters used so far, and so the offset the next new label gets.
  std::size_t size = 0;
  // One slot per row is enough even if no two labels were equal, so this array cannot run out
  // however many rows are added.
  std::array<LabelPlace, kAllRows.size()> places{};
  // Only the first count places are filled. The slots after them stay zero and must not be
  // searched, which is why find() stops here and not at the end of the array.
  std::size_t count = 0;

  // The view points into this object's own text, so it must not outlive the object.
  constexpr std::string_view at(const LabelPlace& place) const {
    return std::string_view(text.data() + place.offset, place.length);
  }
  // Compares whole labels and not stretches of text, so "Decay" is not mistaken for the start of
  // "Decay curvature". The result points into this object, or is null when the label has not been
  // collected. A search that walks every place is acceptable because it runs while compiling.
  constexpr const LabelPlace* find(std::string_view label) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (places[i].length == label.size() && at(places[i]) == label) return &places[i];
    }
    return nullptr;
  }
};
constexpr LabelText collect_labels() {
  LabelText labels;
  // The sized kinds are in kAllRows as built for a count or member of 1. Their bounds would differ
  // for other counts, but only the labels matter here and those do not change with n or m.
  for (const Row& row : kAllRows) {
    // Repeats are common, since kAllRows has the shared rows both by themselves and inside the
    // lists joined from them. Only the first one adds text, and the later ones resolve to the same
    // place.
    if (labels.find(row.label) != nullptr) continue;
    // The place is recorded before the text is appended, while size is still the label's start.
    // "Frequency ratio" gets offset 0 and length 15, "Transpose" offset 15 and length 9, and "Fine
    // tune" offset 24.
    labels.places[labels.count++] = {static_cast<std::uint16_t>(labels.size),
                                     static_cast<std::uint8_t>(row.label.size())};
    for (const char c : row.label) labels.text[labels.size++] = c;
  }
  return labels;
}
// Has to be a constant by itself, because its size is used as an array length in the next
// definition; inside one function the length would not be a constant.
constexpr LabelText kCollectedLabels = collect_labels();
// The characters in use, cut to their exact number. Offsets found in kCollectedLabels hold here
// too, because the copy starts at 0 and keeps the order.
constexpr auto kLabelText = [] {
  std::array<char, kCollectedLabels.size> text{};
  std::copy(kCollectedLabels.text.begin(), kCollectedLabels.text.begin() + text.size(),
            text.begin());
  return text;
}();
// Offsets were narrowed to 16 bits while collecting, without a check there. Every offset is below
// the total size, so this bound proves that none of them was cut short.
static_assert(kLabelText.size() <= 65535);

// The place of a row's label. A label missing from `kAllRows` stops the
// build here.
constexpr ParameterLabel label_of(const Row& row) {
  // The lookup goes by text, so a row need not be in kAllRows itself as long as some row there has
  // the same label.
  const LabelPlace* place = kCollectedLabels.find(row.label);
  // A throw cannot be part of a constant expression, so reaching it while a list is being computed
  // becomes a compile error at that list. This holds because the lists below are all constexpr.
  if (place == nullptr) throw "parameter label missing from kAllRows";
  return ParameterLabel(place->offset, place->length);
}

// A row as the catalogue holds it, with the place of its label.
constexpr ParameterDescriptor describe(const Row& row, ParameterLabel label) {
  // Takes the label's place ready-made, so that a sized kind can look up its labels once and use
  // them for every member. The other fields are copied unchanged, including a member key's index
  // 0, which the caller then replaces.
  return {.label = label,
          .minimum = row.minimum,
          .maximum = row.maximum,
          .default_value = row.default_value,
          .smoothing_ms = row.smoothing_ms,
          .key = row.key,
          .unit = row.unit,
          .scale = row.scale};
}
// For rows described just once, where looking up the label on the spot costs little.
constexpr ParameterDescriptor describe(const Row& row) { return describe(row, label_of(row)); }

// The label places of rows whose labels do not depend on the count or member.
template <std::size_t N>
constexpr std::array<ParameterLabel, N> labels_of(const std::array<Row, N>& rows) {
  // The result keeps the order of the rows, so label i belongs to row i; SizedParameters pairs
  // them by index. It also spares the compiler work: the additive group needs 14 searches in all
  // and not 14 for each partial.
  std::array<ParameterLabel, N> labels{};
  for (std::size_t i = 0; i < N; ++i) labels[i] = label_of(rows[i]);
  return labels;
}

// Gives a list of rows a finished form with static storage, which a list specification can refer
// to for the whole run. Rows is a reference parameter, so it has to name a constexpr array at
// namespace scope, and the same array always leads to the same list.
template <const auto& Rows>
struct Described {
  // The whole table is worked out by the compiler, so a label missing from the collected text
  // shows up here and not when the program runs.
  static constexpr auto kList = [] {
    std::array<ParameterDescriptor, Rows.size()> list{};
    for (std::size_t i = 0; i < Rows.size(); ++i) list[i] = describe(Rows[i]);
    return list;
  }();
};

// A kind with one list.
template <const auto& Rows>
constexpr ParameterListSpec one() {
  // Sets the list alone and leaves the form, rule and lane shape at the defaults of
  // ParameterListSpec.
  return {.list = Described<Rows>::kList};
}

// A kind with one list for its first option and one for the others.
template <const auto& First, const auto& Others>
constexpr ParameterListSpec by_mode(ModeRule rule) {
  // Both lists are stored in full, also where they differ in a single entry. The comb's two lists
  // have 9 entries each and differ at position 3, feedback against decay; the slew's two have 6
  // and differ at 0 and 1. The rule given here goes along to tell which list applies.
  return {.form = ListForm::ByMode,
          .list = Described<First>::kList,
          .other_mode = Described<Others>::kList,
          .rule = rule};
}

// A sized kind's lists up to `MaxCount`: the fixed entries for the count n,
// then one group per member m = 0..n-1, member m carrying index m. `Prefix`
// stores the list at `MaxCount` only, whose start is the list for every
// smaller count; `PerCount` stores one list per count, for the kinds whose
// fixed entries depend on n.
template <auto Fixed, auto Group, std::size_t MaxCount, ListForm Form>
struct SizedParameters {
  // Both sizes are read from the return types of the row functions, which decltype does not call,
  // so adding a row changes the shape by itself. The additive kind gives a head of 7 and 14 per
  // lane. Each size is kept in 8 bits, which limits a head or a group to 255 rows.
  static constexpr LaneShape kShape{
      .head = static_cast<std::uint8_t>(std::tuple_size_v<decltype(Fixed(0.0f))>),
      .per_lane = static_cast<std::uint8_t>(std::tuple_size_v<decltype(Group(0.0f))>)};
  // For PerCount the total is where a list for one count more would begin, so it covers all lists
  // from 1 to MaxCount. With the sequential switch's 8 + n, counts up to 3 need 9 + 10 + 11 = 30
  // entries.
  static constexpr std::size_t kStored =
      Form == ListForm::Prefix ? kShape.size(MaxCount) : kShape.offset(MaxCount + 1);

  // Labels do not depend on the count or the member.
  static constexpr auto kFixedLabels = labels_of(Fixed(1.0f));
  // Taken from member 0 and used for every member, so a group function must not choose its labels
  // by m; the numbers of member 3 would otherwise appear under the label of member 0.
  static constexpr auto kGroupLabels = labels_of(Group(0.0f));

  // The groups of members 0..MaxCount-1, described once.
  static constexpr auto kGroups = [] {
    // Groups lie one after another, so row i of member m is at m * per_lane + i. The first n
    // groups are therefore just what a node with n members needs, which both storage forms rely
    // on.
    std::array<ParameterDescriptor, kShape.per_lane * MaxCount> groups{};
    auto at = groups.begin();
    for (std::size_t m = 0; m < MaxCount; ++m) {
      // The member number is passed as a float because a group may use it directly as a bound or
      // default, as the additive ratio m + 1 does.
      const auto rows = Group(static_cast<float>(m));
      for (std::size_t i = 0; i < rows.size(); ++i) {
        ParameterDescriptor entry = describe(rows[i], kGroupLabels[i]);
        // Replaces the index 0 that member() wrote. Without it the same row of every member would
        // have one and the same key. The index has 8 bits, so MaxCount may be at most 256.
        entry.key.index = static_cast<std::uint8_t>(m);
        *at++ = entry;
      }
    }
    return groups;
  }();

  // Writes the complete list for n members, first the head computed for that n and then the first
  // n ready-made groups, and returns the end of what it wrote. For the additive kind and n = 2
  // that is 7 + 28 = 35 entries. The groups can be reused for every n because a group function is
  // told its member but never the count.
  static constexpr ParameterDescriptor* write(ParameterDescriptor* out, std::size_t n) {
    const auto rows = Fixed(static_cast<float>(n));
    for (std::size_t i = 0; i < rows.size(); ++i) *out++ = describe(rows[i], kFixedLabels[i]);
    return std::copy(kGroups.begin(), kGroups.begin() + kShape.per_lane * n, out);
  }

  static constexpr std::array<ParameterDescriptor, kStored> kList = [] {
    std::array<ParameterDescriptor, kStored> list{};
    // The form is a template argument, so just one branch is compiled. With Prefix a single list
    // for the largest count is written from the start of the array.
    if constexpr (Form == ListForm::Prefix) {
      write(list.data(), MaxCount);
    } else {
      // Counts begin at 1, so there is no list for a count of 0. Each list is placed by the
      // shape's offset for its n and not by the end of the one before, so a reader using the same
      // offset finds it.
      for (std::size_t n = 1; n <= MaxCount; ++n) write(list.data() + kShape.offset(n), n);
    }
    return list;
  }();

  // The shape travels with the list because the stored entries alone do not show where the head
  // ends or where the list for a given count begins.
  static constexpr ParameterListSpec kSpec{.form = Form, .list = kList, .lanes = kShape};
};

// These names are references to the static specifications, so nothing is copied. The last argument
// has to agree with the row function: Prefix is right only while the fixed rows ignore n, as they
// do here. If a bound of unison_fixed came to depend on the count, every smaller unison would get
// the bounds of the largest one.
constexpr const ParameterListSpec& kUnison =
    SizedParameters<unison_fixed, unison_group, kMaxUnisonOscillators, ListForm::Prefix>::kSpec;
// A node with 8 partials uses the first 7 + 112 = 119 entries of the stored list. The group
// depends on m, but that does not rule out Prefix, since partial 3 has the same defaults in every
// list that includes it.
constexpr const ParameterListSpec& kAdditive =
    SizedParameters<additive_fixed, additive_group, kMaxPartials, ListForm::Prefix>::kSpec;
// Shares its largest count with the additive kind, so raising kMaxPartials lengthens both lists.
// Its longer head makes 11 + 112 = 123 entries for 8 partials.
constexpr const ParameterListSpec& kSpectralMorph =
    SizedParameters<spectral_morph_fixed, spectral_morph_group, kMaxPartials,
                    ListForm::Prefix>::kSpec;
// A head of one row, so channel 0 begins at entry 1 and a bank of 4 uses the first 25 entries.
constexpr const ParameterListSpec& kSampleHoldBank =
    SizedParameters<sample_hold_bank_fixed, sample_hold_bank_group, kMaxSampleHoldBankChannels,
                    ListForm::Prefix>::kSpec;
// Neither the coupling nor the note reset depends on the number of channels, so the list for the
// largest bank serves the smaller ones as well.
constexpr const ParameterListSpec& kTriggerDelay =
    SizedParameters<trigger_delay_fixed, trigger_delay_group, kMaxTriggerDelayChannels,
                    ListForm::Prefix>::kSpec;
// The bounds of the active stages and the reset stage follow n, so the head of the longest list
// would be wrong for a shorter one and each count gets its own. Storage then grows with the square
// of the largest count, not in proportion to it.
constexpr const ParameterListSpec& kSequentialSwitch =
    SizedParameters<sequential_switch_fixed, sequential_switch_group, kMaxSequentialSwitchChannels,
                    ListForm::PerCount>::kSpec;
// Stored per count because the active steps and the reset step are bounded by n. The step groups
// are the same in each of these lists and are only copied again.
constexpr const ParameterListSpec& kControlSequencer =
    SizedParameters<control_sequencer_fixed, control_sequencer_group, kMaxControlSequencerSteps,
                    ListForm::PerCount>::kSpec;
// Several loop, hold and release rows are bounded by n. With a single shared list, a function of 2
// segments could be given a loop end that lies beyond its last segment.
constexpr const ParameterListSpec& kFunctionGenerator =
    SizedParameters<function_generator_fixed, function_generator_group,
                    kMaxFunctionGeneratorSegments, ListForm::PerCount>::kSpec;

}  // namespace
}  // namespace veltrane::synth::catalogue_tables
