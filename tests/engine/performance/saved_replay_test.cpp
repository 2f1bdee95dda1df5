// Saved performance edits against a real replay: a performance installed
// for editing replays through the engine service on the paced null device,
// and curve edits made while it plays reach the replaying audio through its
// saved controls, one after the other. The performance is either adopted as
// recorded, without a resource pool, or opened from its file into the pool
// the service plays from, as a user's file is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/storage_size.hpp"
#include "engine/files/performance_file.hpp"
#include "engine/performance/saved_playback.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/worker/service_start.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/engine/performance/performance_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

using namespace performance_test;
using Outcome = PerformanceTaskOutcome;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
// Long enough that the paced replay is still in its first half after both
// edits, each given as long as its half-minute waits on a loaded machine.
constexpr std::uint64_t kFrames = 60 * kRate;

// The warm patch holding a note for a minute, its cutoff set once,
// beside a second track: FM, or (in a pool, where only modular patches are
// built) the warm patch again.
synth::PerformanceProject held_note_project(bool modular_only) {
  using synth::NoteCommand;
  return project_of(
      scene_of({warm_source(), modular_only ? warm_source() : fm_source()}),
      take_of({{5, modular(0, synth::ParameterChange{cutoff_key(), 1000.0f})},
               {10, synth::engine_command::Note{0, {NoteCommand::NoteOn{60, 0.0f, 0.8f}}}}},
              kFrames));
}

// A cutoff curve over the whole take, rising from `from` to `to`.
sound::PerformanceEdit cutoff_curve(std::optional<std::uint64_t> index, float from, float to) {
  return sound::PerformanceEdit{sound::PerformanceEdit::SetLane{
      index, lane_of(0, 0, synth::AutomationTarget::parameter(cutoff_key()),
                     {p32(0, from, synth::AutomationCurve::Linear), p32(kFrames - 1, to)})}};
}

bool wait_until(const std::function<bool()>& done) {
  return veltrane::test::poll_within(done, std::chrono::seconds(30));
}

// The cutoff values the take sets after `frame`.
std::vector<float> cutoffs_after(const synth::PerformanceProject& project, std::uint64_t frame) {
  std::vector<float> values;
  for (const synth::RecordedCommand& recorded : project.take->commands()) {
    if (recorded.frame <= frame) continue;
    const auto* params = std::get_if<synth::engine_command::Params>(&recorded.command);
    if (params == nullptr || params->track != 0) continue;
    const auto* modular = std::get_if<synth::ModularParamChange>(&params->params);
    const auto* change = modular ? std::get_if<synth::ParameterChange>(modular) : nullptr;
    if (change != nullptr && change->key == cutoff_key()) values.push_back(change->value);
  }
  return values;
}

// How the performance reaches the edit session and the service.
struct ReplaySetup {
  const char* name;
  bool pooled;
};

void PrintTo(const ReplaySetup& setup, std::ostream* out) { *out << setup.name; }

class SavedReplayTest : public testing::TestWithParam<ReplaySetup> {
 protected:
  void SetUp() override {
    SharedSynthesisBudget pool;
    if (GetParam().pooled) {
      pool = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
      ASSERT_NO_FATAL_FAILURE(open_from_file(pool));
    } else {
      ASSERT_EQ(adopt_recorded_performance(state_, held_note_project(false)), std::nullopt);
    }
    audio::NullDeviceOptions options;
    options.sample_rate = kRate;
    service_ = start_engine_service(pool, {std::make_shared<audio::NullAudioHost>(options), {}});
    client_.emplace(service_);
    lane_ = new_background_lane(client_->wake_callback());
    state_.lane = lane_;
    // The replay answers for the open performance at its revision; the
    // document it plays is the identity its first command presents.
    const SharedPerformanceProject playing = state_.performance->current.document->performance;
    ReplayOptions replay;
    replay.document = state_.identity;
    replay.revision = state_.performance->revision;
    replay.owner = playing;
    ASSERT_TRUE(client_->load_performance_into_session(playing, replay));
    playback_.emplace(*client_, playing);
    ASSERT_TRUE(wait_until([&] { return matches(); }))
        << client_->snapshot_session_state().status_text;
  }

