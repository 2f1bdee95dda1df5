#include "app/program/acceptance/precise_signals/precise_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/acceptance/fixture_files.hpp"
#include "app/program/acceptance/precise_signals/precise_signals.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

fs::path precise_capture_folder(std::string_view name) {
  const fs::path folder =
      fs::temp_directory_path() / ("precise_capture_" + std::string(name) + "_" +
                                   std::to_string(static_cast<long>(::getpid())));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A whole capture through the real signals window and the harness engine,
// judged afterwards only by the checks that know the case table: the
// protocol numbers, the artifact digests, the nine phases against the
// captured packets and the two designs, the packet windows and the
// transitions between the phases.
TEST(PreciseCapture, WritesACaseFolderThatTheIndependentChecksAccept) {
  for (const PreciseCase& c : kPreciseCases) {
    SCOPED_TRACE(std::string(c.name));
    const fs::path folder = precise_capture_folder(c.name);
    auto captured = capture_precise_case(folder, c);
    ASSERT_TRUE(captured.has_value()) << captured.error().debug_form();
    ASSERT_TRUE(check_precise_case_protocol(*captured, c).has_value());
    ASSERT_TRUE(check_precise_artifact_digests(folder, *captured->find("artifacts")).has_value());

    auto stored = acceptance::read_json_artifact(folder / "case.json");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, *captured);
    auto packets_document = acceptance::read_json_artifact(folder / "packets-precise.json");
    auto galleys = acceptance::read_json_artifact(folder / "galleys.json");
    ASSERT_TRUE(packets_document && galleys);
    const json::Value& packets = *packets_document->find("packets");
    EXPECT_EQ(packets.size(), captured->find("packets")->as_unsigned());

    auto initial = acceptance::read_artifact(folder, "initial.kzpatch");
    auto final = acceptance::read_artifact(folder, "final.kzpatch");
    ASSERT_TRUE(initial && final);
    synth::Patch final_patch = build_precise_fixture_patch(c);
    final_patch.quality = synth::RenderQuality::X2;
    EXPECT_EQ(*initial, *precise_design_bytes(build_precise_fixture_patch(c)));
    EXPECT_EQ(*final, *precise_design_bytes(final_patch));

    const json::Value& phases = *galleys->find("phases");
    auto phased =
        check_precise_phases(phases.items(), packets.items(), c, acceptance::sha256_hex(*initial),
                             acceptance::sha256_hex(*final));
    EXPECT_TRUE(phased.has_value()) << phased.error();
    auto milestones = check_identity_milestones(packets.items(), c);
    EXPECT_TRUE(milestones.has_value()) << milestones.error();
    auto transitions = check_captured_transitions(*captured, phases.items(), c);
    EXPECT_TRUE(transitions.has_value()) << transitions.error();

    auto pcm = acceptance::read_artifact(folder, "performance.f32le");
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->size(), 262144u);

    // The saved performance replays through the Replay button while
    // watching, to the same milestones and PCM; its outputs are created new.
    auto replayed = replay_precise_case(folder, c);
    ASSERT_TRUE(replayed.has_value()) << replayed.error().debug_form();
    EXPECT_EQ(replayed->find("frames")->as_unsigned(), kPreciseFrames);
    auto replayed_again = replay_precise_case(folder, c);
    ASSERT_FALSE(replayed_again.has_value());

    // Every artifact is created new: the same case again fails at once.
    auto again = capture_precise_case(folder, c);
    EXPECT_FALSE(again.has_value());
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace veltrane::app
