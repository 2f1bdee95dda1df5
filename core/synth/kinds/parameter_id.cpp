/*
 * Converts parameter ids to and from their text and binary forms, and to a debug form, through
 * constant tables whose slots are kind numbers. Writers look up a kind's name and add the index in
 * the notation of the form. Text reading searches the sorted fixed names first and then tries the
 * family prefixes, while binary reading picks one of those two groups by its has-index byte. No
 * mutable state is shared, so calls need no particular order. The binary readers move the caller's
 * span only on success, and the binary writers leave the output at its old length on refusal.
 */
#include "core/synth/kinds/parameter_id.hpp"

#include <algorithm>
#include <array>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

// Text names by kind number; a family's entry is its prefix.
constexpr std::array<std::string_view, kParameterKindCount> kNames{
    "ratio",
    "coarse",
    "fine",
    "level",
    "pulse_width",
    "position",
    "phase_mod_depth",
    "phase",
    "retrigger",
    "rate",
    "offset",
    "attack",
    "decay",
    "sustain",
    "release",
    "cutoff",
    "resonance",
    "feedback",
    "damping",
    "resonance_decay",
    "key_tracking",
    "drive",
    "saturation",
    "passband_compensation",
    "slope",
    "output_gain",
    "input_gain",
    "lowpass_gain",
    "bandpass_gain",
    "highpass_gain",
    "quality",
    "spacing",
    "mix",
    "low_cutoff",
    "high_cutoff",
    "band01",
    "band02",
    "band03",
    "band04",
    "band05",
    "band06",
    "band07",
    "band08",
    "band09",
    "band10",
    "band11",
    "band12",
    "band13",
    "band14",
    "center01",
    "center02",
    "center03",
    "center04",
    "center05",
    "center06",
    "center07",
    "center08",
    "center09",
    "center10",
    "center11",
    "center12",
    "gain1",
    "gain2",
    "gain3",
    "gain4",
    "gain",
    "bias",
    "curve",
    "scale",
    "value",
    "pan",
    "length",
    "duty",
    "step01",
    "step02",
    "step03",
    "step04",
    "step05",
    "step06",
    "step07",
    "step08",
    "step09",
    "step10",
    "step11",
    "step12",
    "step13",
    "step14",
    "step15",
    "step16",
    "step17",
    "step18",
    "step19",
    "step20",
    "step21",
    "step22",
    "step23",
    "step24",
    "step25",
    "step26",
    "step27",
    "step28",
    "step29",
    "step30",
    "step31",
    "step32",
    "delay",
    "hold",
    "attack_curve",
    "decay_curve",
    "release_curve",
    "morph_position",
    "morph_cv_amount",
    "morph_start",
    "morph_end",
    "speed",
    "sample_start",
    "sample_end",
    "sample_offset",
    "loop_mode",
    "crossfade",
    "crossfade_curve",
    "freeze",
    "position_cv_amount",
    "grain_size",
    "grain_position_spread",
    "grain_pitch_spread",
    "grain_pan_spread",
    "grain_gain_spread",
    "grain_size_spread",
    "grain_timing_spread",
    "grain_reverse_chance",
    "grain_window_shape",
    "grain_window_width",
    "grain_window_skew",
    "grain_boundary_mode",
    "random_seed",
    "scan_rate",
    "unison_detune",
    "unison_spread",
    "unison_phase_spread",
    "unison_normalization",
    "rise_time",
    "fall_time",
    "rise_rate",
    "fall_rate",
    "initial_value",
    "reference_frequency",
    "time_scale",
    "loop_start",
    "loop_end",
    "sustain_point",
    "release_start",
    "initial_step",
    "direction",
    "threshold",
    "hysteresis",
    "offset1",
    "offset2",
    "offset3",
    "coupling",
    "follower_ratio",
    "follower_coarse",
    "follower_fine",
    "follower_phase",
    "sync_clock_ratio",
    "sync_clock_coarse",
    "sync_clock_fine",
    "sync_clock_phase",
    "sync_mode",
    "sync_phase",
    "sync_strength",
    "partial_ratio_",
    "partial_level_",
    "partial_phase_",
    "partial_envelope_amount_",
    "partial_delay_",
    "partial_attack_",
    "partial_hold_",
    "partial_decay_",
    "partial_sustain_",
    "partial_release_",
    "partial_attack_curve_",
    "partial_decay_curve_",
    "partial_release_curve_",
    "partial_envelope_retrigger_",
    "unison_ratio_",
    "unison_fine_",
    "unison_level_",
    "unison_pan_",
    "unison_phase_",
    "unison_pulse_width_",
    "segment_time_",
    "segment_value_",
    "segment_curve_",
    "channel_gain_",
    "stage_value1_",
    "stage_value2_",
    "stage_value3_",
    "stage_time_scale_",
    "stage_duty_",
    "stage_mode_",
    "trigger_delay_",
    "trigger_width_",
    "trigger_threshold_",
    "trigger_hysteresis_",
    "trigger_policy_",
    "trigger_level_",
    "capture_mode_",
    "capture_threshold_",
    "capture_hysteresis_",
    "capture_gain_",
    "capture_offset_",
    "capture_reset_value_",
};

