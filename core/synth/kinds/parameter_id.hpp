// Parameter keys: the closed vocabulary of node parameters (`ParameterId`),
// their text, binary and debug forms, and the address of one parameter of one
// node (`ParameterKey`). Everything here may run on the audio thread except the
// functions that return or append to a std::string / std::vector.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::synth {

// Identity of a node within one patch.
using NodeId = std::uint32_t;

// Kind numbers of the parameter vocabulary. 0..=170 are fixed parameters;
// 171..=212 are indexed families whose members carry a 0-based index. The
// enumerator names are the debug names.
enum class ParameterKind : std::uint8_t {
  Ratio = 0,
  Coarse = 1,
  Fine = 2,
  Level = 3,
  PulseWidth = 4,
  Position = 5,
  PhaseModDepth = 6,
  Phase = 7,
  Retrigger = 8,
  Rate = 9,
  Offset = 10,
  Attack = 11,
  Decay = 12,
  Sustain = 13,
  Release = 14,
  Cutoff = 15,
  Resonance = 16,
  Feedback = 17,
  Damping = 18,
  ResonanceDecay = 19,
  KeyTracking = 20,
  Drive = 21,
  Saturation = 22,
  PassbandCompensation = 23,
  Slope = 24,
  OutputGain = 25,
  InputGain = 26,
  LowpassGain = 27,
  BandpassGain = 28,
  HighpassGain = 29,
  Quality = 30,
  Spacing = 31,
  Mix = 32,
  LowCutoff = 33,
  HighCutoff = 34,
  Band01 = 35,
  Band02 = 36,
  Band03 = 37,
  Band04 = 38,
  Band05 = 39,
  Band06 = 40,
  Band07 = 41,
  Band08 = 42,
  Band09 = 43,
  Band10 = 44,
  Band11 = 45,
  Band12 = 46,
  Band13 = 47,
  Band14 = 48,
  Center01 = 49,
  Center02 = 50,
  Center03 = 51,
  Center04 = 52,
  Center05 = 53,
  Center06 = 54,
  Center07 = 55,
  Center08 = 56,
  Center09 = 57,
  Center10 = 58,
  Center11 = 59,
  Center12 = 60,
  Gain1 = 61,
  Gain2 = 62,
  Gain3 = 63,
  Gain4 = 64,
  Gain = 65,
  Bias = 66,
  Curve = 67,
  Scale = 68,
  Value = 69,
  Pan = 70,
  Length = 71,
  Duty = 72,
  Step01 = 73,
  Step02 = 74,
  Step03 = 75,
  Step04 = 76,
  Step05 = 77,
  Step06 = 78,
  Step07 = 79,
  Step08 = 80,
  Step09 = 81,
  Step10 = 82,
  Step11 = 83,
  Step12 = 84,
  Step13 = 85,
  Step14 = 86,
  Step15 = 87,
  Step16 = 88,
  Step17 = 89,
  Step18 = 90,
  Step19 = 91,
  Step20 = 92,
  Step21 = 93,
  Step22 = 94,
  Step23 = 95,
  Step24 = 96,
  Step25 = 97,
  Step26 = 98,
  Step27 = 99,
  Step28 = 100,
  Step29 = 101,
  Step30 = 102,
  Step31 = 103,
  Step32 = 104,
  Delay = 105,
  Hold = 106,
  AttackCurve = 107,
  DecayCurve = 108,
  ReleaseCurve = 109,
  MorphPosition = 110,
  MorphCvAmount = 111,
  MorphStart = 112,
  MorphEnd = 113,
  Speed = 114,
  SampleStart = 115,
  SampleEnd = 116,
  SampleOffset = 117,
  LoopMode = 118,
  Crossfade = 119,
  CrossfadeCurve = 120,
  Freeze = 121,
  PositionCvAmount = 122,
  GrainSize = 123,
  GrainPositionSpread = 124,
  GrainPitchSpread = 125,
  GrainPanSpread = 126,
  GrainGainSpread = 127,
  GrainSizeSpread = 128,
  GrainTimingSpread = 129,
  GrainReverseChance = 130,
  GrainWindowShape = 131,
  GrainWindowWidth = 132,
  GrainWindowSkew = 133,
  GrainBoundaryMode = 134,
  RandomSeed = 135,
  ScanRate = 136,
  UnisonDetune = 137,
  UnisonSpread = 138,
  UnisonPhaseSpread = 139,
  UnisonNormalization = 140,
  RiseTime = 141,
  FallTime = 142,
  RiseRate = 143,
  FallRate = 144,
  InitialValue = 145,
  ReferenceFrequency = 146,
  TimeScale = 147,
  LoopStart = 148,
  LoopEnd = 149,
  SustainPoint = 150,
  ReleaseStart = 151,
  InitialStep = 152,
  Direction = 153,
  Threshold = 154,
  Hysteresis = 155,
  Offset1 = 156,
  Offset2 = 157,
  Offset3 = 158,
  Coupling = 159,
  FollowerRatio = 160,
  FollowerCoarse = 161,
  FollowerFine = 162,
  FollowerPhase = 163,
  SyncClockRatio = 164,
  SyncClockCoarse = 165,
  SyncClockFine = 166,
  SyncClockPhase = 167,
  SyncMode = 168,
  SyncPhase = 169,
  SyncStrength = 170,
  PartialRatio = 171,
  PartialLevel = 172,
  PartialPhase = 173,
  PartialEnvelopeAmount = 174,
  PartialDelay = 175,
  PartialAttack = 176,
  PartialHold = 177,
  PartialDecay = 178,
  PartialSustain = 179,
  PartialRelease = 180,
  PartialAttackCurve = 181,
  PartialDecayCurve = 182,
  PartialReleaseCurve = 183,
  PartialEnvelopeRetrigger = 184,
  UnisonRatio = 185,
  UnisonFine = 186,
  UnisonLevel = 187,
  UnisonPan = 188,
  UnisonPhase = 189,
  UnisonPulseWidth = 190,
  SegmentTime = 191,
  SegmentValue = 192,
  SegmentCurve = 193,
  ChannelGain = 194,
  StageValue1 = 195,
  StageValue2 = 196,
  StageValue3 = 197,
  StageTimeScale = 198,
  StageDuty = 199,
  StageMode = 200,
  TriggerDelayMs = 201,
  TriggerWidthMs = 202,
  TriggerThreshold = 203,
  TriggerHysteresis = 204,
  TriggerPolicy = 205,
  TriggerLevel = 206,
  CaptureMode = 207,
  CaptureThreshold = 208,
  CaptureHysteresis = 209,
  CaptureGain = 210,
  CaptureOffset = 211,
  CaptureResetValue = 212,
};

