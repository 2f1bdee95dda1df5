// The precise-signals area's runs through the real signals window: the
// watch openers, the painted-text and hover checks, one case's capture
// into its folder, and the create entry that captures the four cases.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "app/acceptance/acceptance_error.hpp"
#include "app/acceptance/areas/fixture/observation_harness.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/precise_signals/precise_evidence.hpp"
#include "core/json/value.hpp"
#include "core/synth/project/document/performance_project.hpp"

namespace veltrane::app {

// From the graph: module 1 selected, the inspector filtered to the case
// parameter, then its actions menu and Watch.
tl::expected<void, std::string> open_parameter_watch_from_graph(const PreciseCase& c,
                                                                HeadlessApp& app);
// From the signals window's own parameter list of module 1.
tl::expected<void, std::string> open_parameter_watch_from_signals(const PreciseCase& c,
                                                                  HeadlessApp& app);

// A fully visible "Effective " + the expected text (and for the adapter a
// fully visible "Processor input 1") among `galleys`; returns them.
tl::expected<std::vector<GalleyObservation>, std::string> check_effective_text_painted(
    const PreciseCase& c, std::span<const GalleyObservation> galleys);
// Hovers the effective text and returns what the hover frame painted, which
// must show the value's binary64 bits.
tl::expected<std::vector<GalleyObservation>, std::string> hover_effective_value(
    const PreciseCase& c, ui::HeadlessUi& headless, std::span<const GalleyObservation> galleys);

// Where a test reaches into a capture: once the frozen display is taken,
// right after Close is clicked, and on the finished harness's output.
struct PreciseCaptureSeams {
  std::function<void(ObservationHarness&)> after_freeze;
  std::function<void(ObservationHarness&)> after_close;
  std::function<void(HarnessOutput&)> finished;
};

// Runs case `c` in a fresh harness and writes its folder (which must exist
// and be empty of the case's files); returns the "case.json" object.
tl::expected<json::Value, acceptance::AcceptanceError> capture_precise_case(
    const std::filesystem::path& folder, const PreciseCase& c,
    const PreciseCaptureSeams& seams = {});

// Creates `folder` and captures the four cases into it; returns the
// "create.json" object.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_precise_signals_create(
    const std::filesystem::path& folder);

// The decoded performance against the case: rate, tracks and length, each
// track's design, the three note starts and the stop, and the one saved
// graph replacement at the generation frame.
tl::expected<void, std::string> check_precise_project(const synth::PerformanceProject& project,
                                                      const PreciseCase& c);

// "case.json", the project, the two designs, the packets and the nine
// phases of a case folder, each re-derived from the case table alone.
tl::expected<void, acceptance::AcceptanceError> check_precise_case_inventory(
    const std::filesystem::path& folder, const PreciseCase& c, const json::Value& case_record,
    const synth::PerformanceProject& project);

// A saved milestone packet against the one a replay observed live: the same
// source identity and the same precise value.
tl::expected<void, std::string> check_saved_milestone(const json::Value& expected,
                                                      const PreciseObservationPacket& live,
                                                      const PreciseCase& c);

// Checks the case folder and replays its saved performance while watching;
// returns the "replayed-case.json" object.
tl::expected<json::Value, acceptance::AcceptanceError> replay_precise_case(
    const std::filesystem::path& folder, const PreciseCase& c);

// Checks "create.json" against the case folders and replays every case;
// returns the "replay.json" object.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_precise_signals_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
