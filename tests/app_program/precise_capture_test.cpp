#include "app/acceptance/areas/precise_signals/precise_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "app/acceptance/areas/precise_signals/precise_signals.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "kit/ui/headless/headless_driver.hpp"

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

std::string precise_capture_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void precise_capture_write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string precise_replay_error(const fs::path& folder, const PreciseCase& c) {
  auto replayed = replay_precise_case(folder, c);
  if (replayed) return "accepted";
  return replayed.error().text() != nullptr ? *replayed.error().text()
                                            : replayed.error().debug_form();
}

// Before anything replays, the folder is judged on its own: an artifact key
// that is no plain file name, and a painted record edited with its digest
// rewritten, each fail with their texts.
TEST(PreciseCapture, AReplayRefusesAnAlteredCaseFolder) {
  const PreciseCase& c = kPreciseCases[0];
  const fs::path folder = precise_capture_folder("altered");
  fs::create_directories(folder / "captured");
  auto captured = capture_precise_case(folder / "captured", c);
  ASSERT_TRUE(captured.has_value()) << captured.error().debug_form();

  // The saved project holds this case's designs and windows, not another's.
  auto project_bytes = acceptance::read_artifact(folder / "captured", "performance.kzproj");
  ASSERT_TRUE(project_bytes.has_value());
  auto project = synth::decode_performance_project(
      std::vector<std::uint8_t>(project_bytes->begin(), project_bytes->end()));
  ASSERT_TRUE(project.has_value());
  EXPECT_TRUE(check_precise_project(*project, c).has_value());
  auto other = check_precise_project(*project, kPreciseCases[1]);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "Precise project initial design differs");

  fs::copy(folder / "captured", folder / "parent", fs::copy_options::recursive);
  const fs::path parent = folder / "parent" / "case.json";
  std::string record = precise_capture_read(parent);
  const std::string artifacts = "\"artifacts\": {";
  ASSERT_NE(record.find(artifacts), std::string::npos);
  record.replace(record.find(artifacts), artifacts.size(),
                 artifacts + "\n    \"../case.json\": \"" + acceptance::sha256_hex(record) + "\",");
  precise_capture_write(parent, record);
  EXPECT_EQ(precise_replay_error(folder / "parent", c),
            "Precise immutable artifact identity/hash differs");

  fs::copy(folder / "captured", folder / "painted", fs::copy_options::recursive);
  const fs::path galleys = folder / "painted" / "galleys.json";
  const std::string original = precise_capture_read(galleys);
  std::string edited = original;
  const std::string visible = "\"fully_visible\": true";
  ASSERT_NE(edited.find(visible), std::string::npos);
  edited.replace(edited.find(visible), visible.size(), "\"fully_visible\": false");
  precise_capture_write(galleys, edited);
  const fs::path painted = folder / "painted" / "case.json";
  std::string rewritten = precise_capture_read(painted);
  const std::string old_digest = acceptance::sha256_hex(original);
  ASSERT_NE(rewritten.find(old_digest), std::string::npos);
  rewritten.replace(rewritten.find(old_digest), old_digest.size(), acceptance::sha256_hex(edited));
  precise_capture_write(painted, rewritten);
  EXPECT_EQ(precise_replay_error(folder / "painted", c),
            "Precise galley clipping flag differs from its coordinates");
  fs::remove_all(folder);
}

// Each promise of the capture is judged on what the window and the harness
// really did: a Freeze after which collection stops, a Close after which the
// observation comes back, an edit left pending after Close, and an output
// that is all zeros each end the run with their texts and leave no
// "case.json".
TEST(PreciseCapture, SeamsThatBreakAPromiseFailTheRun) {
  struct Case {
    const char* name;
    PreciseCaptureSeams seams;
    std::string_view text;
  };
  const auto click = [](ObservationHarness& harness,
                        std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      ASSERT_TRUE(ui::acceptance_click_widget_center(harness.app.ui, name).has_value()) << name;
    }
  };
  const Case cases[] = {
      {"freeze stops collection",
       {[&](ObservationHarness& harness) { click(harness, {"signals-close"}); }, {}, {}},
       "Precise Freeze stopped collection or changed frozen sample"},
      {"close keeps the observation",
       {{},
        [&](ObservationHarness& harness) {
          click(harness, {"menu-view", "signals-open"});
          ASSERT_TRUE(render_observation_harness(harness, 1024).has_value());
        },
        {}},
       "Precise Close retained observation/history"},
      // A typed value the inspector has not applied, or typed name text,
      // is an edit still pending although the design is unchanged.
      {"inspector draft left pending",
       {{},
        [](ObservationHarness& harness) {
          harness.app.state->sound_editor->view.parameter_drafts.drafts[1] = {0.25, 0.5, false};
        },
        {}},
       "Watch/Freeze/Close changed the authored design or undo history"},
      {"name text left pending",
       {{},
        [](ObservationHarness& harness) {
          harness.app.state->sound_editor->view.name_draft = "Typed name";
        },
        {}},
       "Watch/Freeze/Close changed the authored design or undo history"},
      {"silent output",
       {{},
        {},
        [](HarnessOutput& output) {
          std::fill(output.observed_pcm.begin(), output.observed_pcm.end(), 0.0f);
          std::fill(output.reference_pcm.begin(), output.reference_pcm.end(), 0.0f);
        }},
       "Precise observed/reference/persisted replay PCM differs or is silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = precise_capture_folder("seam");
    auto captured = capture_precise_case(folder, kPreciseCases[0], c.seams);
    ASSERT_FALSE(captured.has_value());
    ASSERT_NE(captured.error().text(), nullptr);
    EXPECT_EQ(*captured.error().text(), c.text);
    EXPECT_FALSE(fs::exists(folder / "case.json"));
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace veltrane::app
