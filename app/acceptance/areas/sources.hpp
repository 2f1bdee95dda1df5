// The sources fixtures of the general acceptance area: their starting
// patches, the input files they generate (a two-period wavetable WAV, a
// stereo sample louder than full scale, spectral frames as import JSON, a
// Scala scale with its keyboard map), and the driver that imports them
// through the application's source-import job, edits them through the
// Sources and tuning windows, moves the modules onto them and proves each
// step bit for bit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/acceptance/acceptance_error.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/tuning/tuning.hpp"

namespace veltrane::app {

struct HeadlessApp;

inline constexpr std::string_view kSourceTimedOutText = "source worker timed out";

// The six names: "source-wave", "source-grain", "source-scala",
// "source-sample", "source-spectrum", "source-absolute".
bool is_sources_fixture(std::string_view fixture) noexcept;

// The factory patch a sources fixture starts from; an error for any other
// name.
tl::expected<synth::Patch, acceptance::AcceptanceError> sources_fixture_patch(
    std::string_view fixture);

// Interleaved stereo frames of "periodic-frames.wav" (512 at 96000 Hz,
// two equal periods) and of "stereo.wav" (4096 at 44100 Hz).
std::vector<float> periodic_wavetable_frames();
std::vector<float> stereo_sample_frames();
// The spectral import JSON of "spectral-frames.json".
std::string spectral_frames_json();
// The scale (19 equal divisions of 3/1) and keyboard map the Scala fixture
// imports.
synth::Scale tritave_scale();
synth::KeyboardMapping reference_keyboard_mapping();

// Equal variants with equal contents; reference frequencies compared as
// doubles (NaN never equal), degree entries pairwise (unmapped equals
// unmapped).
bool tunings_equal(const synth::TuningSpec& a, const synth::TuningSpec& b);

// Waits for the background design job (30 s), then requires the status
// line to begin with "Design validated" and the revision to have moved
// past `revision_before`; otherwise the status text is the error.
tl::expected<void, acceptance::AcceptanceError> wait_for_source_job(HeadlessApp& app,
                                                                    std::uint64_t revision_before);

tl::expected<void, acceptance::AcceptanceError> drive_sources_fixture(
    HeadlessApp& app, const std::filesystem::path& folder, std::string_view fixture);

}  // namespace veltrane::app