  void TearDown() override {
    while (lane_ && lane_->finished_worker_count() != lane_->worker_count()) {
      std::this_thread::yield();
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Saves the project, reads the file back into `pool` and installs what it
  // opened into, as opening a performance file does.
  void open_from_file(const SharedSynthesisBudget& pool) {
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-saved-replay-" + std::to_string(::getpid()) + "-" + GetParam().name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path path = folder_ / "held.kzproj";
    ASSERT_TRUE(write_compiled_project_file(path, held_note_project(true)));
    auto read = read_performance_file(path, pool);
    ASSERT_TRUE(read) << read.error();
    auto session = sound::open_performance_edit_session(
        std::make_shared<const synth::TempoDocument>(std::move(read->clock)),
        sound::kPerformanceHistoryEntries, sound::kPerformanceHistoryBytes, pool);
    ASSERT_TRUE(session) << sound::fmt_performance_authoring_error(session.error());
    state_.budget = pool;
    ASSERT_EQ(
        install_performance(state_, std::move(*session), path, kPerformanceCompiledKind, false),
        std::nullopt);
  }

  bool matches() const {
    return saved_replay_matches(describe_saved_replay_update_state(state_),
                                playback_->snapshot_playback_session_state());
  }

  // Polls once a millisecond, as frames would, until something is reported.
  Outcome poll_until_reported() {
    Outcome outcome;
    wait_until([&] {
      outcome = poll_performance_jobs(state_, *playback_);
      return !std::holds_alternative<Outcome::Nothing>(outcome.kind);
    });
    return outcome;
  }

  // The document the replay plays now, as a fresh plan names it.
  SharedPerformanceProject replayed_document() {
    auto reservation =
        playback_->request_saved_control_plan(state_.identity, state_.performance->revision);
    if (!reservation) {
      ADD_FAILURE() << reservation.error();
      return nullptr;
    }
    std::optional<ReserveReply> reply;
    wait_until([&] {
      auto polled = reservation->reply.poll();
      if (auto* got = std::get_if<ReserveReply>(&polled)) reply = std::move(*got);
      return reply.has_value() || std::holds_alternative<ReplyAbandoned>(polled);
    });
    const auto* plan = reply ? std::get_if<SavedControlPlan>(&reply->reply) : nullptr;
    if (plan == nullptr) {
      ADD_FAILURE() << (reply ? std::get<ReserveReply::Failed>(reply->reply).text : "no reply");
      return nullptr;
    }
    return BufferedSavedControlPreparation().plan_document(*plan);
  }

  std::filesystem::path folder_;
  EngineServiceHandles service_;
  std::optional<EngineClient> client_;
  SharedBackgroundLane lane_;
  PerformanceTaskState state_ = new_performance_task_state(nullptr, nullptr);
  std::optional<EngineSavedPlayback> playback_;
};

TEST_P(SavedReplayTest, CurveEditsWhileReplayingApplyAheadOfBufferedAudio) {
  struct Step {
    const char* label;
    std::optional<std::uint64_t> lane;
    float from;
    float to;
  };
  // The second edit needs the owner identity the first one left behind.
  const Step steps[] = {{"Draw cutoff", std::nullopt, 200.0f, 4000.0f},
                        {"Redraw cutoff", 0, 3000.0f, 500.0f}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    ASSERT_TRUE(wait_until([&] { return matches(); }));
    const std::uint64_t revision = state_.performance->revision;
    const std::uint64_t position = client_->snapshot_session_state().replay_position;
    ASSERT_LT(position, kFrames / 2) << "the replay ran out before the edit";
    ASSERT_EQ(request_saved_edit_update(state_, *playback_, step.label,
                                        {cutoff_curve(step.lane, step.from, step.to)}),
              std::nullopt);
    const Outcome outcome = poll_until_reported();
    const auto* ahead = std::get_if<Outcome::AppliedAhead>(&outcome.kind);
    ASSERT_NE(ahead, nullptr) << failure_of(outcome);
    EXPECT_EQ(performance_outcome_text(outcome),
              std::string(step.label) + " applied; buffered audio plays first");
    EXPECT_EQ(state_.applied_boundary, ahead->boundary);
    EXPECT_TRUE(state_.task.idle());
    EXPECT_EQ(state_.performance->revision, revision + 1);
    EXPECT_EQ(state_.performance->history.entries.back().label, step.label);

    // The replay now plays the session's new document: past the position
    // where the edit was made its commands set the new curve's values.
    const SharedPerformanceProject edited = state_.performance->current.document->performance;
    ASSERT_TRUE(wait_until([&] { return matches(); }));
    const SharedPerformanceProject replayed = replayed_document();
    ASSERT_NE(replayed, nullptr);
    EXPECT_EQ(replayed.get(), edited.get());
    const std::vector<float> values = cutoffs_after(*replayed, position);
    ASSERT_GE(values.size(), 2u);
    const float low = std::min(step.from, step.to);
    const float high = std::max(step.from, step.to);
    for (float value : values) {
      EXPECT_GE(value, low);
      EXPECT_LE(value, high);
    }
    EXPECT_EQ(values.front() < values.back(), step.from < step.to);
  }
  EXPECT_EQ(playback_->owner_identity(), state_.performance->current.document->performance);
}

INSTANTIATE_TEST_SUITE_P(Setups, SavedReplayTest,
                         testing::Values(ReplaySetup{"Adopted", false},
                                         ReplaySetup{"ReadIntoPool", true}),
                         [](const testing::TestParamInfo<ReplaySetup>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace veltrane::engine
