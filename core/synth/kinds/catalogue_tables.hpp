// The parameter catalogue's constant rows, one list per node kind. Sized kinds
// give their fixed entries (as a function of the count n where bounds or
// defaults depend on it) and the group of entries of one member m, whose keys
// carry index 0; parameter_catalogue.cpp expands them into whole lists at
// compile time. Included only by the catalogue and its tests.
#pragma once

#include <array>

#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::synth::catalogue_tables {

using K = ParameterKind;
using U = ParameterUnit;
using S = ParameterScale;

constexpr ParameterId fixed(ParameterKind kind) { return ParameterId::fixed(kind); }
constexpr ParameterId member(ParameterKind family) { return ParameterId::member(family, 0); }

// oscillator (kind 1), 7 entries.
constexpr ParameterDescriptor kOscillator[] = {
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},    // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},    // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},      // 2
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},              // 3
    {"Pulse width", 0.05f, 0.95f, 0.5f, 5.0f, fixed(K::PulseWidth), U::Linear, S::Linear},  // 4
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},    // 5
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},  // 6
};

// sync_oscillator (kind 2), 15 entries.
constexpr ParameterDescriptor kSyncOscillator[] = {
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},    // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},    // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},      // 2
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},              // 3
    {"Pulse width", 0.05f, 0.95f, 0.5f, 5.0f, fixed(K::PulseWidth), U::Linear, S::Linear},  // 4
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},    // 5
    {"Restart both phases on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},  // 6
    {"Following frequency ratio", 0.0f, 64.0f, 2.5f, 5.0f, fixed(K::FollowerRatio), U::Linear,
     S::Linear},  // 7
    {"Following transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::FollowerCoarse), U::Semitones,
     S::Linear},  // 8
    {"Following fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::FollowerFine), U::Cents,
     S::Linear},  // 9
    {"Following note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::FollowerPhase), U::Cycles,
     S::Linear},  // 10
    {"Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 1.0f, 0.0f, fixed(K::SyncMode),
     U::Count, S::Integer},  // 11
    {"Sync reset/pull target", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SyncPhase), U::Cycles,
     S::Linear},  // 12
    {"Soft circular phase pull", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SyncStrength), U::Linear,
     S::Linear},  // 13
    {"Following read phase modulation index", 0.0f, 64.0f, 0.0f, 5.0f, fixed(K::PhaseModDepth),
     U::Radians, S::Linear},  // 14
};

// multi_wave_oscillator (kind 3), 15 entries.
constexpr ParameterDescriptor kMultiWaveOscillator[] = {
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},    // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},    // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},      // 2
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},              // 3
    {"Pulse width", 0.05f, 0.95f, 0.5f, 5.0f, fixed(K::PulseWidth), U::Linear, S::Linear},  // 4
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},    // 5
    {"Restart audible and sync phases on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger),
     U::Count, S::Integer},  // 6
    {"Sync clock frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::SyncClockRatio), U::Linear,
     S::Linear},  // 7
    {"Sync clock transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::SyncClockCoarse), U::Semitones,
     S::Linear},  // 8
    {"Sync clock fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::SyncClockFine), U::Cents,
     S::Linear},  // 9
    {"Sync clock note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::SyncClockPhase), U::Cycles,
     S::Linear},  // 10
    {"Sync mode: free / hard / reverse / soft", 0.0f, 3.0f, 0.0f, 0.0f, fixed(K::SyncMode),
     U::Count, S::Integer},  // 11
    {"Audible sync reset/pull target", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SyncPhase), U::Cycles,
     S::Linear},  // 12
    {"Soft circular phase pull", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SyncStrength), U::Linear,
     S::Linear},  // 13
    {"Audible read phase modulation index", 0.0f, 64.0f, 0.0f, 5.0f, fixed(K::PhaseModDepth),
     U::Radians, S::Linear},  // 14
};

// wavefolder (kind 4), 7 entries.
constexpr ParameterDescriptor kWavefolder[] = {
    {"Fold drive", 0.0f, 32.0f, 2.0f, 5.0f, fixed(K::Drive), U::Linear, S::Linear},  // 0
    {"Input bias", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::Bias), U::Linear, S::Linear},   // 1
    {"Fold threshold", 0.01f, 4.0f, 1.0f, 5.0f, fixed(K::Threshold), U::Linear,
     S::Logarithmic},                                                                           // 2
    {"Aligned dry / folded mix", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::Mix), U::Linear, S::Linear},  // 3
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::OutputGain), U::Linear, S::Linear},      // 4
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear, S::Linear},        // 5
    {"Reset folding history on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},  // 6
};

// comb_resonator (kind 5), mode feedback, 9 entries.
constexpr ParameterDescriptor kCombResonatorFeedback[] = {
    {"Fundamental ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},  // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},    // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},      // 2
    {"Signed loop feedback", -0.999999f, 0.999999f, 0.8f, 5.0f, fixed(K::Feedback), U::Linear,
     S::Linear},  // 3
    {"Loop damping memory", 0.0f, 0.95f, 0.25f, 5.0f, fixed(K::Damping), U::Linear,
     S::Linear},                                                                              // 4
    {"Excitation gain", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::InputGain), U::Linear, S::Linear},  // 5
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::OutputGain), U::Linear, S::Linear},    // 6
    {"Dry/resonant mix", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Mix), U::Linear, S::Linear},       // 7
    {"Clear resonance on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},  // 8
};

// comb_resonator, modes decay_positive and decay_negative, 9 entries (position 3 differs).
constexpr ParameterDescriptor kCombResonatorDecay[] = {
    {"Fundamental ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},  // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},    // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},      // 2
    {"Fundamental decay target", 50.0f, 60000.0f, 1000.0f, 10.0f, fixed(K::ResonanceDecay),
     U::Milliseconds, S::Logarithmic},  // 3
    {"Loop damping memory", 0.0f, 0.95f, 0.25f, 5.0f, fixed(K::Damping), U::Linear,
     S::Linear},                                                                              // 4
    {"Excitation gain", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::InputGain), U::Linear, S::Linear},  // 5
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::OutputGain), U::Linear, S::Linear},    // 6
    {"Dry/resonant mix", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Mix), U::Linear, S::Linear},       // 7
    {"Clear resonance on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},  // 8
};

