// The drivers that reshape a fixture sound through the real interface
// before the general create run edits it: the graph fixtures' canvas work
// (cables dragged, refused, rewired, remapped and disconnected), the sync
// fixtures' two drags, the switch, sample-hold, trigger-delay and
// control-sequence banks widened through their topology fields, wired to
// their last ports and refused a shrink, and the parameter-modulation
// route added, rescaled and removed. Every step goes through the
// application's own actions and history and is checked against the patch
// it should have made; each driver writes its record at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::app {

struct HeadlessApp;

using DriverOutcome = tl::expected<void, acceptance::AcceptanceError>;

// "graph-cv", "graph-audio" and "graph-feedback" (exact text): three
// modules of the warm poly preset's frame; none for any other id.
std::optional<synth::Patch> graph_fixture_patch(std::string_view fixture);

// Waits for the authoring job, then requires the status line to begin
// with "Design validated" and the session's revision to have moved past
// `revision_before`; otherwise the status text is the error.
DriverOutcome expect_design_validated(HeadlessApp& app, std::uint64_t revision_before);

DriverOutcome acceptance_graph_steps(HeadlessApp& app, const std::filesystem::path& folder,
                                     std::string_view fixture);
DriverOutcome acceptance_graph_sync_steps(HeadlessApp& app, const std::filesystem::path& folder);
DriverOutcome acceptance_switch_steps(HeadlessApp& app, const std::filesystem::path& folder);

// The general create run's names for the steps above.
inline DriverOutcome drive_graph_fixture(HeadlessApp& app, const std::filesystem::path& folder,
                                         std::string_view fixture) {
  return acceptance_graph_steps(app, folder, fixture);
}
inline DriverOutcome drive_sync_fixture(HeadlessApp& app, const std::filesystem::path& folder) {
  return acceptance_graph_sync_steps(app, folder);
}
inline DriverOutcome drive_switch_fixture(HeadlessApp& app, const std::filesystem::path& folder) {
  return acceptance_switch_steps(app, folder);
}

DriverOutcome drive_sample_hold_fixture(HeadlessApp& app, const std::filesystem::path& folder);
DriverOutcome drive_trigger_delay_fixture(HeadlessApp& app, const std::filesystem::path& folder);
DriverOutcome drive_control_sequence_fixture(HeadlessApp& app, const std::filesystem::path& folder);
DriverOutcome drive_parameter_modulation_fixture(HeadlessApp& app,
                                                 const std::filesystem::path& folder,
                                                 std::uint32_t rate);

// Filters the inspector to the key, opens the sequencer's advanced view
// when needed, types `text` into "parameter:7:{key}" and requires module 7
// to hold the text's binary32 value.
DriverOutcome edit_sequence_parameter(HeadlessApp& app, std::string_view key,
                                      std::string_view text);
// Clicks "sequencer:advanced:7" unless "topology:7:count" is already drawn.
DriverOutcome ensure_sequencer_advanced_view(HeadlessApp& app);

// The drivers' fixed records.
json::Value hold_authoring_record();
json::Value trigger_authoring_record();
json::Value sequence_authoring_record();
json::Value switch_authoring_record();
json::Value sync_authoring_record();
json::Value modulation_authoring_record(std::string_view before_pcm_sha256,
                                        std::string_view after_pcm_sha256);

}  // namespace veltrane::app