// Slots must follow the enumerator numbers, just as in kNames. The text cannot be derived from
// kNames: kind 201 is "trigger_delay_" there but "TriggerDelayMs" here. A list that is too short
// would still compile and leave empty views at the end.
constexpr std::array<std::string_view, kParameterKindCount> kDebugNames{
    "Ratio",
    "Coarse",
    "Fine",
    "Level",
    "PulseWidth",
    "Position",
    "PhaseModDepth",
    "Phase",
    "Retrigger",
    "Rate",
    "Offset",
    "Attack",
    "Decay",
    "Sustain",
    "Release",
    "Cutoff",
    "Resonance",
    "Feedback",
    "Damping",
    "ResonanceDecay",
    "KeyTracking",
    "Drive",
    "Saturation",
    "PassbandCompensation",
    "Slope",
    "OutputGain",
    "InputGain",
    "LowpassGain",
    "BandpassGain",
    "HighpassGain",
    "Quality",
    "Spacing",
    "Mix",
    "LowCutoff",
    "HighCutoff",
    "Band01",
    "Band02",
    "Band03",
    "Band04",
    "Band05",
    "Band06",
    "Band07",
    "Band08",
    "Band09",
    "Band10",
    "Band11",
    "Band12",
    "Band13",
    "Band14",
    "Center01",
    "Center02",
    "Center03",
    "Center04",
    "Center05",
    "Center06",
    "Center07",
    "Center08",
    "Center09",
    "Center10",
    "Center11",
    "Center12",
    "Gain1",
    "Gain2",
    "Gain3",
    "Gain4",
    "Gain",
    "Bias",
    "Curve",
    "Scale",
    "Value",
    "Pan",
    "Length",
    "Duty",
    "Step01",
    "Step02",
    "Step03",
    "Step04",
    "Step05",
    "Step06",
    "Step07",
    "Step08",
    "Step09",
    "Step10",
    "Step11",
    "Step12",
    "Step13",
    "Step14",
    "Step15",
    "Step16",
    "Step17",
    "Step18",
    "Step19",
    "Step20",
    "Step21",
    "Step22",
    "Step23",
    "Step24",
    "Step25",
    "Step26",
    "Step27",
    "Step28",
    "Step29",
    "Step30",
    "Step31",
    "Step32",
    "Delay",
    "Hold",
    "AttackCurve",
    "DecayCurve",
    "ReleaseCurve",
    "MorphPosition",
    "MorphCvAmount",
    "MorphStart",
    "MorphEnd",
    "Speed",
    "SampleStart",
    "SampleEnd",
    "SampleOffset",
    "LoopMode",
    "Crossfade",
    "CrossfadeCurve",
    "Freeze",
    "PositionCvAmount",
    "GrainSize",
    "GrainPositionSpread",
    "GrainPitchSpread",
    "GrainPanSpread",
    "GrainGainSpread",
    "GrainSizeSpread",
    "GrainTimingSpread",
    "GrainReverseChance",
    "GrainWindowShape",
    "GrainWindowWidth",
    "GrainWindowSkew",
    "GrainBoundaryMode",
    "RandomSeed",
    "ScanRate",
    "UnisonDetune",
    "UnisonSpread",
    "UnisonPhaseSpread",
    "UnisonNormalization",
    "RiseTime",
    "FallTime",
    "RiseRate",
    "FallRate",
    "InitialValue",
    "ReferenceFrequency",
    "TimeScale",
    "LoopStart",
    "LoopEnd",
    "SustainPoint",
    "ReleaseStart",
    "InitialStep",
    "Direction",
    "Threshold",
    "Hysteresis",
    "Offset1",
    "Offset2",
    "Offset3",
    "Coupling",
    "FollowerRatio",
    "FollowerCoarse",
    "FollowerFine",
    "FollowerPhase",
    "SyncClockRatio",
    "SyncClockCoarse",
    "SyncClockFine",
    "SyncClockPhase",
    "SyncMode",
    "SyncPhase",
    "SyncStrength",
    "PartialRatio",
    "PartialLevel",
    "PartialPhase",
    "PartialEnvelopeAmount",
    "PartialDelay",
    "PartialAttack",
    "PartialHold",
    "PartialDecay",
    "PartialSustain",
    "PartialRelease",
    "PartialAttackCurve",
    "PartialDecayCurve",
    "PartialReleaseCurve",
    "PartialEnvelopeRetrigger",
    "UnisonRatio",
    "UnisonFine",
    "UnisonLevel",
    "UnisonPan",
    "UnisonPhase",
    "UnisonPulseWidth",
    "SegmentTime",
    "SegmentValue",
    "SegmentCurve",
    "ChannelGain",
    "StageValue1",
    "StageValue2",
    "StageValue3",
    "StageTimeScale",
    "StageDuty",
    "StageMode",
    "TriggerDelayMs",
    "TriggerWidthMs",
    "TriggerThreshold",
    "TriggerHysteresis",
    "TriggerPolicy",
    "TriggerLevel",
    "CaptureMode",
    "CaptureThreshold",
    "CaptureHysteresis",
    "CaptureGain",
    "CaptureOffset",
    "CaptureResetValue",
};