// unison (kind 6), n oscillators, 11 + 6n entries: fixed entries.
constexpr std::array<ParameterDescriptor, 11> unison_fixed(float /*n*/) {
  return {{
      {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},    // 0
      {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},    // 1
      {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},      // 2
      {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},              // 3
      {"Pulse width", 0.05f, 0.95f, 0.5f, 5.0f, fixed(K::PulseWidth), U::Linear, S::Linear},  // 4
      {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},    // 5
      {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
       S::Integer},  // 6
      {"Outer unison detune", 0.0f, 2400.0f, 15.0f, 5.0f, fixed(K::UnisonDetune), U::Cents,
       S::Linear},  // 7
      {"Symmetric stereo spread", 0.0f, 1.0f, 0.6f, 10.0f, fixed(K::UnisonSpread), U::Linear,
       S::Linear},  // 8
      {"Restart phase span", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::UnisonPhaseSpread), U::Cycles,
       S::Linear},  // 9
      {"Count gain normalization exponent", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::UnisonNormalization),
       U::Linear, S::Linear},  // 10
  }};
}
// unison (kind 6), n oscillators, 11 + 6n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 6> unison_group(float /*m*/) {
  return {{
      {"Oscillator frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, member(K::UnisonRatio), U::Linear,
       S::Linear},  // 11 + 6*m
      {"Oscillator fine tune", -2400.0f, 2400.0f, 0.0f, 5.0f, member(K::UnisonFine), U::Cents,
       S::Linear},  // 12 + 6*m
      {"Oscillator signed level", -4.0f, 4.0f, 1.0f, 10.0f, member(K::UnisonLevel), U::Linear,
       S::Linear},  // 13 + 6*m
      {"Oscillator pan offset", -1.0f, 1.0f, 0.0f, 10.0f, member(K::UnisonPan), U::Linear,
       S::Linear},  // 14 + 6*m
      {"Oscillator restart phase offset", -1.0f, 1.0f, 0.0f, 0.0f, member(K::UnisonPhase),
       U::Cycles, S::Linear},  // 15 + 6*m
      {"Oscillator pulse width offset", -0.45f, 0.45f, 0.0f, 5.0f, member(K::UnisonPulseWidth),
       U::Linear, S::Linear},  // 16 + 6*m
  }};
}

// fm_operator (kind 7), 7 entries.
constexpr ParameterDescriptor kFmOperator[] = {
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},  // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},  // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},    // 2
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},            // 3
    {"Phase modulation index", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::PhaseModDepth), U::Radians,
     S::Linear},                                                                          // 4
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},  // 5
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},  // 6
};

// additive (kind 8), n partials, 7 + 14n entries: fixed entries.
constexpr std::array<ParameterDescriptor, 7> additive_fixed(float /*n*/) {
  return {{
      {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},  // 0
      {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},  // 1
      {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},    // 2
      {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},            // 3
      {"Phase modulation index", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::PhaseModDepth), U::Radians,
       S::Linear},                                                                          // 4
      {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},  // 5
      {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
       S::Integer},  // 6
  }};
}
// additive (kind 8), n partials, 7 + 14n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 14> additive_group(float m) {
  return {{
      {"Partial frequency ratio", 0.0f, 64.0f, m + 1.0f, 5.0f, member(K::PartialRatio), U::Linear,
       S::Linear},  // 7 + 14*m
      {"Partial signed level", -4.0f, 4.0f, (m == 0.0f ? 1.0f : 0.0f), 10.0f,
       member(K::PartialLevel), U::Linear, S::Linear},  // 8 + 14*m
      {"Partial phase offset", -1.0f, 1.0f, 0.0f, 5.0f, member(K::PartialPhase), U::Cycles,
       S::Linear},  // 9 + 14*m
      {"Partial envelope amount", 0.0f, 1.0f, 0.0f, 5.0f, member(K::PartialEnvelopeAmount),
       U::Linear, S::Linear},  // 10 + 14*m
      {"Delay", 0.0f, 20000.0f, 0.0f, 0.0f, member(K::PartialDelay), U::Milliseconds,
       S::Linear},  // 11 + 14*m
      {"Attack", 0.0f, 20000.0f, 5.0f, 0.0f, member(K::PartialAttack), U::Milliseconds,
       S::Linear},  // 12 + 14*m
      {"Hold", 0.0f, 20000.0f, 0.0f, 0.0f, member(K::PartialHold), U::Milliseconds,
       S::Linear},  // 13 + 14*m
      {"Decay", 0.0f, 20000.0f, 150.0f, 0.0f, member(K::PartialDecay), U::Milliseconds,
       S::Linear},  // 14 + 14*m
      {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, member(K::PartialSustain), U::Linear,
       S::Linear},  // 15 + 14*m
      {"Release", 0.0f, 30000.0f, 250.0f, 0.0f, member(K::PartialRelease), U::Milliseconds,
       S::Linear},  // 16 + 14*m
      {"Attack curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialAttackCurve), U::Linear,
       S::Linear},  // 17 + 14*m
      {"Decay curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialDecayCurve), U::Linear,
       S::Linear},  // 18 + 14*m
      {"Release curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialReleaseCurve), U::Linear,
       S::Linear},  // 19 + 14*m
      {"Reset envelope level on gate", 0.0f, 1.0f, 0.0f, 0.0f, member(K::PartialEnvelopeRetrigger),
       U::Count, S::Integer},  // 20 + 14*m
  }};
}

// wavetable (kind 9), 8 entries.
constexpr ParameterDescriptor kWavetable[] = {
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},    // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},    // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},      // 2
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},              // 3
    {"Frame position", 0.0f, 1.0f, 0.0f, 10.0f, fixed(K::Position), U::Linear, S::Linear},  // 4
    {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},    // 5
    {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},  // 6
    {"Phase modulation index", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::PhaseModDepth), U::Radians,
     S::Linear},  // 7
};

