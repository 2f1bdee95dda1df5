// The fixed texts of the host state and the host runtime, in one table, so
// that the audio thread can raise an `Invalid` error without allocating and
// every caller compares against the same bytes.
#pragma once

#include <string_view>

namespace veltrane::synth_host::texts {

// Document and size.
inline constexpr std::string_view kStateTooLarge = "host state is too large";
// One text answers for two conditions, the state and its control count, so a caller that compares
// it learns that one of them failed but not which.
inline constexpr std::string_view kUnsupportedState = "unsupported host state or control count";

// Stored values.
inline constexpr std::string_view kInvalidChannelState = "invalid normalized channel state";
// Stored values have one text per kind, while the live-change group has its own channel wording.
// The two channel texts differ only in their last word, so a comparison has to cover the whole
// string.
inline constexpr std::string_view kInvalidSustainState = "invalid normalized sustain state";
inline constexpr std::string_view kInvalidControlState = "invalid normalized control state";

// Live changes.
inline constexpr std::string_view kInvalidChannelControl = "invalid normalized channel control";

// Registry and bindings.
inline constexpr std::string_view kInvalidOutputEffects = "invalid output effects";
// The number 1024 is spelled inside the literal, and kTooManyControls repeats it. Nothing here
// derives either from a constant, so a change of the binding count has to touch both texts by
// hand.
inline constexpr std::string_view kBindingCount =
    "state must contain exactly 1024 control bindings";
inline constexpr std::string_view kDuplicateTarget = "duplicate control target";

// Control targets.
inline constexpr std::string_view kMissingNode = "control references a missing node";
inline constexpr std::string_view kUnsupportedParameter =
    "control references an unsupported parameter";
inline constexpr std::string_view kMissingMacro = "control references a missing macro";
// Effect targets get their own node and parameter texts, set apart from the module ones by the
// word "effect". Without it, a failure among the effects would read like one in the patch.
inline constexpr std::string_view kMissingEffectNode = "control references a missing effect node";
inline constexpr std::string_view kUnsupportedEffectParameter =
    "control references an unsupported effect parameter";
inline constexpr std::string_view kParameterStorageLaw =
    "module parameter storage does not match physical-target law";
// The two cold global texts split one rule into its halves: such a control may own neither an
// automation identity nor an automation slot.
inline constexpr std::string_view kColdGlobalIdentity =
    "cold global controls cannot own automation identities";
inline constexpr std::string_view kColdGlobalSlot =
    "cold global controls cannot own automation slots";

// Saved values of vacated slots.
inline constexpr std::string_view kRetiredNonFinite = "non-finite retired physical value";
inline constexpr std::string_view kRetiredIncompatibleLaw =
    "retired target has an incompatible normalization law";
inline constexpr std::string_view kRetiredRange = "invalid retired normalization range";
inline constexpr std::string_view kRetiredF32Domain =
    "retired parameter must retain its shared f32 domain";
// kRetiredRange speaks of a bad normalization range, this text of a physical value that falls
// outside the domain saved with it. The first blames the bounds, the second the value.
inline constexpr std::string_view kRetiredOutsideDomain =
    "retired physical value is outside its saved shared domain";
inline constexpr std::string_view kRetiredMacro = "invalid retired macro physical value";
inline constexpr std::string_view kRetiredMacro64 = "invalid retired binary64 Macro value";
inline constexpr std::string_view kRetiredGlobal =
    "retired global value has an incompatible shared law";

// Binding selection and document replacement.
inline constexpr std::string_view kTooManyControls =
    "patch exceeds 1024 host controls; explicit subset bindings required";
inline constexpr std::string_view kSelectionCapacity =
    "explicit host binding selection exceeds capacity";
// Differs from kDuplicateTarget by naming an explicit binding selection, so a repeated target in a
// selection is not mistaken for a repeated control target in the registry.
inline constexpr std::string_view kDuplicateSelection = "duplicate explicit host binding target";
inline constexpr std::string_view kUnavailableSelection =
    "explicit host binding target is unavailable";
// The limit is on never-used slots, so by this wording a slot vacated by a retired target does not
// count as room for a new control.
inline constexpr std::string_view kNoNeverUsedSlots =
    "new host controls exceed the remaining never-used slots";
inline constexpr std::string_view kTooManyRetired = "too many retired host bindings";
inline constexpr std::string_view kOverlappingRetired =
    "invalid or overlapping retired host binding";
inline constexpr std::string_view kRetiredNormalized = "invalid retired normalized value";
inline constexpr std::string_view kOverlappingOmission =
    "invalid or overlapping absent subset omission";

// Allocation history.
inline constexpr std::string_view kZeroWatermark = "zero allocation watermark must be absent";
// Three conditions share this text, and each is needed: identities 1, 3, 3 are sorted, yet they
// fail because 3 is not unique.
inline constexpr std::string_view kMacroIdentities =
    "allocation macro identities must be sorted, unique and in range";
inline constexpr std::string_view kExplicitHistory =
    "explicit allocation history must include inferred identities and extra reservations";
inline constexpr std::string_view kResourceHistory =
    "explicit resource allocation history must exceed current banks";

// Transport records and identities.
inline constexpr std::string_view kStaleSession = "stale or foreign session revision";
inline constexpr std::string_view kStaleAuthoring = "stale or foreign authoring revision";
inline constexpr std::string_view kAuthoringExhausted = "authoring revision exhausted";
inline constexpr std::string_view kSessionExhausted = "session revision exhausted";
inline constexpr std::string_view kOwnerExhausted = "session owner identity exhausted";
inline constexpr std::string_view kSessionTransport =
    "invalid session revision transport version or kind";
inline constexpr std::string_view kZeroSession = "zero session revision identity";
inline constexpr std::string_view kAuthoringTransport =
    "invalid authoring revision transport version or kind";
inline constexpr std::string_view kZeroAuthoring = "zero authoring revision identity";
inline constexpr std::string_view kFenceTransport =
    "invalid private control fence transport version or kind";
// Only the version is named here, where the session, authoring and fence texts name a version or
// kind.
inline constexpr std::string_view kStatusTransport = "invalid session status transport version";
inline constexpr std::string_view kIncoherentStatus =
    "incoherent session status transport observation";

// The patch precision gates that a state's validation runs, as static texts.
inline constexpr std::string_view kPrecisionGates[] = {
    "binary64 targets require schema 41, precise controls, binary64 parameters and signals",
    "parameter map precision does not match saved target precision",
    "patch schema predates binary64 resonant filtering",
    "binary64 filter numerics require LadderFilter or StateVariableFilter",
    "binary64 filter numerics require binary64 graph and parameter laws",
    "patch schema predates binary64 function generation",
    "binary64 function numerics require FunctionGenerator",
    "binary64 function numerics require binary64 graph and parameter laws",
    "patch schema predates binary64 FM operation",
    "binary64 FM numerics require FmOperator",
    "binary64 FM numerics require binary64 graph and parameter laws",
    "patch schema predates binary64 oscillator precision",
    "binary64 oscillator precision requires an ordinary Oscillator",
    "binary64 oscillator precision requires Accurate phase and binary64 tuning",
    "binary64 oscillator precision requires binary64 graph and parameter laws",
    "binary64 mappings require schema 44, binary64 signals and parameters",
    "mapping scalar precision must match its saved mapping law",
};
// The table above takes its length from its initializer, 17 entries here, so adding a gate text
// needs no count changed elsewhere in it. This text stands outside the table and names no
// particular gate.
inline constexpr std::string_view kUnknownPrecisionGate = "patch precision gate refused";

// A mapping edit that would change the host's bindings or the live control
// layout: the document must be replaced instead.
inline constexpr std::string_view kMappingIdentitiesChanged =
    "mapping edits must preserve all host binding identities";
// Kept apart from kMappingIdentitiesChanged because an edit can preserve the binding identities
// and still change the live control layout.
inline constexpr std::string_view kMappingLayoutChanged =
    "mapping edit changes the live control layout";
// Unlike the two texts before it, this one asks for a refresh of the editor, since it concerns a
// changed source program and not the effect of the edit.
inline constexpr std::string_view kMappingSourceChanged =
    "mapping source program changed; refresh the editor";

}  // namespace veltrane::synth_host::texts
