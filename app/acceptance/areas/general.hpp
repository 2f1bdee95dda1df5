// The general acceptance area. The create run loads a fixture sound into
// the program as it starts up, lets the fixture's topology driver reshape
// it through the real interface, types one physical value into its
// module's exact field, takes the edit back and forward through the Edit
// menu, renames the sound, has a bad batch refused, reloads the saved patch
// and writes the previews and records of a new fixture folder. The replay,
// in a later process and without any interface, proves the folder's
// patch, project and samples reproduce bit for bit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::app {

struct HeadlessApp;

inline constexpr std::string_view kGeneralQualityText = "expected X1, X2 or X4";
inline constexpr std::string_view kNoEditableNodeText = "no editable node";
inline constexpr std::string_view kNoEditableParameterText = "no editable physical parameter";

// "sync-" and at least one more character.
bool is_sync_fixture(std::string_view fixture) noexcept;
// Exactly "parameter-modulation".
bool is_modulation_fixture(std::string_view fixture) noexcept;
// The fixtures whose baseline is rendered too, so the edit's effect on
// the samples is proved.
bool is_baseline_preview_fixture(std::string_view fixture) noexcept;
// The record the fixture writes about its last control, or empty.
std::string_view last_control_record_name(std::string_view fixture) noexcept;

// A catalogue entry that a typed value can move: its bounds differ (or do
// not compare) and it does not count whole numbers.
bool is_editable_parameter(const synth::ParameterDescriptor& descriptor) noexcept;

// The module, parameter and value the create run edits.
tl::expected<const synth::NodeSpec*, std::string> select_edited_node(const synth::Patch& patch,
                                                                     std::string_view fixture,
                                                                     bool sync, bool modulation);
tl::expected<const synth::ParameterDescriptor*, std::string> select_edited_parameter(
    const synth::NodeSpec& node, std::string_view fixture, bool sync, bool modulation);
float edited_parameter_target(std::string_view fixture, bool sync,
                              const synth::ParameterDescriptor& descriptor);

// The starting patch of a fixture name: a sources fixture, a graph
// fixture, then the engine's resolver (the three bank fixtures start from
// the factory sounds they widen).
tl::expected<synth::Patch, acceptance::AcceptanceError> general_fixture_patch(
    std::string_view fixture);

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_general_create(
    HeadlessApp& app, const std::filesystem::path& folder, std::string_view fixture,
    std::uint32_t rate, std::string_view quality);
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_general_replay(
    const std::filesystem::path& folder);

// The program's application on the null output, without a window, around
// `acceptance_general_create`.
tl::expected<json::Value, acceptance::AcceptanceError> run_general_acceptance_create(
    const std::filesystem::path& folder, std::string_view fixture, std::uint32_t rate,
    std::string_view quality);

}  // namespace veltrane::app