// lfo (kind 10), 4 entries.
constexpr ParameterDescriptor kLfo[] = {
    {"Rate", 0.0f, 40.0f, 1.0f, 5.0f, fixed(K::Rate), U::Hertz, S::Linear},                  // 0
    {"Depth", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},               // 1
    {"Offset", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear, S::Linear},            // 2
    {"Restart on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},  // 3
};

// envelope (kind 11), 5 entries.
constexpr ParameterDescriptor kEnvelope[] = {
    {"Attack", 0.5f, 20000.0f, 5.0f, 0.0f, fixed(K::Attack), U::Milliseconds, S::Logarithmic},  // 0
    {"Decay", 1.0f, 20000.0f, 150.0f, 0.0f, fixed(K::Decay), U::Milliseconds, S::Logarithmic},  // 1
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, fixed(K::Sustain), U::Linear, S::Linear},               // 2
    {"Release", 2.0f, 30000.0f, 250.0f, 0.0f, fixed(K::Release), U::Milliseconds,
     S::Logarithmic},                                                           // 3
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},  // 4
};

// filter (kind 12), 3 entries.
constexpr ParameterDescriptor kFilter[] = {
    {"Cutoff", 20.0f, 20000.0f, 1200.0f, 5.0f, fixed(K::Cutoff), U::Hertz, S::Logarithmic},  // 0
    {"Resonance", 0.0f, 1.0f, 0.2f, 10.0f, fixed(K::Resonance), U::Linear, S::Linear},       // 1
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking), U::Linear,
     S::Linear},  // 2
};

// state_variable_filter (kind 13), 8 entries.
constexpr ParameterDescriptor kStateVariableFilter[] = {
    {"Cutoff", 20.0f, 20000.0f, 1200.0f, 5.0f, fixed(K::Cutoff), U::Hertz, S::Logarithmic},  // 0
    {"Q", 0.25f, 32.0f, 0.70710677f, 5.0f, fixed(K::Quality), U::QualityFactor,
     S::Logarithmic},  // 1
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking), U::Linear,
     S::Linear},  // 2
    {"Lowpass mix gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::LowpassGain), U::Linear,
     S::Linear},  // 3
    {"Raw bandpass mix gain", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::BandpassGain), U::Linear,
     S::Linear},  // 4
    {"Highpass mix gain", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::HighpassGain), U::Linear,
     S::Linear},                                                                                // 5
    {"Input gain", -96.0f, 24.0f, 0.0f, 10.0f, fixed(K::InputGain), U::Decibels, S::Linear},    // 6
    {"Output gain", -96.0f, 24.0f, 0.0f, 10.0f, fixed(K::OutputGain), U::Decibels, S::Linear},  // 7
};

// ladder_filter (kind 14), 8 entries.
constexpr ParameterDescriptor kLadderFilter[] = {
    {"Stage cutoff / resonance tuning", 20.0f, 20000.0f, 1200.0f, 5.0f, fixed(K::Cutoff), U::Hertz,
     S::Logarithmic},  // 0
    {"Resonance (1 = self-oscillation threshold)", 0.0f, 1.25f, 0.2f, 10.0f, fixed(K::Resonance),
     U::Linear, S::Linear},  // 1
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking), U::Linear,
     S::Linear},                                                                                // 2
    {"Input drive", -24.0f, 36.0f, 0.0f, 10.0f, fixed(K::Drive), U::Decibels, S::Linear},       // 3
    {"Stage saturation", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Saturation), U::Linear, S::Linear},  // 4
    {"Low-frequency gain compensation", 0.0f, 1.0f, 0.0f, 10.0f, fixed(K::PassbandCompensation),
     U::Linear, S::Linear},  // 5
    {"Output tap slope", 6.0f, 24.0f, 24.0f, 10.0f, fixed(K::Slope), U::DecibelsPerOctave,
     S::Linear},                                                                                // 6
    {"Output gain", -36.0f, 12.0f, 0.0f, 10.0f, fixed(K::OutputGain), U::Decibels, S::Linear},  // 7
};