// 213 - 171 = 42 families, numbered without gaps up to the last kind.
constexpr std::size_t kFamilyCount = kParameterKindCount - kFirstFamilyKind;
// Slot 0 belongs to kind 171, so kind 185 (unison_ratio_) reads slot 14 and gets 16. The order
// must match the family part of kNames. Every size stays below 100, which lets the text parser
// demand exactly two digits.
constexpr std::array<std::uint8_t, kFamilyCount> kFamilySizes{
    64,  // partial_ratio_
    64,  // partial_level_
    64,  // partial_phase_
    64,  // partial_envelope_amount_
    64,  // partial_delay_
    64,  // partial_attack_
    64,  // partial_hold_
    64,  // partial_decay_
    64,  // partial_sustain_
    64,  // partial_release_
    64,  // partial_attack_curve_
    64,  // partial_decay_curve_
    64,  // partial_release_curve_
    64,  // partial_envelope_retrigger_
    16,  // unison_ratio_
    16,  // unison_fine_
    16,  // unison_level_
    16,  // unison_pan_
    16,  // unison_phase_
    16,  // unison_pulse_width_
    64,  // segment_time_
    64,  // segment_value_
    64,  // segment_curve_
    16,  // channel_gain_
    32,  // stage_value1_
    32,  // stage_value2_
    32,  // stage_value3_
    32,  // stage_time_scale_
    32,  // stage_duty_
    32,  // stage_mode_
    32,  // trigger_delay_
    32,  // trigger_width_
    32,  // trigger_threshold_
    32,  // trigger_hysteresis_
    32,  // trigger_policy_
    32,  // trigger_level_
    32,  // capture_mode_
    32,  // capture_threshold_
    32,  // capture_hysteresis_
    32,  // capture_gain_
    32,  // capture_offset_
    32,  // capture_reset_value_
};

// Fixed names sorted by text, for the exact-match lookup.
struct NamedKind {
  // Views a string literal from kNames, so the entry owns nothing.
  std::string_view name;
  // One byte is enough because fixed kinds end at 170.
  std::uint8_t kind;
};
// Pairs each name with its kind number before sorting, because sorting breaks the link between
// slot and kind that kNames relies on. Only the first 171 names enter, so a bare family prefix can
// never be found as a fixed name.
constexpr std::array<NamedKind, kFirstFamilyKind> sorted_fixed_names() {
  std::array<NamedKind, kFirstFamilyKind> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {kNames[i], static_cast<std::uint8_t>(i)};
  }
  std::sort(table.begin(), table.end(),
            [](const NamedKind& a, const NamedKind& b) { return a.name < b.name; });
  return table;
}
// Built during compilation, so lookups neither sort nor allocate at run time.
constexpr std::array<NamedKind, kFirstFamilyKind> kSortedFixedNames = sorted_fixed_names();

