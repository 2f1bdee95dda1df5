// The precise-signals acceptance area's records and their judges: the four
// fixed cases, the precise observation packet (every number that must read
// back exactly carried as an IEEE-754 bit pattern in an unsigned JSON
// integer), the packets document, the painted texts of a headless frame,
// the evidence object of one phase, and the checks that the create and
// replay runs apply to those JSON values. Every check knows only the case
// table and the fixed frame windows; none trusts what a capture claims.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "core/synth/instruments/source/probe.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/voice/voice_probe.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {

inline constexpr std::string_view kPreciseAcceptanceSchema =
    "veltrane.precise-signals-acceptance.v1";
inline constexpr std::string_view kPrecisePacketsSchemaV1 =
    "veltrane.precise-observation-packets.v1";
inline constexpr std::string_view kPrecisePacketsSchemaV2 =
    "veltrane.precise-observation-packets.v2";
inline constexpr std::string_view kPreciseGalleysSchema = "veltrane.precise-observation-galleys.v1";
inline constexpr std::string_view kPreciseCurrentRepresentation =
    "IEEE-754 binary64 bits in unsigned JSON integer";
inline constexpr std::string_view kPreciseAuthoredRepresentationV1 =
    "IEEE-754 binary32 bits in unsigned JSON integer";
inline constexpr std::string_view kPreciseAuthoredRepresentationV2 =
    "base and target use their explicit bits32 or bits64 field; processor snapshot is binary32";

inline constexpr std::uint32_t kPreciseRate = 32768;
inline constexpr std::uint64_t kPreciseFrames = 32768;
inline constexpr std::uint64_t kPreciseActivationFrame = 4096;
inline constexpr std::uint64_t kPreciseGenerationFrame = 8192;
inline constexpr std::uint64_t kPreciseStopFrame = 24576;
inline constexpr std::uint64_t kPreciseHeldFirstFrame = 24064;
inline constexpr float kPreciseScreenWidth = 1000.0f;
inline constexpr float kPreciseScreenHeight = 650.0f;
inline constexpr std::uint32_t kPreciseOneBits32 = 0x3F800000;

// One of the four fixed cases. The expected value is 1 + (f - 512) / 512
// for the key-69 frequency f, exact in binary64, and its text the shortest
// decimal that reads back to it.
struct PreciseCase {
  std::string_view name;
  std::uint64_t frequency_bits = 0;
  std::uint64_t expected_bits = 0;
  std::string_view expected_text;
  // Module 1 is an FM operator watched at `ratio` (its processor takes the
  // value in binary32) rather than a VCA watched at `gain`.
  bool adapter = false;
};

inline constexpr std::array<PreciseCase, 4> kPreciseCases{{
    {"positive", 0x4080000000800000, 0x3FF0000000800000, "1.0000000018626451", false},
    {"negative", 0x407FFFFFFF000000, 0x3FEFFFFFFF000000, "0.9999999981373549", false},
    {"ulp", 0x4080000000000001, 0x3FF0000000000001, "1.0000000000000002", false},
    {"adapter", 0x4080000000800000, 0x3FF0000000800000, "1.0000000018626451", true},
}};

inline constexpr std::array<std::string_view, 9> kPrecisePhases{"first",
                                                                "hover",
                                                                "frozen",
                                                                "collected_while_frozen",
                                                                "closed",
                                                                "reopened_existing_source",
                                                                "new_activation",
                                                                "new_generation",
                                                                "held_new_generation"};

synth::ParameterId precise_case_parameter(const PreciseCase& c);
// "gain" or "ratio".
std::string precise_case_parameter_name(const PreciseCase& c);

// A base or target bound in one of its four forms.
struct PreciseBound {
  struct Absent {};
  struct Empty {};
  struct Bits32 {
    std::uint32_t bits = 0;
  };
  struct Bits64 {
    std::uint64_t bits = 0;
  };
  std::variant<Absent, Empty, Bits32, Bits64> form = Absent{};
};

enum class PrecisePrecision : std::uint8_t { Binary64, Binary32 };

struct PreciseValueEntry {
  // After smoothing and modulation, before the processor's configuration.
  double current = 0.0;
  PrecisePrecision precision = PrecisePrecision::Binary64;
  std::optional<std::uint32_t> processor_snapshot;
  PreciseBound base;
  PreciseBound target;
};

struct PreciseSnapshot {
  std::optional<std::uint64_t> note_id;
  bool releasing = false;
  std::uint8_t slot = 0;
  std::uint8_t pitch = 0;
  std::array<std::optional<PreciseValueEntry>, synth::kProbeTargets> values{};
  std::uint64_t activation = 0;
  // 0, 1 or 2 for X1, X2, X4.
  std::uint8_t quality = 0;
};