// filter_bank (kind 15), 34 entries.
constexpr ParameterDescriptor kFilterBank[] = {
    {"Global tuning", -48.0f, 48.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},  // 0
    {"Bandpass Q", 0.5f, 32.0f, 7.0f, 5.0f, fixed(K::Quality), U::QualityFactor,
     S::Logarithmic},  // 1
    {"Log-frequency spacing around 1 kHz", 0.25f, 4.0f, 1.0f, 5.0f, fixed(K::Spacing), U::Linear,
     S::Logarithmic},  // 2
    {"Lowpass cutoff", 20.0f, 20000.0f, 100.0f, 5.0f, fixed(K::LowCutoff), U::Hertz,
     S::Logarithmic},  // 3
    {"Highpass cutoff", 20.0f, 20000.0f, 7500.0f, 5.0f, fixed(K::HighCutoff), U::Hertz,
     S::Logarithmic},                                                                           // 4
    {"Output gain", -36.0f, 12.0f, 0.0f, 10.0f, fixed(K::OutputGain), U::Decibels, S::Linear},  // 5
    {"Dry/wet", 0.0f, 1.0f, 1.0f, 10.0f, fixed(K::Mix), U::Linear, S::Linear},                  // 6
    {"Key tracking around MIDI 60", -2.0f, 2.0f, 0.0f, 5.0f, fixed(K::KeyTracking), U::Linear,
     S::Linear},                                                                           // 7
    {"Lowpass level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band01), U::Linear, S::Linear},   // 8
    {"Band 1 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band02), U::Linear, S::Linear},    // 9
    {"Band 2 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band03), U::Linear, S::Linear},    // 10
    {"Band 3 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band04), U::Linear, S::Linear},    // 11
    {"Band 4 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band05), U::Linear, S::Linear},    // 12
    {"Band 5 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band06), U::Linear, S::Linear},    // 13
    {"Band 6 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band07), U::Linear, S::Linear},    // 14
    {"Band 7 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band08), U::Linear, S::Linear},    // 15
    {"Band 8 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band09), U::Linear, S::Linear},    // 16
    {"Band 9 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band10), U::Linear, S::Linear},    // 17
    {"Band 10 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band11), U::Linear, S::Linear},   // 18
    {"Band 11 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band12), U::Linear, S::Linear},   // 19
    {"Band 12 level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band13), U::Linear, S::Linear},   // 20
    {"Highpass level", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Band14), U::Linear, S::Linear},  // 21
    {"Band 1 center", 20.0f, 20000.0f, 125.0f, 5.0f, fixed(K::Center01), U::Hertz,
     S::Logarithmic},  // 22
    {"Band 2 center", 20.0f, 20000.0f, 175.0f, 5.0f, fixed(K::Center02), U::Hertz,
     S::Logarithmic},  // 23
    {"Band 3 center", 20.0f, 20000.0f, 250.0f, 5.0f, fixed(K::Center03), U::Hertz,
     S::Logarithmic},  // 24
    {"Band 4 center", 20.0f, 20000.0f, 350.0f, 5.0f, fixed(K::Center04), U::Hertz,
     S::Logarithmic},  // 25
    {"Band 5 center", 20.0f, 20000.0f, 500.0f, 5.0f, fixed(K::Center05), U::Hertz,
     S::Logarithmic},  // 26
    {"Band 6 center", 20.0f, 20000.0f, 700.0f, 5.0f, fixed(K::Center06), U::Hertz,
     S::Logarithmic},  // 27
    {"Band 7 center", 20.0f, 20000.0f, 1000.0f, 5.0f, fixed(K::Center07), U::Hertz,
     S::Logarithmic},  // 28
    {"Band 8 center", 20.0f, 20000.0f, 1400.0f, 5.0f, fixed(K::Center08), U::Hertz,
     S::Logarithmic},  // 29
    {"Band 9 center", 20.0f, 20000.0f, 2000.0f, 5.0f, fixed(K::Center09), U::Hertz,
     S::Logarithmic},  // 30
    {"Band 10 center", 20.0f, 20000.0f, 2800.0f, 5.0f, fixed(K::Center10), U::Hertz,
     S::Logarithmic},  // 31
    {"Band 11 center", 20.0f, 20000.0f, 4000.0f, 5.0f, fixed(K::Center11), U::Hertz,
     S::Logarithmic},  // 32
    {"Band 12 center", 20.0f, 20000.0f, 5600.0f, 5.0f, fixed(K::Center12), U::Hertz,
     S::Logarithmic},  // 33
};

// mixer (kind 16), 4 entries.
constexpr ParameterDescriptor kMixer[] = {
    {"Input 1", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain1), U::Linear, S::Linear},  // 0
    {"Input 2", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain2), U::Linear, S::Linear},  // 1
    {"Input 3", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain3), U::Linear, S::Linear},  // 2
    {"Input 4", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain4), U::Linear, S::Linear},  // 3
};

// vca (kind 17), 3 entries.
constexpr ParameterDescriptor kVca[] = {
    {"Gain", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain), U::Linear, S::Linear},           // 0
    {"Control bias", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Bias), U::Linear, S::Linear},  // 1
    {"Exponential response (0 = linear)", 0.0f, 8.0f, 0.0f, 10.0f, fixed(K::Curve), U::Linear,
     S::Linear},  // 2
};

// math (kind 18), 2 entries.
constexpr ParameterDescriptor kMath[] = {
    {"Scale", -16.0f, 16.0f, 1.0f, 10.0f, fixed(K::Scale), U::Linear, S::Linear},    // 0
    {"Offset", -16.0f, 16.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear, S::Linear},  // 1
};

// noise (kind 19), 1 entry.
constexpr ParameterDescriptor kNoise[] = {
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},  // 0
};

// colored_noise (kind 20), 8 entries.
constexpr ParameterDescriptor kColoredNoise[] = {
    {"Output level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},  // 0
    {"Bilinear spectrum slope", -6.0f, 6.0f, -3.0103f, 5.0f, fixed(K::Slope), U::DecibelsPerOctave,
     S::Linear},  // 1
    {"Approximation range start", 1.0f, 20000.0f, 20.0f, 5.0f, fixed(K::LowCutoff), U::Hertz,
     S::Logarithmic},  // 2
    {"Approximation range end", 1.0f, 20000.0f, 20000.0f, 5.0f, fixed(K::HighCutoff), U::Hertz,
     S::Logarithmic},  // 3
    {"Unity magnitude frequency", 1.0f, 20000.0f, 1000.0f, 5.0f, fixed(K::ReferenceFrequency),
     U::Hertz, S::Logarithmic},  // 4
    {"Note-start seed", 0.0f, 16777215.0f, 0.0f, 0.0f, fixed(K::RandomSeed), U::Count,
     S::Integer},  // 5
    {"Restart history on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},                                                                         // 6
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear, S::Linear},  // 7
};

// physical_noise (kind 21), 8 entries.
constexpr ParameterDescriptor kPhysicalNoise[] = {
    {"Output level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},  // 0
    {"Physical-Hz spectrum slope", -6.0f, 6.0f, -3.0103f, 5.0f, fixed(K::Slope),
     U::DecibelsPerOctave, S::Linear},  // 1
    {"Approximation range start", 1.0f, 20000.0f, 20.0f, 5.0f, fixed(K::LowCutoff), U::Hertz,
     S::Logarithmic},  // 2
    {"Approximation range end", 1.0f, 20000.0f, 20000.0f, 5.0f, fixed(K::HighCutoff), U::Hertz,
     S::Logarithmic},  // 3
    {"Unity magnitude frequency", 1.0f, 20000.0f, 1000.0f, 5.0f, fixed(K::ReferenceFrequency),
     U::Hertz, S::Logarithmic},  // 4
    {"Note-start seed", 0.0f, 16777215.0f, 0.0f, 0.0f, fixed(K::RandomSeed), U::Count,
     S::Integer},  // 5
    {"Restart history on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},                                                                         // 6
    {"Output offset", -4.0f, 4.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear, S::Linear},  // 7
};

// sample_hold_bank (kind 23), n channels, 1 + 6n entries: fixed entries.
constexpr std::array<ParameterDescriptor, 1> sample_hold_bank_fixed(float /*n*/) {
  return {{
      {"Reset hold bank on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count,
       S::Integer},  // 0
  }};
}
// sample_hold_bank (kind 23), n channels, 1 + 6n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 6> sample_hold_bank_group(float /*m*/) {
  return {{
      {"Capture (0 rising, 1 falling, 2 both, 3 track high, 4 track low)", 0.0f, 4.0f, 0.0f, 0.0f,
       member(K::CaptureMode), U::Count, S::Integer},  // 1 + 6*m
      {"Clock threshold", -16.0f, 16.0f, 0.5f, 0.0f, member(K::CaptureThreshold), U::Linear,
       S::Linear},  // 2 + 6*m
      {"Clock hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, member(K::CaptureHysteresis), U::Linear,
       S::Linear},  // 3 + 6*m
      {"Live mapped gain", -16.0f, 16.0f, 1.0f, 5.0f, member(K::CaptureGain), U::Linear,
       S::Linear},  // 4 + 6*m
      {"Live mapped offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::CaptureOffset),
       U::Linear, S::Linear},  // 5 + 6*m
      {"Reset held value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, member(K::CaptureResetValue),
       U::Linear, S::Linear},  // 6 + 6*m
  }};
}

// trigger_delay (kind 24), n channels, 2 + 6n entries: fixed entries.
constexpr std::array<ParameterDescriptor, 2> trigger_delay_fixed(float /*n*/) {
  return {{
      {"Coupling (0 independent, 1 parallel, 2 series)", 0.0f, 2.0f, 1.0f, 0.0f, fixed(K::Coupling),
       U::Count, S::Integer},  // 0
      {"Reset bank on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count,
       S::Integer},  // 1
  }};
}
// trigger_delay (kind 24), n channels, 2 + 6n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 6> trigger_delay_group(float /*m*/) {
  return {{
      {"Delay (latched on arrival)", 0.0f, 60000.0f, 0.0f, 0.0f, member(K::TriggerDelayMs),
       U::Milliseconds, S::Linear},  // 2 + 6*m
      {"Pulse width (latched on arrival)", 0.0f, 60000.0f, 10.0f, 0.0f, member(K::TriggerWidthMs),
       U::Milliseconds, S::Linear},  // 3 + 6*m
      {"Trigger threshold", -16.0f, 16.0f, 0.5f, 0.0f, member(K::TriggerThreshold), U::Linear,
       S::Linear},  // 4 + 6*m
      {"Trigger hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, member(K::TriggerHysteresis), U::Linear,
       S::Linear},  // 5 + 6*m
      {"Busy retrigger (0 ignore, 1 restart, 2 extend)", 0.0f, 2.0f, 1.0f, 0.0f,
       member(K::TriggerPolicy), U::Count, S::Integer},  // 6 + 6*m
      {"Live pulse level", -16.0f, 16.0f, 1.0f, 5.0f, member(K::TriggerLevel), U::Linear,
       S::Linear},  // 7 + 6*m
  }};
}

// slew (kind 25), mode linear, 6 entries.
constexpr ParameterDescriptor kSlewRate[] = {
    {"Rise rate", 0.0f, 1000000000.0f, 24.0f, 5.0f, fixed(K::RiseRate), U::SignalPerSecond,
     S::Linear},  // 0
    {"Fall rate", 0.0f, 1000000000.0f, 36.0f, 5.0f, fixed(K::FallRate), U::SignalPerSecond,
     S::Linear},  // 1
    {"Reset value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, fixed(K::InitialValue), U::Linear,
     S::Linear},                                                                           // 2
    {"Reset on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},  // 3
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain), U::Linear, S::Linear},       // 4
    {"Output offset", -1000000.0f, 1000000.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear,
     S::Linear},  // 5
};

// slew, mode exponential, 6 entries (positions 0 and 1 differ).
constexpr ParameterDescriptor kSlewTimeConstant[] = {
    {"Rise time constant", 0.01f, 60000.0f, 120.0f, 5.0f, fixed(K::RiseTime), U::Milliseconds,
     S::Logarithmic},  // 0
    {"Fall time constant", 0.01f, 60000.0f, 250.0f, 5.0f, fixed(K::FallTime), U::Milliseconds,
     S::Logarithmic},  // 1
    {"Reset value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, fixed(K::InitialValue), U::Linear,
     S::Linear},                                                                           // 2
    {"Reset on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},  // 3
    {"Output gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain), U::Linear, S::Linear},       // 4
    {"Output offset", -1000000.0f, 1000000.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear,
     S::Linear},  // 5
};

// step_sequencer (kind 26), 35 entries.
constexpr ParameterDescriptor kStepSequencer[] = {
    {"Internal step clock", 0.0f, 40.0f, 4.0f, 5.0f, fixed(K::Rate), U::Hertz, S::Linear},  // 0
    {"Steps", 1.0f, 32.0f, 8.0f, 0.0f, fixed(K::Length), U::Count, S::Integer},             // 1
    {"Gate fraction", 0.01f, 0.99f, 0.5f, 5.0f, fixed(K::Duty), U::Linear, S::Linear},      // 2
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step01), U::Semitones,
     S::Linear},  // 3
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step02), U::Semitones,
     S::Linear},  // 4
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step03), U::Semitones,
     S::Linear},  // 5
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step04), U::Semitones,
     S::Linear},  // 6
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step05), U::Semitones,
     S::Linear},  // 7
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step06), U::Semitones,
     S::Linear},  // 8
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step07), U::Semitones,
     S::Linear},  // 9
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step08), U::Semitones,
     S::Linear},  // 10
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step09), U::Semitones,
     S::Linear},  // 11
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step10), U::Semitones,
     S::Linear},  // 12
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step11), U::Semitones,
     S::Linear},  // 13
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step12), U::Semitones,
     S::Linear},  // 14
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step13), U::Semitones,
     S::Linear},  // 15
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step14), U::Semitones,
     S::Linear},  // 16
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step15), U::Semitones,
     S::Linear},  // 17
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step16), U::Semitones,
     S::Linear},  // 18
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step17), U::Semitones,
     S::Linear},  // 19
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step18), U::Semitones,
     S::Linear},  // 20
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step19), U::Semitones,
     S::Linear},  // 21
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step20), U::Semitones,
     S::Linear},  // 22
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step21), U::Semitones,
     S::Linear},  // 23
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step22), U::Semitones,
     S::Linear},  // 24
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step23), U::Semitones,
     S::Linear},  // 25
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step24), U::Semitones,
     S::Linear},  // 26
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step25), U::Semitones,
     S::Linear},  // 27
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step26), U::Semitones,
     S::Linear},  // 28
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step27), U::Semitones,
     S::Linear},  // 29
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step28), U::Semitones,
     S::Linear},  // 30
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step29), U::Semitones,
     S::Linear},  // 31
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step30), U::Semitones,
     S::Linear},  // 32
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step31), U::Semitones,
     S::Linear},  // 33
    {"Step pitch offset", -96.0f, 96.0f, 0.0f, 0.0f, fixed(K::Step32), U::Semitones,
     S::Linear},  // 34
};

