// The precise-signals acceptance area's fixture and folder judges: the case
// patch (a key-69 tuning frequency routed through a 1/512 modulation onto
// module 1's watched parameter), its design bytes, the engine packet in
// its precise record form, and the inspection of a case folder's painted
// phases and artifact list against the case table alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "app/acceptance/areas/precise_signals/precise_evidence.hpp"
#include "core/json/value.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::app {

// "Modular warm poly" rebuilt as the case's fixture, at X1.
synth::Patch build_precise_fixture_patch(const PreciseCase& c);
// The patch compiled and written as patch JSON.
tl::expected<std::string, std::string> precise_design_bytes(const synth::Patch& patch);

// An engine packet in its precise record form; `token`, `frame` and `rate`
// are the collection's.
PreciseObservationPacket precise_packet_of(const synth::ObservationPacket& packet,
                                           std::uint64_t token, std::uint64_t frame,
                                           std::uint32_t rate);
// The signals window's status as a phase records it: "Stopped", "Off",
// "ApplyingDesign", "WaitingForSamples", "Live", "Unavailable", "Stopping",
// or an observation error "Issue(" + its text + ")".
std::string precise_status_text(std::uint8_t status, std::string_view error_text);

// The evidence objects of "galleys.json" against the phase list; `packets`
// are the captured packets, `initial` and `final` the two design digests.
tl::expected<void, std::string> check_precise_phases(std::span<const json::Value> phases,
                                                     std::span<const json::Value> packets,
                                                     const PreciseCase& c,
                                                     std::string_view initial_sha256,
                                                     std::string_view final_sha256);

// A case's artifact list names exactly its seven files.
tl::expected<void, std::string> check_precise_artifact_names(const json::Value& artifacts);
// Every artifact is one plain file name whose bytes have the recorded digest.
tl::expected<void, acceptance::AcceptanceError> check_precise_artifact_digests(
    const std::filesystem::path& folder, const json::Value& artifacts);

// "case.json"'s fixed protocol numbers and its artifact list.
tl::expected<void, std::string> check_precise_case_protocol(const json::Value& case_record,
                                                            const PreciseCase& c);

// "create.json" against the case table and each case folder's "case.json"
// bytes: the schema, the rate 32768 as an unsigned integer, four cases in
// order, each with its name, digest and stored result.
tl::expected<void, acceptance::AcceptanceError> check_precise_create_document(
    const std::filesystem::path& folder, const json::Value& created);

}  // namespace veltrane::app