// Equal names end up next to each other after sorting, so comparing neighbours finds any
// duplicate. With a duplicate, the binary search would reach just one of the two kinds and the
// other could not be read back.
constexpr bool names_are_unique() {
  for (std::size_t i = 1; i < kSortedFixedNames.size(); ++i) {
    if (kSortedFixedNames[i - 1].name == kSortedFixedNames[i].name) return false;
  }
  return true;
}
static_assert(names_are_unique());

// Guards the table accesses of the writers. The enum is stored in a byte, so a cast can yield 213
// to 255, which have no slot. Functions that must accept such kinds do their own range test
// instead.
std::size_t kind_slot(ParameterKind kind) {
  const auto number = static_cast<std::size_t>(kind);
  base::ensure(number < kParameterKindCount, "parameter kind outside the parameter vocabulary");
  return number;
}

std::optional<ParameterId> fixed_from_name(std::string_view text) noexcept {
  // The comparison must use the same string order as the sort above, or the binary search would
  // miss names that are present.
  const auto it = std::lower_bound(
      kSortedFixedNames.begin(), kSortedFixedNames.end(), text,
      [](const NamedKind& entry, std::string_view name) { return entry.name < name; });
  // The search yields the first entry not less than the text, which need not be equal: "gain5"
  // lands on "grain_boundary_mode" and is refused here. Text after "value", the last entry, yields
  // end(), which must be tested before it is dereferenced.
  if (it == kSortedFixedNames.end() || it->name != text) return std::nullopt;
  return ParameterId::fixed(static_cast<ParameterKind>(it->kind));
}

// The flag and the kind of name must agree: "cutoff" with an index and "partial_ratio_" without
// one both give nothing.
std::optional<ParameterId> id_from_binary_name(std::string_view name, bool has_index,
                                               std::uint8_t index) noexcept {
  if (!has_index) return fixed_from_name(name);
  for (std::size_t kind = kFirstFamilyKind; kind < kParameterKindCount; ++kind) {
    // The index is taken as it comes, even at or beyond the family size; parameter_id_in_bound is
    // the separate test for that.
    if (kNames[kind] == name) return ParameterId::member(static_cast<ParameterKind>(kind), index);
  }
  return std::nullopt;
}

void append_decimal(std::uint64_t number, std::string& sink) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits.
  char digits[20];
  std::size_t count = 0;
  // Digits come out lowest first and are then appended in reverse: 213 is stored as 3, 1, 2. The
  // body runs before the test so that zero still gives "0".
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count != 0) sink.push_back(digits[--count]);
}