// musical_clock (kind 27), 3 entries.
constexpr ParameterDescriptor kMusicalClock[] = {
    {"Cycles / quarter", 0.015625f, 64.0f, 1.0f, 0.0f, fixed(K::Ratio), U::Linear,
     S::Logarithmic},                                                                  // 0
    {"Phase offset", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Offset), U::Cycles, S::Linear},  // 1
    {"Pulse duty", 0.0f, 1.0f, 0.5f, 0.0f, fixed(K::Duty), U::Linear, S::Linear},      // 2
};

// sequential_switch (kind 28), n channels, 8 + n entries: fixed entries (depending on the count n).
constexpr std::array<ParameterDescriptor, 8> sequential_switch_fixed(float n) {
  return {{
      {"Active stages", 1.0f, n, n, 0.0f, fixed(K::Length), U::Count, S::Integer},  // 0
      {"Reset stage (zero-based)", 0.0f, n - 1.0f, 0.0f, 0.0f, fixed(K::InitialStep), U::Count,
       S::Integer},  // 1
      {"Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::Direction),
       U::Count, S::Integer},  // 2
      {"Clock/reset threshold", -16.0f, 16.0f, 0.5f, 0.0f, fixed(K::Threshold), U::Linear,
       S::Linear},  // 3
      {"Clock/reset hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, fixed(K::Hysteresis), U::Linear,
       S::Linear},                                                                           // 4
      {"Reset on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},  // 5
      {"Output gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain), U::Linear, S::Linear},      // 6
      {"Output offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset), U::Linear,
       S::Linear},  // 7
  }};
}
// sequential_switch (kind 28), n channels, 8 + n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 1> sequential_switch_group(float /*m*/) {
  return {{
      {"Channel signed gain", -16.0f, 16.0f, 1.0f, 5.0f, member(K::ChannelGain), U::Linear,
       S::Linear},  // 8 + m
  }};
}

// control_sequencer (kind 29), n steps, 14 + 6n entries: fixed entries (depending on the count n).
constexpr std::array<ParameterDescriptor, 14> control_sequencer_fixed(float n) {
  return {{
      {"Internal rate", 0.0f, 1000.0f, 4.0f, 5.0f, fixed(K::Rate), U::Hertz, S::Linear},  // 0
      {"Active steps", 1.0f, n, n, 0.0f, fixed(K::Length), U::Count, S::Integer},         // 1
      {"Reset step (zero-based)", 0.0f, n - 1.0f, 0.0f, 0.0f, fixed(K::InitialStep), U::Count,
       S::Integer},  // 2
      {"Direction (0 forward, 1 reverse, 2 ping-pong)", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::Direction),
       U::Count, S::Integer},  // 3
      {"Trigger threshold", -16.0f, 16.0f, 0.5f, 0.0f, fixed(K::Threshold), U::Linear,
       S::Linear},  // 4
      {"Trigger hysteresis width", 0.0f, 32.0f, 0.0f, 0.0f, fixed(K::Hysteresis), U::Linear,
       S::Linear},                                                                           // 5
      {"Reset on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},  // 6
      {"Traversal (0 once, 1 loop)", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::LoopMode), U::Count,
       S::Integer},                                                                      // 7
      {"Row 1 gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain1), U::Linear, S::Linear},  // 8
      {"Row 2 gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain2), U::Linear, S::Linear},  // 9
      {"Row 3 gain", -16.0f, 16.0f, 1.0f, 5.0f, fixed(K::Gain3), U::Linear, S::Linear},  // 10
      {"Row 1 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset1), U::Linear,
       S::Linear},  // 11
      {"Row 2 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset2), U::Linear,
       S::Linear},  // 12
      {"Row 3 offset", -1000000.0f, 1000000.0f, 0.0f, 5.0f, fixed(K::Offset3), U::Linear,
       S::Linear},  // 13
  }};
}
// control_sequencer (kind 29), n steps, 14 + 6n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 6> control_sequencer_group(float /*m*/) {
  return {{
      {"Row 1 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::StageValue1), U::Linear,
       S::Linear},  // 14 + 6*m
      {"Row 2 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::StageValue2), U::Linear,
       S::Linear},  // 15 + 6*m
      {"Row 3 value", -1000000.0f, 1000000.0f, 0.0f, 5.0f, member(K::StageValue3), U::Linear,
       S::Linear},  // 16 + 6*m
      {"Step duration multiplier (latched on entry)", 0.125f, 128.0f, 1.0f, 0.0f,
       member(K::StageTimeScale), U::Linear, S::Linear},  // 17 + 6*m
      {"Internal gate fraction", 0.0f, 1.0f, 0.5f, 0.0f, member(K::StageDuty), U::Linear,
       S::Linear},  // 18 + 6*m
      {"Step mode (0 normal, 1 skip, 2 stop; latched on entry)", 0.0f, 2.0f, 0.0f, 0.0f,
       member(K::StageMode), U::Count, S::Integer},  // 19 + 6*m
  }};
}

// constant (kind 31), 1 entry.
constexpr ParameterDescriptor kConstant[] = {
    {"Value", -1000000.0f, 1000000.0f, 0.0f, 10.0f, fixed(K::Value), U::Linear, S::Linear},  // 0
};

// output (kind 32), 2 entries.
constexpr ParameterDescriptor kOutput[] = {
    {"Gain", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain), U::Linear, S::Linear},            // 0
    {"Stereo balance", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Pan), U::Linear, S::Linear},  // 1
};