inline constexpr std::size_t kParameterKindCount = 213;
inline constexpr std::uint8_t kFirstFamilyKind = 171;
// Longest text in the binary form's name field ("partial_envelope_retrigger_").
inline constexpr std::size_t kMaxParameterNameBytes = 27;

// Bytes past the vocabulary are not families: a key read from outside input
// with such a kind byte must ignore its index byte like any fixed kind.
constexpr bool is_family_kind(ParameterKind kind) noexcept {
  const auto number = static_cast<std::uint8_t>(kind);
  return number >= kFirstFamilyKind && number < kParameterKindCount;
}

// Number of members of an indexed family (64, 16 or 32); 0 for a fixed kind.
std::uint8_t parameter_family_size(ParameterKind kind) noexcept;

// One parameter of a node. For fixed kinds the index byte means nothing:
// constructors write 0 and equality and order ignore it.
struct ParameterId {
  ParameterKind kind = ParameterKind::Ratio;
  std::uint8_t index = 0;

  static constexpr ParameterId fixed(ParameterKind kind) noexcept { return {kind, 0}; }
  // Member `index` (0-based; the member written "01" has index 0) of a family.
  static constexpr ParameterId member(ParameterKind family, std::uint8_t index) noexcept {
    return {family, index};
  }

  constexpr std::uint8_t kind_number() const noexcept { return static_cast<std::uint8_t>(kind); }
  constexpr bool is_member() const noexcept { return is_family_kind(kind); }

  friend constexpr bool operator==(ParameterId a, ParameterId b) noexcept {
    return a.kind == b.kind && (!a.is_member() || a.index == b.index);
  }
  friend constexpr std::strong_ordering operator<=>(ParameterId a, ParameterId b) noexcept {
    if (a.kind != b.kind) return a.kind_number() <=> b.kind_number();
    if (!a.is_member()) return std::strong_ordering::equal;
    return a.index <=> b.index;
  }
};

