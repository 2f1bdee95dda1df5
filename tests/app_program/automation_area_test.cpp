/*
 * Tests the automation acceptance area against a generated reference: a performance project, and
 * the authoring that must bake to exactly its bytes. The suite makes the reference once at rate
 * 8000 and writes it to a shared temporary folder. One group of tests derives faulty variants from
 * it, first for the generator's own checks and then for the create run. The last test creates a
 * folder from the good reference, replays it, and then replays damaged copies. Tests work on
 * copies of the shared reference, because a change to it would carry over into the tests that
 * follow.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/areas/automation.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "tests/app_program/area_files.hpp"
#include "tests/support/automation_reference/automation_reference.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using test::file_contents;
using test::new_temporary_folder;
using test::overwrite_file;

// Turns encoded bytes into the string form that file_contents returns and overwrite_file takes, so
// memory and disk can be compared directly.
std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Looks through three nested variants: the command must hold parameters, these must be a modular
// change, and that must be a single parameter change. Any other shape gives null. The result
// points into the recorded command, so writing through it edits the command in place.
synth::ParameterChange* fine_change(synth::RecordedCommand& recorded) {
  auto* params = std::get_if<synth::engine_command::Params>(&recorded.command);
  if (params == nullptr) return nullptr;
  auto* modular = std::get_if<synth::ModularParamChange>(&params->params);
  return modular ? std::get_if<synth::ParameterChange>(modular) : nullptr;
}

// The reference's take changed by `edit`, with its timeline changed by
// `retime` (or none at all).
synth::PerformanceProject changed_reference(
    const synth::PerformanceProject& reference,
    const std::function<void(std::vector<synth::RecordedCommand>&)>& edit,
    const std::function<void(std::optional<synth::ReplacementTimeline>&, synth::TakeMetadata&)>&
        retime = {}) {
  // The commands, the metadata and the timeline are all copied before the edits, which leaves the
  // reference as it was.
  std::vector<synth::RecordedCommand> commands = reference.take->commands();
  edit(commands);
  synth::TakeMetadata metadata = reference.take->metadata();
  // The reference must have a timeline, since it is dereferenced here without a test.
  std::optional<synth::ReplacementTimeline> timeline = *reference.timeline;
  if (retime) retime(timeline, metadata);
  // The changed take and project pass through the ordinary validation. A fault built here must
  // therefore be one that validation accepts, so that the acceptance run is what refuses it.
  auto take = synth::validate_recorded_take(metadata, std::move(commands));
  EXPECT_TRUE(take);
  auto project = synth::assemble_validated_performance_project(reference.cold_scene,
                                                               std::move(*take), timeline);
  EXPECT_TRUE(project) << synth::fmt_performance_project_error(project.error());
  return std::move(*project);
}

// Shares one generated reference among the tests, kept both in memory and as files under root_.
// The suite hooks are static, so the reference is held by a static pointer that is created in the
// set-up and deleted in the tear-down.
class AutomationAreaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new_temporary_folder("vt-automation-area");
    ASSERT_FALSE(root_.empty());
    auto made = veltrane::test::make_automation_reference(8000);
    ASSERT_TRUE(made) << made.error();
    made_ = new veltrane::test::AutomationReference(std::move(*made));
    ASSERT_TRUE(veltrane::test::write_automation_reference(root_ / "reference", 8000));
  }
  static void TearDownTestSuite() {
    delete made_;
    made_ = nullptr;
    fs::remove_all(root_);
  }

  // A reference folder with the generator's authoring and `project`.
  static fs::path reference_folder_with(std::string_view name,
                                        const synth::PerformanceProject& project) {
    const fs::path folder = root_ / std::string(name);
    fs::create_directory(folder);
    overwrite_file(folder / "authoring.kzauto", bytes_text(made_->authoring_bytes));
    auto bytes = synth::encode_performance_project(project);
    EXPECT_TRUE(bytes);
    // The authoring stays the good one whatever project is passed in, so the project is the sole
    // difference from the generated folder.
    overwrite_file(folder / "reference.kzproject", bytes_text(*bytes));
    return folder;
  }

  static fs::path root_;
  static veltrane::test::AutomationReference* made_;
};

fs::path AutomationAreaTest::root_;
veltrane::test::AutomationReference* AutomationAreaTest::made_ = nullptr;

TEST_F(AutomationAreaTest, TheGeneratorRefusesAReferenceItsAuthoringDoesNotBakeTo) {
  ASSERT_TRUE(veltrane::test::check_automation_reference(*made_));
  // The authoring bakes to other bytes.
  veltrane::test::AutomationReference other = *made_;
  // Flipping the lowest bit of the last byte changes the content but keeps the length, so a
  // comparison of sizes alone would miss it.
  other.reference_bytes.back() ^= 1;
  const auto differs = veltrane::test::check_automation_reference(other);
  ASSERT_FALSE(differs);
  EXPECT_EQ(differs.error(), "the authoring does not bake to the reference");

  // A lane that slides from its first point: moving that point changes
  // every value the slide bakes, which is more than the one command.
  synth::AutomationLane sliding = made_->lane;
  // The first point becomes the start of a straight line that ends at 0 on frame 2048. The values
  // between the two points depend on both ends, so moving the first point to -80 alters many of
  // the baked commands.
  sliding.points[0].curve = synth::AutomationCurve::Linear;
  sliding.points.push_back(synth::AutomationPoint{2048, synth::AutomationValue::binary32(0.0f),
                                                  synth::AutomationCurve::Step});
  const auto widened =
      veltrane::test::automation_reference_from(made_->reference, sliding, made_->quantum);
  ASSERT_FALSE(widened);
  EXPECT_EQ(widened.error(), "the first point at -80 changes more than the one command");
}

// Each fault of the reference ends the run before the new folder is made.
TEST_F(AutomationAreaTest, AFaultyReferenceIsRefusedBeforeTheFolderIsMade) {
  const synth::PerformanceProject& reference = made_->reference;
  const auto no_timeline = [&] {
    synth::TakeMetadata metadata = reference.take->metadata();
    // The status flags are cleared along with the timeline. Take and project still validate in
    // this form, so the missing markers are left for the acceptance run to find.
    metadata.status_flags = 0;
    auto take = synth::validate_recorded_take(metadata, reference.take->commands());
    EXPECT_TRUE(take);
    return synth::assemble_validated_performance_project(reference.cold_scene, std::move(*take),
                                                         std::nullopt)
        .value();
  };
  const auto two_markers = [&] {
    return changed_reference(
        reference, [](auto&) {},
        [](std::optional<synth::ReplacementTimeline>& timeline, auto&) {
          // The reference has three markers, and dropping the last one leaves two.
          timeline->entries.pop_back();
        });
  };
  // Command 4 is the one altered by the last three cases. It must be a fine change in the
  // reference, because the "value 70" case dereferences what fine_change returns. Where the
  // command moves to frame 511, the third marker moves to 400 and so still comes before it. The
  // last case puts a master gain in its place, which leaves no fine change after that marker.
  const struct {
    const char* name;
    synth::PerformanceProject project;
    std::string_view text;
  } cases[] = {
      {"no markers", no_timeline(), kAutomationMarkersText},
      {"two markers", two_markers(), kAutomationMarkersText},
      {"value 70",
       changed_reference(reference,
                         [](auto& commands) { fine_change(commands[4])->value = 70.0f; }),
       kAutomationCommandDiffersText},
      {"frame 511",
       changed_reference(
           reference, [](auto& commands) { commands[4].frame = 511; },
           [](std::optional<synth::ReplacementTimeline>& timeline, auto&) {
             timeline->entries[2].frame = 400;
           }),
       kAutomationCommandDiffersText},
      {"no fine after the third marker",
       changed_reference(
           reference,
           [](auto& commands) { commands[4].command = synth::engine_command::MasterGain{0.5f}; }),
       kAutomationNoFineText},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = reference_folder_with("faulty" + std::to_string(n), c.project);
    // The counter goes up here and not in the line before, so both folders of a case carry the
    // same number, such as faulty0 and refused0.
    const fs::path created = root_ / ("refused" + std::to_string(n++));
    auto run = acceptance_automation_create(created, folder, false);
    ASSERT_FALSE(run);
    ASSERT_NE(run.error().text(), nullptr);
    EXPECT_EQ(*run.error().text(), c.text);
    EXPECT_FALSE(fs::exists(created));
  }
}

TEST_F(AutomationAreaTest, TheWindowsEditIsProvenAndReplayedWithoutAnUnappliedSave) {
  const fs::path folder = root_ / "created";
  auto created = acceptance_automation_create(folder, root_ / "reference", true);
  ASSERT_TRUE(created) << created.error().debug_form();
  EXPECT_FALSE(fs::exists(folder / "unapplied.kzauto"));
  EXPECT_TRUE(created->find("minimum_size")->as_bool());
  EXPECT_EQ(created->find("lanes")->as_unsigned(), 1u);
  EXPECT_EQ(created->find("commands")->as_unsigned(), made_->reference.take->commands().size());
  // The digest is computed again from the file on disk, which ties the record to what was really
  // written.
  EXPECT_EQ(acceptance::sha256_hex(file_contents(folder / "performance.kzauto")),
            created->find("authoring_sha256")->as_string());
  // The compiled export is the reference with its one command at -80.
  EXPECT_EQ(file_contents(folder / "compiled.kzproj"), file_contents(folder / "reference.kzproj"));
  // The reference kept in the new folder is the edited one, so it must differ from the generated
  // bytes the run was given.
  EXPECT_NE(file_contents(folder / "reference.kzproj"), bytes_text(made_->reference_bytes));

  auto replayed = acceptance_automation_replay(folder);
  ASSERT_TRUE(replayed) << replayed.error().debug_form();
  EXPECT_EQ(replayed->find("frames")->as_unsigned(), created->find("frames")->as_unsigned());
  EXPECT_TRUE(fs::is_regular_file(folder / "reencoded.kzauto"));
  // Decoding the authoring and encoding it again must give the same bytes, or a replay could not
  // prove the stored file.
  EXPECT_EQ(file_contents(folder / "reencoded.kzauto"),
            file_contents(folder / "performance.kzauto"));

  // Every file whose digest the record keeps is held to it before the
  // application opens anything.
  for (const std::string name : {"performance.kzauto", "reference.f32le", "reference.kzproj"}) {
    SCOPED_TRACE(name);
    const fs::path copy = root_ / ("flipped-" + name);
    fs::copy(folder, copy);
    // The successful replay above left its record in the folder, and the copy took it along. It
    // has to go, or the check at the end of the loop would find it and fail.
    fs::remove(copy / "replay.json");
    std::string bytes = file_contents(copy / name);
    // One bit in the middle is flipped and the length stays the same. In a file of 100 bytes this
    // is the byte at index 50.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    // The unnamed stream closes at the end of this statement, so the changed bytes are on disk
    // before the replay reads them.
    std::ofstream(copy / name, std::ios::binary | std::ios::trunc) << bytes;
    auto refused = acceptance_automation_replay(copy);
    ASSERT_FALSE(refused);
    // The debug form of a text error puts the text in quotes, hence the escaped quotes around the
    // message.
    EXPECT_EQ(refused.error().debug_form(), "\"" + name + " digest changed\"");
    EXPECT_FALSE(fs::exists(copy / "replay.json"));
  }
}

}  // namespace
}  // namespace veltrane::app
