/*
 * Runs preview exports, design edits and library requests as jobs on a background lane and checks
 * which outcome each one leaves. A test spawns a job on the fixture's lane, passes the handle to
 * `take`, and reads the alternative held in the outcome's `kind`. Expected samples and error texts
 * mostly come from calling the same render, write or edit function directly, so the tests compare
 * the lane with a direct call instead of with fixed strings. The fixture gives every test its own
 * folder and its own lane.
 */
#include "engine/lanes/lane_jobs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/codec/decode.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/files/wav_file.hpp"
#include "engine/preview/render_project.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

// Throws instead of using ASSERT, because gtest's ASSERT macros only work in functions that return
// void. The error text travels in the exception.
template <class T>
T accepted(sound::Authored<T> value) {
  if (!value) throw std::runtime_error(sound::fmt_authoring_error(value.error()));
  return std::move(*value);
}

// Polls until the job's slot is occupied or 60 seconds pass, then collects the result. The handle
// is moved into the final call, so it can be taken only once.
template <class T>
T take(BackgroundJobHandle<T> handle) {
  (void)veltrane::test::poll_within([&] { return background_slot_is_occupied(handle); },
                                    std::chrono::seconds(60));
  return wait_background_slot_result(std::move(handle));
}

class LaneJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes running side by side out of
    // each other's folder. One test counts the folder's items, so a shared folder would break it.
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-lane-jobs-" + std::to_string(static_cast<unsigned>(::getpid())) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static sound::SoundEditSession warm_session() {
    return accepted(sound::admit_patch_with_default_reservations(
        synth::build_preset_modular_warm_poly(), 8, 1 << 30));
  }

  // The placeholder text makes a job that unexpectedly succeeded show up as a readable mismatch
  // against the expected error.
  std::string failure_of(const PreviewExportOutcome& outcome) {
    const auto* failure = std::get_if<PreviewExportOutcome::Failure>(&outcome.kind);
    return failure ? failure->message : "<written>";
  }

  std::filesystem::path folder_;
  // gtest builds a new fixture for each test, so no lane is shared. The lane outlives TearDown,
  // but the tests have already waited for their jobs through `take` when the folder is removed.
  SharedBackgroundLane lane_ = new_background_lane(nullptr);
};

TEST_F(LaneJobsTest, PreviewExportWritesTheDocumentsFourSecondPreview) {
  const sound::SoundEditSession session = warm_session();
  const auto path = folder_ / "preview.wav";
  const PreviewExportOutcome outcome = take(spawn_preview_export_lane_job(
      lane_, "preview-export", PreviewExportJob{path, session.current, 8000}));
  const auto* written = std::get_if<PreviewExportOutcome::Written>(&outcome.kind);
  ASSERT_NE(written, nullptr) << failure_of(outcome);
  EXPECT_EQ(written->path, path);

  // The reference is a second render of the same document at the same rate.
  const auto rendered = compile_document_to_render_project(session.current, 8000);
  ASSERT_TRUE(rendered);
  ASSERT_EQ(rendered->pcm.samples.size(), 2u * kPreviewSeconds * 8000);
  const auto decoded = codec::decode_audio_file(path, codec::kSampleDecodeLimits);
  ASSERT_TRUE(decoded) << pcm::fmt_audio_codec_error(decoded.error());
  EXPECT_EQ(decoded->sample_rate, 8000u);
  // Exact equality, with no tolerance: rendering must be repeatable and the file must keep the
  // samples unchanged.
  EXPECT_EQ(decoded->samples, rendered->pcm.samples);
  // Nothing but the target is left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(LaneJobsTest, PreviewExportFailuresCarryTheFailingStepsText) {
  const sound::SoundEditSession session = warm_session();
  // A rate the render refuses.
  const auto refused_render = compile_document_to_render_project(session.current, 0);
  // Proves that rate 0 is refused by the render itself, and supplies the text the job must report.
  ASSERT_FALSE(refused_render);
  EXPECT_EQ(
      failure_of(take(spawn_preview_export_lane_job(
          lane_, "preview-export", PreviewExportJob{folder_ / "zero.wav", session.current, 0}))),
      fmt_preview_render_error(refused_render.error()));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "zero.wav"));

  // A folder that does not exist: the writer's own text.
  const auto missing = folder_ / "missing" / "preview.wav";
  // The same document renders at this rate, so the job's failure can only come from the writing
  // step.
  const auto rendered = compile_document_to_render_project(session.current, 8000);
  ASSERT_TRUE(rendered);
  const auto direct = write_wav_file_atomically(missing, rendered->pcm);
  ASSERT_FALSE(direct);
  const std::string text = failure_of(take(spawn_preview_export_lane_job(
      lane_, "preview-export", PreviewExportJob{missing, session.current, 8000})));
  // The same text but for the temporary file's random name.
  const std::string writer = fmt_wav_file_error(direct.error());
  // Equal lengths come first, so that cutting 9 characters from each end leaves prefixes of the
  // same length to compare.
  ASSERT_EQ(text.size(), writer.size());
  EXPECT_EQ(text.substr(0, text.size() - 9), writer.substr(0, writer.size() - 9));
  EXPECT_NE(text.find((folder_ / "missing").string()), std::string::npos) << text;
}

TEST_F(LaneJobsTest, DesignJobsGiveTheNewVersionOrTheAuthoringText) {
  const sound::SoundEditSession session = warm_session();
  std::vector<sound::DesignEdit> rename{sound::DesignEdit{sound::DesignEdit::Rename{"Lane"}}};
  const LibraryLaneOutcome done = take(spawn_design_lane_job(
      lane_, "design",
      DesignLaneJob{sound::begin_sound_edit_transaction(session, "Rename"), rename}));
  const auto* design = std::get_if<LibraryLaneOutcome::DesignResult>(&done.kind);
  ASSERT_NE(design, nullptr);
  ASSERT_TRUE(design->result.document.has_value());
  // The session has not moved on since the transaction began, so the result must still count as
  // current.
  EXPECT_TRUE(sound::authoring_result_is_current(session, design->result));

  std::vector<sound::DesignEdit> broken{sound::DesignEdit{sound::DesignEdit::RemoveNode{99}}};
  // Applying the same edit directly shows that removing node 99 is refused and yields the expected
  // text. Both transactions start from the same unchanged session.
  const auto expected =
      sound::apply_sound_edits(sound::begin_sound_edit_transaction(session, "Remove"), broken);
  ASSERT_FALSE(expected);
  const LibraryLaneOutcome failed = take(spawn_design_lane_job(
      lane_, "design",
      DesignLaneJob{sound::begin_sound_edit_transaction(session, "Remove"), broken}));
  const auto* failure = std::get_if<LibraryLaneOutcome::Failure>(&failed.kind);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->message, sound::fmt_authoring_error(expected.error()));
}

TEST_F(LaneJobsTest, LibraryJobsAreStoredAsTheLibraryReturnsThem) {
  library::LibraryJobRequest request{library::RefreshLibrary{}, folder_ / "absent", nullptr, 42};
  const LibraryLaneOutcome outcome =
      take(spawn_library_lane_job(lane_, "library", LibraryLaneJob{std::move(request), {}}));
  const auto* result = std::get_if<LibraryLaneOutcome::Library>(&outcome.kind);
  ASSERT_NE(result, nullptr);
  // Only the token is checked: 42 goes in with the request and must come back, whatever outcome
  // the library gave for the absent folder.
  EXPECT_EQ(result->result.token, 42u);
}

}  // namespace
}  // namespace veltrane::engine