// The first `limit` Unicode scalar values of `text`. A byte that is not a
// UTF-8 continuation byte starts a new scalar value.
std::string_view first_scalars(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes have the form 10xxxxxx, so masking the top two bits gives 0x80 for
    // exactly those.
    if ((byte & 0xC0) != 0x80) {
      // The limit is tested at the start of the next character, before counting it, so the cut
      // never falls inside a multi-byte character. With limit 2, "a", a two-byte character and "b"
      // are cut at offset 3.
      if (seen == limit) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace

std::uint8_t parameter_family_size(ParameterKind kind) noexcept {
  const auto number = static_cast<std::size_t>(kind);
  // Must come before the subtraction below, which would wrap around for a fixed kind and read far
  // outside the table.
  if (number < kFirstFamilyKind || number >= kParameterKindCount) return 0;
  return kFamilySizes[number - kFirstFamilyKind];
}

std::string_view parameter_kind_name(ParameterKind kind) noexcept {
  const auto number = static_cast<std::size_t>(kind);
  // A kind outside the vocabulary gives an empty view here, while parameter_name_parts passes it
  // to base::ensure.
  return number < kParameterKindCount ? kNames[number] : std::string_view{};
}

ParameterNameParts parameter_name_parts(ParameterId id) {
  const std::string_view name = kNames[kind_slot(id.kind)];
  // A stray index on a fixed kind is dropped here, so neither the text nor the binary form shows
  // it.
  if (!id.is_member()) return {name, std::nullopt};
  return {name, id.index};
}

std::string_view parameter_name_into(ParameterId id, ParameterNameBuffer& buffer) {
  const ParameterNameParts parts = parameter_name_parts(id);
  // copy() adds no terminator; the length carried through the function marks the end of the text.
  // The longest prefix takes 27 of the 30 bytes, leaving room for three digits.
  std::size_t length = parts.name.copy(buffer.data(), parts.name.size());
  if (parts.index) {
    // Index + 1 in at least two digits (three for an index byte read from
    // the binary form beyond every family).
    const unsigned number = static_cast<unsigned>(*parts.index) + 1;
    // Widening the index first keeps 255 from wrapping to 0: it is written as 256, by way of 2, 5
    // and 6. Index 0 skips this line and becomes "01".
    if (number >= 100) buffer[length++] = static_cast<char>('0' + number / 100);
    buffer[length++] = static_cast<char>('0' + number / 10 % 10);
    buffer[length++] = static_cast<char>('0' + number % 10);
  }
  // The view points into the caller's buffer, so it is valid only while that buffer lives and is
  // not rewritten.
  return std::string_view(buffer.data(), length);
}

void write_parameter_name(ParameterId id, std::string& sink) {
  ParameterNameBuffer buffer;
  // append copies the characters, so the view does not outlive the local buffer.
  sink.append(parameter_name_into(id, buffer));
}

std::string parameter_name(ParameterId id) {
  std::string text;
  write_parameter_name(id, text);
  return text;
}

void write_parameter_debug(ParameterId id, std::string& sink) {
  sink.append(kDebugNames[kind_slot(id.kind)]);
  if (id.is_member()) {
    sink.push_back('(');
    // The debug form shows the 0-based index, while the text form counts from one:
    // "PartialRatio(0)" is "partial_ratio_01".
    append_decimal(id.index, sink);
    sink.push_back(')');
  }
}

void write_parameter_key_debug(const ParameterKey& key, std::string& sink) {
  sink.append("ParameterKey { node: NodeId(");
  append_decimal(key.node, sink);
  sink.append("), parameter: ");
  write_parameter_debug(key.parameter, sink);
  sink.append(" }");
}

std::string parameter_debug(ParameterId id) {
  std::string text;
  write_parameter_debug(id, text);
  return text;
}

std::string parameter_key_debug(const ParameterKey& key) {
  std::string text;
  write_parameter_key_debug(key, text);
  return text;
}

std::optional<ParameterId> parse_indexed_parameter_name(std::string_view text) noexcept {
  for (std::size_t kind = kFirstFamilyKind; kind < kParameterKindCount; ++kind) {
    const std::string_view prefix = kNames[kind];
    // The length test fixes where the prefix ends, so at most one family can match. It also keeps
    // the two digit reads below inside the text.
    if (text.size() != prefix.size() + 2 || text.substr(0, prefix.size()) != prefix) continue;
    const char tens = text[prefix.size()];
    const char ones = text[prefix.size() + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') continue;
    const int number = (tens - '0') * 10 + (ones - '0');
    // The prefix has already matched, so no later family could fit and the search ends.
    // "partial_ratio_00" and "unison_pan_17" are refused here, the latter because that family has
    // 16 members.
    if (number == 0 || number > kFamilySizes[kind - kFirstFamilyKind]) return std::nullopt;
    // The text counts from one and the id from zero: "partial_ratio_64" gives index 63.
    return ParameterId::member(static_cast<ParameterKind>(kind),
                               static_cast<std::uint8_t>(number - 1));
  }
  return std::nullopt;
}

std::string UnknownParameterIdentity::message() const {
  std::string text = "unknown parameter identity ";
  // The local string hides the member of the same name, so this-> is needed to reach the stored
  // text.
  text.append(this->text);
  return text;
}

tl::expected<ParameterId, UnknownParameterIdentity> parameter_from_name(std::string_view text) {
  if (const auto fixed = fixed_from_name(text)) return *fixed;
  if (const auto member = parse_indexed_parameter_name(text)) return *member;
  // The shortened text is copied into a string, so the error stays valid after the caller's text
  // is gone.
  return tl::make_unexpected(UnknownParameterIdentity{std::string(first_scalars(text, 64))});
}

bool parameter_id_in_bound(ParameterId id) noexcept {
  // Index 64 of partial_ratio_ fails: it would be written "partial_ratio_65", which the parser
  // refuses.
  return !id.is_member() || id.index < parameter_family_size(id.kind);
}

bool write_parameter_id_binary(ParameterId id, std::vector<std::uint8_t>& out,
                               std::size_t size_limit) {
  const ParameterNameParts parts = parameter_name_parts(id);
  // Two bytes are always present, the name length and the has-index flag. "cutoff" takes 2 + 6 = 8
  // bytes, a partial_ratio_ member 2 + 14 + 1 = 17.
  const std::size_t size = 2 + parts.name.size() + (parts.index ? 1 : 0);
  // The whole size is checked before the first byte is appended, so a refusal leaves nothing half
  // written. Testing for an output already past the limit comes first because the subtraction
  // would otherwise wrap to a huge value.
  if (out.size() > size_limit || size_limit - out.size() < size) return false;
  // The length fits in one byte because names have at most 27 characters.
  out.push_back(static_cast<std::uint8_t>(parts.name.size()));
  out.insert(out.end(), parts.name.begin(), parts.name.end());
  out.push_back(parts.index ? 1 : 0);
  if (parts.index) out.push_back(*parts.index);
  return true;
}

bool write_parameter_key_binary(const ParameterKey& key, std::vector<std::uint8_t>& out,
                                std::size_t size_limit) {
  const std::size_t start = out.size();
  if (start > size_limit || size_limit - start < 4) return false;
  // Lowest byte first: node 0x01020304 is written as 04 03 02 01. The reader rebuilds it in the
  // same order.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(key.node >> shift));
  }
  if (!write_parameter_id_binary(key.parameter, out, size_limit)) {
    // Removes the node bytes already appended. With an empty output and a limit of 11, the node
    // fits but the 8 bytes of "cutoff" do not fit in the remaining 7, so the size goes back to 0.
    out.resize(start);
    return false;
  }
  return true;
}

std::optional<ParameterId> read_parameter_id_binary(std::span<const std::uint8_t>& in) noexcept {
  // All parsing moves this copy, so every early return leaves the caller's span where it was.
  std::span<const std::uint8_t> rest = in;
  if (rest.empty()) return std::nullopt;
  const std::size_t length = rest[0];
  rest = rest.subspan(1);
  // The length byte comes from the input and can be as large as 255, so it is checked against the
  // remaining bytes before the name is viewed.
  if (rest.size() < length) return std::nullopt;
  // Every name is ASCII, so a name that matches is valid UTF-8 and any other
  // byte string fails to match.
  const std::string_view name(reinterpret_cast<const char*>(rest.data()), length);
  rest = rest.subspan(length);
  if (rest.empty()) return std::nullopt;
  const std::uint8_t has_index = rest[0];
  rest = rest.subspan(1);
  // Values other than 0 and 1 are refused, so a parameter has one accepted flag byte.
  if (has_index > 1) return std::nullopt;
  std::uint8_t index = 0;
  if (has_index == 1) {
    if (rest.empty()) return std::nullopt;
    index = rest[0];
    rest = rest.subspan(1);
  }
  const auto id = id_from_binary_name(name, has_index == 1, index);
  // An unknown name also counts as failure and does not consume its bytes.
  if (id) in = rest;
  return id;
}

std::optional<ParameterKey> read_parameter_key_binary(std::span<const std::uint8_t>& in) noexcept {
  if (in.size() < 4) return std::nullopt;
  NodeId node = 0;
  // The cast comes before the shift so that the top byte moves within an unsigned 32-bit value; a
  // bare byte would be promoted to signed int first.
  for (int i = 0; i < 4; ++i) node |= static_cast<NodeId>(in[i]) << (8 * i);
  // A separate span lets the id reader advance without touching the caller's, so a bad id after a
  // good node consumes nothing.
  std::span<const std::uint8_t> rest = in.subspan(4);
  const auto id = read_parameter_id_binary(rest);
  if (!id) return std::nullopt;
  in = rest;
  return ParameterKey{node, *id};
}

}  // namespace veltrane::synth