// contour_envelope (kind 33), 11 entries.
constexpr ParameterDescriptor kContourEnvelope[] = {
    {"Delay", 0.0f, 20000.0f, 0.0f, 0.0f, fixed(K::Delay), U::Milliseconds, S::Linear},        // 0
    {"Attack", 0.0f, 20000.0f, 5.0f, 0.0f, fixed(K::Attack), U::Milliseconds, S::Linear},      // 1
    {"Hold", 0.0f, 20000.0f, 0.0f, 0.0f, fixed(K::Hold), U::Milliseconds, S::Linear},          // 2
    {"Decay", 0.0f, 20000.0f, 150.0f, 0.0f, fixed(K::Decay), U::Milliseconds, S::Linear},      // 3
    {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, fixed(K::Sustain), U::Linear, S::Linear},              // 4
    {"Release", 0.0f, 30000.0f, 250.0f, 0.0f, fixed(K::Release), U::Milliseconds, S::Linear},  // 5
    {"Attack curvature", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::AttackCurve), U::Linear,
     S::Linear},                                                                               // 6
    {"Decay curvature", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::DecayCurve), U::Linear, S::Linear},  // 7
    {"Release curvature", -8.0f, 8.0f, 0.0f, 5.0f, fixed(K::ReleaseCurve), U::Linear,
     S::Linear},  // 8
    {"Reset envelope level on gate", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
     S::Integer},                                                                       // 9
    {"Contour level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},  // 10
};