// The address of one parameter of one node.
struct ParameterKey {
  NodeId node = 0;
  ParameterId parameter;

  friend constexpr bool operator==(const ParameterKey&, const ParameterKey&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const ParameterKey& a,
                                                    const ParameterKey& b) noexcept {
    if (a.node != b.node) return a.node <=> b.node;
    return a.parameter <=> b.parameter;
  }
};

// Equality of two ids (the index counts only for family members).
constexpr bool parameter_key_kind_eq(ParameterId a, ParameterId b) noexcept { return a == b; }
// Three-way order: by kind number, then, within one family, by index.
constexpr std::strong_ordering parameter_key_cmp(ParameterId a, ParameterId b) noexcept {
  return a <=> b;
}
// "Less than" on keys: by node identity, then by the id order.
constexpr bool parameter_key_order(const ParameterKey& a, const ParameterKey& b) noexcept {
  return a < b;
}

// The pieces of the text form: the fixed name, or the family prefix (ending
// in "_") with the member's index. The text is static.
struct ParameterNameParts {
  std::string_view name;
  std::optional<std::uint8_t> index;
};
ParameterNameParts parameter_name_parts(ParameterId id);

// The fixed name or family prefix of a kind.
std::string_view parameter_kind_name(ParameterKind kind) noexcept;

// Text form ("cutoff", "partial_ratio_01"): a family member is its prefix and
// index + 1 in at least two decimal digits. Appends to `sink`.
void write_parameter_name(ParameterId id, std::string& sink);
// Room for the longest text form: a prefix and three digits.
using ParameterNameBuffer = std::array<char, kMaxParameterNameBytes + 3>;
// The text form written into `buffer`; allocates nothing.
std::string_view parameter_name_into(ParameterId id, ParameterNameBuffer& buffer);
std::string parameter_name(ParameterId id);

// Debug form ("Ratio", "PartialRatio(0)"), and for a key
// "ParameterKey { node: NodeId(3), parameter: PartialRatio(0) }". Appends.
void write_parameter_debug(ParameterId id, std::string& sink);
void write_parameter_key_debug(const ParameterKey& key, std::string& sink);
std::string parameter_debug(ParameterId id);
std::string parameter_key_debug(const ParameterKey& key);

// The family member named by `text` (prefix and exactly two digits, 01 up to
// the family size), or nothing. Allocates nothing.
std::optional<ParameterId> parse_indexed_parameter_name(std::string_view text) noexcept;

// Why a text names no parameter; keeps the text cut to 64 Unicode scalar
// values, as the message shows it.
struct UnknownParameterIdentity {
  std::string text;

  std::string message() const;  // "unknown parameter identity {text}"
  friend bool operator==(const UnknownParameterIdentity&,
                         const UnknownParameterIdentity&) = default;
};

// The id named by `text`: a fixed name exactly, else a family member. Allocates
// only to report an error.
tl::expected<ParameterId, UnknownParameterIdentity> parameter_from_name(std::string_view text);

// Text of the JSON writer's refusal of a family member at or beyond its family
// size (such an id can only come from the binary form).
inline constexpr std::string_view kIndexedParameterExceedsBound =
    "indexed parameter exceeds its bound";
// Whether the id can be written as text that reads back to it.
bool parameter_id_in_bound(ParameterId id) noexcept;

// Binary form: u8 name length, the name (fixed name or family prefix), u8
// has-index (0 or 1) and, for a member, the u8 index. A key puts its node
// identity in front as a little-endian u32. The writers append to `out` and
// refuse (returning false, `out` unchanged) when `out` would grow beyond
// `size_limit` bytes.
bool write_parameter_id_binary(ParameterId id, std::vector<std::uint8_t>& out,
                               std::size_t size_limit = SIZE_MAX);
bool write_parameter_key_binary(const ParameterKey& key, std::vector<std::uint8_t>& out,
                                std::size_t size_limit = SIZE_MAX);
// Read from the front of `in` and advance it past what was read. Nothing (and
// `in` unchanged) for malformed or truncated input; the caller reports its own
// malformed-data error. Any index byte of a family is accepted here.
std::optional<ParameterId> read_parameter_id_binary(std::span<const std::uint8_t>& in) noexcept;
std::optional<ParameterKey> read_parameter_key_binary(std::span<const std::uint8_t>& in) noexcept;

}  // namespace veltrane::synth