struct PreciseObservationPacket {
  std::optional<PreciseSnapshot> snapshot;
  // The observation error's display text; only without a snapshot.
  std::optional<std::string> error;
  synth::VoiceProbe voice_selection;
  std::array<synth::ProbeTarget, synth::kProbeTargets> taps{};
  std::uint64_t generation = 0;
  std::uint8_t track = 0;
  std::uint64_t token = 0;
  std::uint64_t frame = 0;
  std::uint32_t rate = 0;
};

// One painted text of a headless frame, in screen points.
struct GalleyObservation {
  std::string text;
  std::array<float, 4> rect{};  // min x, min y, max x, max y
  std::array<float, 4> clip{};
  bool fully_visible = false;
};

// Inside the clip and inside the 1000 x 650 screen (edges included).
bool precise_galley_visible(const std::array<double, 4>& rect, const std::array<double, 4>& clip);

// Runs one frame without input and takes every text it painted.
std::vector<GalleyObservation> collect_painted_galleys(ui::HeadlessUi& headless);

json::Value signal_tap_to_json(const synth::ProbeTarget& tap);
json::Value precise_value_slot_to_json(const PreciseValueEntry& entry);
json::Value precise_observation_to_json(const PreciseObservationPacket& packet);
// Version 2 as soon as one base or target anywhere is a binary64 pattern.
json::Value precise_packets_document(std::span<const PreciseObservationPacket> packets);
json::Value precise_packets_document_of_json(std::vector<json::Value> packets, bool wide);
json::Value serialize_precise_galley(const GalleyObservation& galley);

// The current observation state a phase records, already in its text forms.
struct PreciseEvidenceState {
  std::uint64_t stream = 0;
  std::uint64_t token = 0;
  std::string query;   // "None" or "Some(...)"
  std::string status;  // "Live", "Off", "Issue(...)", ...
  std::optional<std::string> design_sha256;
  std::optional<PreciseObservationPacket> latest;
  std::vector<PreciseObservationPacket> history;
};
json::Value precise_evidence_to_json(std::string_view phase, const PreciseEvidenceState& state,
                                     std::span<const GalleyObservation> galleys);

// "Some(...)" around the text form of an open query (its voice, taps and
// track; never its document, so it reads the same across generations).
std::string precise_query_text(const synth::ProbeRequest& probe, std::uint8_t track);
// The query that watches module 1's case parameter alone on track 0.
std::string expected_query_text(const PreciseCase& c);

tl::expected<std::span<const json::Value>, std::string> expect_evidence_array(
    const json::Value& value, std::size_t length);
tl::expected<const json::Value*, std::string> expect_evidence_object(
    const json::Value& value, std::span<const std::string_view> keys);
tl::expected<std::uint64_t, std::string> evidence_unsigned(const json::Value& object,
                                                           std::string_view key);

tl::expected<void, std::string> check_precise_galleys(std::span<const json::Value> galleys);
bool galley_fully_visible_with_text(std::span<const json::Value> galleys, std::string_view text);

// What one packet ties to its recorded note window.
struct PreciseSourceIdentity {
  std::uint64_t generation = 0;
  std::uint64_t slot = 0;
  std::uint64_t note_id = 0;
  std::uint64_t activation = 0;
  friend bool operator==(const PreciseSourceIdentity&, const PreciseSourceIdentity&) = default;
};
struct PrecisePacketEvidence {
  std::uint64_t frame = 0;
  std::uint64_t token = 0;
  // None for an accepted error packet.
  std::optional<PreciseSourceIdentity> source;
};

tl::expected<PrecisePacketEvidence, std::string> inspect_precise_packet(const json::Value& packet,
                                                                        const PreciseCase& c);
// A packet that must carry a live source.
tl::expected<PrecisePacketEvidence, std::string> inspect_precise_milestone(
    const json::Value& packet, const PreciseCase& c);
// The packet's live source as its JSON says, without the case checks.
tl::expected<PreciseSourceIdentity, std::string> require_live_source(const json::Value& packet);

using PreciseIdentityMap = std::map<std::pair<std::uint64_t, std::uint64_t>, PreciseSourceIdentity>;
tl::expected<PreciseIdentityMap, std::string> check_identity_milestones(
    std::span<const json::Value> packets, const PreciseCase& c);

// `milestones` holds `actual_first`, `actual_changed` and
// `held_source_frame`; `phases` the nine evidence objects in phase order.
tl::expected<std::pair<json::Value, json::Value>, std::string> check_captured_transitions(
    const json::Value& milestones, std::span<const json::Value> phases, const PreciseCase& c);

// The watched tap and value 0 against the case's oracle; returns value 0.
tl::expected<PreciseValueEntry, std::string> check_precise_parameter_sample(
    const PreciseCase& c, const PreciseObservationPacket& packet);

}  // namespace veltrane::app