// function_generator (kind 34), n segments, 10 + 3n entries: fixed entries (depending on the count
// n).
constexpr std::array<ParameterDescriptor, 10> function_generator_fixed(float n) {
  return {{
      {"Initial value", -1000000.0f, 1000000.0f, 0.0f, 0.0f, fixed(K::InitialValue), U::Linear,
       S::Linear},  // 0
      {"Segment time multiplier", 0.001f, 1000.0f, 1.0f, 5.0f, fixed(K::TimeScale), U::Linear,
       S::Logarithmic},  // 1
      {"Loop: off / while gate / always", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::LoopMode), U::Count,
       S::Integer},  // 2
      {"First loop segment (zero based)", 0.0f, n - 1.0f, 0.0f, 0.0f, fixed(K::LoopStart), U::Count,
       S::Integer},  // 3
      {"Last loop segment (inclusive)", 0.0f, n - 1.0f, n - 1.0f, 0.0f, fixed(K::LoopEnd), U::Count,
       S::Integer},  // 4
      {"Hold after segment: 0 off, 1..count", 0.0f, n, 0.0f, 0.0f, fixed(K::SustainPoint), U::Count,
       S::Integer},  // 5
      {"Release segment (count completes)", 0.0f, n, n - 1.0f, 0.0f, fixed(K::ReleaseStart),
       U::Count, S::Integer},  // 6
      {"Restart level: current / initial", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count,
       S::Integer},                                                                       // 7
      {"Function gain", -4.0f, 4.0f, 1.0f, 10.0f, fixed(K::Gain), U::Linear, S::Linear},  // 8
      {"Function offset", -1000000.0f, 1000000.0f, 0.0f, 10.0f, fixed(K::Offset), U::Linear,
       S::Linear},  // 9
  }};
}
// function_generator (kind 34), n segments, 10 + 3n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 3> function_generator_group(float /*m*/) {
  return {{
      {"Segment duration", 0.0f, 60000.0f, 100.0f, 0.0f, member(K::SegmentTime), U::Milliseconds,
       S::Linear},  // 10 + 3*m
      {"Segment target", -1000000.0f, 1000000.0f, 0.0f, 0.0f, member(K::SegmentValue), U::Linear,
       S::Linear},  // 11 + 3*m
      {"Segment curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::SegmentCurve), U::Linear,
       S::Linear},  // 12 + 3*m
  }};
}

// spectral_morph (kind 35), n partials, 11 + 14n entries: fixed entries.
constexpr std::array<ParameterDescriptor, 11> spectral_morph_fixed(float /*n*/) {
  return {{
      {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},  // 0
      {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},  // 1
      {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},    // 2
      {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},            // 3
      {"Phase modulation index", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::PhaseModDepth), U::Radians,
       S::Linear},                                                                          // 4
      {"Note start phase", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Phase), U::Cycles, S::Linear},  // 5
      {"Restart phase on note", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Retrigger), U::Count,
       S::Integer},  // 6
      {"Morph position", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::MorphPosition), U::Linear,
       S::Linear},  // 7
      {"Morph position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::MorphCvAmount), U::Linear,
       S::Linear},                                                                         // 8
      {"Scan start", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::MorphStart), U::Linear, S::Linear},  // 9
      {"Scan end", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::MorphEnd), U::Linear, S::Linear},      // 10
  }};
}
// spectral_morph (kind 35), n partials, 11 + 14n entries: the group of member m (0-based).
constexpr std::array<ParameterDescriptor, 14> spectral_morph_group(float /*m*/) {
  return {{
      {"Partial frequency multiplier", 0.0f, 64.0f, 1.0f, 5.0f, member(K::PartialRatio), U::Linear,
       S::Linear},  // 11 + 14*m
      {"Partial signed level multiplier", -4.0f, 4.0f, 1.0f, 10.0f, member(K::PartialLevel),
       U::Linear, S::Linear},  // 12 + 14*m
      {"Partial phase offset", -1.0f, 1.0f, 0.0f, 5.0f, member(K::PartialPhase), U::Cycles,
       S::Linear},  // 13 + 14*m
      {"Partial envelope amount", 0.0f, 1.0f, 0.0f, 5.0f, member(K::PartialEnvelopeAmount),
       U::Linear, S::Linear},  // 14 + 14*m
      {"Delay", 0.0f, 20000.0f, 0.0f, 0.0f, member(K::PartialDelay), U::Milliseconds,
       S::Linear},  // 15 + 14*m
      {"Attack", 0.0f, 20000.0f, 5.0f, 0.0f, member(K::PartialAttack), U::Milliseconds,
       S::Linear},  // 16 + 14*m
      {"Hold", 0.0f, 20000.0f, 0.0f, 0.0f, member(K::PartialHold), U::Milliseconds,
       S::Linear},  // 17 + 14*m
      {"Decay", 0.0f, 20000.0f, 150.0f, 0.0f, member(K::PartialDecay), U::Milliseconds,
       S::Linear},  // 18 + 14*m
      {"Sustain", 0.0f, 1.0f, 0.7f, 0.0f, member(K::PartialSustain), U::Linear,
       S::Linear},  // 19 + 14*m
      {"Release", 0.0f, 30000.0f, 250.0f, 0.0f, member(K::PartialRelease), U::Milliseconds,
       S::Linear},  // 20 + 14*m
      {"Attack curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialAttackCurve), U::Linear,
       S::Linear},  // 21 + 14*m
      {"Decay curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialDecayCurve), U::Linear,
       S::Linear},  // 22 + 14*m
      {"Release curvature", -8.0f, 8.0f, 0.0f, 5.0f, member(K::PartialReleaseCurve), U::Linear,
       S::Linear},  // 23 + 14*m
      {"Reset envelope level on gate", 0.0f, 1.0f, 0.0f, 0.0f, member(K::PartialEnvelopeRetrigger),
       U::Count, S::Integer},  // 24 + 14*m
  }};
}

// sample_player (kind 36), 15 entries.
constexpr ParameterDescriptor kSamplePlayer[] = {
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},        // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},        // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},          // 2
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},                  // 3
    {"Signed playback speed", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::Speed), U::Linear, S::Linear},  // 4
    {"Source region start", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SampleStart), U::Linear,
     S::Linear},                                                                               // 5
    {"Source region end", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SampleEnd), U::Linear, S::Linear},  // 6
    {"Note start within source region", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::SampleOffset), U::Linear,
     S::Linear},  // 7
    {"One shot / forward / ping pong", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::LoopMode), U::Count,
     S::Integer},  // 8
    {"Source loop overlap", 0.0f, 2000.0f, 0.0f, 5.0f, fixed(K::Crossfade), U::Milliseconds,
     S::Linear},  // 9
    {"Linear to cosine overlap", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::CrossfadeCurve), U::Linear,
     S::Linear},                                                                             // 10
    {"Restart on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},  // 11
    {"Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Freeze), U::Count,
     S::Integer},  // 12
    {"Live read-position displacement", -1.0f, 1.0f, 0.0f, 5.0f, fixed(K::Position), U::Linear,
     S::Linear},  // 13
    {"Source position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::PositionCvAmount), U::Linear,
     S::Linear},  // 14
};

// granular (kind 37), 27 entries.
constexpr ParameterDescriptor kGranular[] = {
    {"Frequency ratio", 0.0f, 64.0f, 1.0f, 5.0f, fixed(K::Ratio), U::Linear, S::Linear},        // 0
    {"Transpose", -96.0f, 96.0f, 0.0f, 5.0f, fixed(K::Coarse), U::Semitones, S::Linear},        // 1
    {"Fine tune", -1200.0f, 1200.0f, 0.0f, 5.0f, fixed(K::Fine), U::Cents, S::Linear},          // 2
    {"Level", 0.0f, 4.0f, 1.0f, 10.0f, fixed(K::Level), U::Linear, S::Linear},                  // 3
    {"Signed playback speed", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::Speed), U::Linear, S::Linear},  // 4
    {"Grain scan position", 0.0f, 1.0f, 0.5f, 5.0f, fixed(K::Position), U::Linear, S::Linear},  // 5
    {"Source region start", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::SampleStart), U::Linear,
     S::Linear},                                                                               // 6
    {"Source region end", 0.0f, 1.0f, 1.0f, 5.0f, fixed(K::SampleEnd), U::Linear, S::Linear},  // 7
    {"Grain density", 0.0f, 1000.0f, 40.0f, 5.0f, fixed(K::Rate), U::Hertz, S::Linear},        // 8
    {"Grain duration", 1.0f, 2000.0f, 100.0f, 5.0f, fixed(K::GrainSize), U::Milliseconds,
     S::Linear},  // 9
    {"Birth-position spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainPositionSpread), U::Linear,
     S::Linear},  // 10
    {"Birth-pitch spread", 0.0f, 2400.0f, 0.0f, 5.0f, fixed(K::GrainPitchSpread), U::Cents,
     S::Linear},                                                                        // 11
    {"Stereo balance", -1.0f, 1.0f, 0.0f, 10.0f, fixed(K::Pan), U::Linear, S::Linear},  // 12
    {"Birth-pan spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainPanSpread), U::Linear,
     S::Linear},  // 13
    {"Birth-gain spread", 0.0f, 24.0f, 0.0f, 5.0f, fixed(K::GrainGainSpread), U::Decibels,
     S::Linear},  // 14
    {"Birth-duration spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainSizeSpread), U::Linear,
     S::Linear},  // 15
    {"Launch-interval spread", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainTimingSpread), U::Linear,
     S::Linear},  // 16
    {"Reverse-grain probability", 0.0f, 1.0f, 0.0f, 5.0f, fixed(K::GrainReverseChance), U::Linear,
     S::Linear},  // 17
    {"Hann / triangle / Gaussian / Tukey", 0.0f, 3.0f, 0.0f, 0.0f, fixed(K::GrainWindowShape),
     U::Count, S::Integer},  // 18
    {"Gaussian width / Tukey taper", 0.05f, 1.0f, 0.5f, 5.0f, fixed(K::GrainWindowWidth), U::Linear,
     S::Linear},  // 19
    {"Window peak position", 0.05f, 0.95f, 0.5f, 5.0f, fixed(K::GrainWindowSkew), U::Linear,
     S::Linear},  // 20
    {"Independent source scan rate", -4.0f, 4.0f, 0.0f, 5.0f, fixed(K::ScanRate), U::Hertz,
     S::Linear},                                                                             // 21
    {"Restart on note", 0.0f, 1.0f, 1.0f, 0.0f, fixed(K::Retrigger), U::Count, S::Integer},  // 22
    {"Freeze source cursor/scan", 0.0f, 1.0f, 0.0f, 0.0f, fixed(K::Freeze), U::Count,
     S::Integer},  // 23
    {"Clamp / wrap / reflect grains", 0.0f, 2.0f, 0.0f, 0.0f, fixed(K::GrainBoundaryMode), U::Count,
     S::Integer},  // 24
    {"Birth-randomness seed", 0.0f, 16777215.0f, 0.0f, 0.0f, fixed(K::RandomSeed), U::Count,
     S::Integer},  // 25
    {"Source position CV amount", -4.0f, 4.0f, 1.0f, 5.0f, fixed(K::PositionCvAmount), U::Linear,
     S::Linear},  // 26
};
}  // namespace veltrane::synth::catalogue_tables
