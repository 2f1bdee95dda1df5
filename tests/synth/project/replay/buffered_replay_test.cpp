/*
 * Checks a replay that a worker renders ahead into a ring: which settings are refused, that the
 * played bits equal one offline render, and who owns the replay when starting fails. Preparing
 * validates the settings and builds the source; starting hands that source to a worker and waits
 * for its first audio; opening does both. The consumer reads frames while the worker publishes
 * position, end and failure through a shared status. The last test slips a gated source between
 * preparing and starting to hold the worker back.
 */
#include "core/synth/project/replay/buffered_replay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace replay_test;
using namespace std::chrono_literals;

// Turns a result into comparable text, so that one table can expect either "ok" or an exact
// message.
template <class T>
std::string result_text(const ProjectResult<T>& result) {
  return result ? std::string("ok") : fmt_performance_project_error(result.error());
}

TEST(BufferedReplay, SettingsAndObservationAreRefusedBeforeAnythingIsBuilt) {
  const ReplayScene s;
  const PerformanceProject project = s.project(performance_take(), every_kind(s));
  const std::string policy = "render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks";
  const std::string threads = "offline worker count must be 0 (automatic) or 1..=16";
  const std::string observation = fmt_performance_project_error(
      {PerformanceProjectError::Observation{ObservationError{ObservationError::InvalidPolicy{}}}});
  const std::string rate = "replay engine sample rate does not match the take";
  struct Case {
    std::string name;
    // Given as voice workers, block frames and ahead blocks. Without a value the first means no
    // voice workers, while 0 asks for an automatic count.
    BufferedOutputSettings settings;
    std::optional<BufferedObservationRequest> observation;
    // A rate the replay would refuse: every refusal of the settings comes
    // before the replay is built.
    std::uint32_t rate;
    std::string text;
  };
  const BufferedOutputSettings good{std::nullopt, 256, 4};
  // Refused values lie one step outside a limit, such as 4097 block frames or 17 ahead blocks. The
  // last two rows sit on the limits themselves: 4096 frames, 16 blocks, 64 packets and interval
  // 1000000 at the top, then 1 frame, 2 blocks, 1 packet and interval 1 at the bottom.
  const Case cases[] = {
      {"block frames 0", {std::nullopt, 0, 4}, std::nullopt, 44100, policy},
      {"block frames 4097", {std::nullopt, 4097, 4}, std::nullopt, 44100, policy},
      {"ahead blocks 1", {std::nullopt, 256, 1}, std::nullopt, 44100, policy},
      {"ahead blocks 17", {std::nullopt, 256, 17}, std::nullopt, 44100, policy},
      {"voice workers 17", {17, 256, 4}, std::nullopt, 44100, threads},
      {"0 packets", good, BufferedObservationRequest{0, 1000, {}}, 44100, observation},
      {"65 packets", good, BufferedObservationRequest{65, 1000, {}}, 44100, observation},
      {"interval 0", good, BufferedObservationRequest{4, 0, {}}, 44100, observation},
      {"interval 1000001", good, BufferedObservationRequest{4, 1000001, {}}, 44100, observation},
      {"good settings, another rate", good, std::nullopt, 44100, rate},
      {"automatic voice workers",
       {0, 4096, 16},
       BufferedObservationRequest{64, 1000000, {}},
       kRate,
       "ok"},
      {"one voice worker", {1, 1, 2}, BufferedObservationRequest{1, 1, {}}, kRate, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepared =
        prepare_buffered_replay_output(project, c.rate, 16384, c.settings, c.observation);
    EXPECT_EQ(result_text(prepared), c.text);
    if (prepared) {
      // A reader is there exactly when one was asked for.
      EXPECT_EQ(prepared->observation.has_value(), c.observation.has_value());
    }
  }
}

TEST(BufferedReplay, PlaysTheBitsOfOneOfflineRender) {
  const ReplayScene s;
  const PerformanceProject project = s.project(performance_take(), every_kind(s));
  GraphReplay whole = start_or_fail(project);
  const Render reference = render_offline(whole, 9600);
  ASSERT_FALSE(reference.error.has_value());

  // Rendering voices on a pool must not change a single bit, so both ways are held against the
  // same reference.
  const std::optional<std::uint64_t> workers[] = {std::nullopt, 2};
  for (const auto& voice_workers : workers) {
    SCOPED_TRACE(voice_workers ? "with voice workers" : "without voice workers");
    auto output =
        open_buffered_graph_replay(project, kRate, 16384, {voice_workers, 256, 4}, std::nullopt);
    ASSERT_TRUE(output.has_value()) << result_text(output);
    if (voice_workers) {
      EXPECT_EQ(output->demand.threads, *voice_workers);
    }
    const Render played = read_buffered(*output, 9600, 300);
    ASSERT_FALSE(played.error.has_value());
    EXPECT_TRUE(same_bits(played, reference));
    // A consumer that outran the worker would count underrun frames here; zero means the
    // comparison covered rendered audio throughout.
    EXPECT_EQ(output->consumer.status().underrun_frames, 0u);
    EXPECT_EQ(output->status->failure.load(), 0u);
    // The position counts frames of the take, not whole blocks: 37 blocks of 256 make 9472 and the
    // last adds the remaining 128.
    EXPECT_EQ(output->status->position.load(), 9600u);
    EXPECT_EQ(output->status->finished.load(), 1u);
    EXPECT_TRUE(output->worker.stop().has_value());
  }
}

TEST(BufferedReplay, AnObservedOutputHandsOutItsReader) {
  const ReplayScene s;
  auto opened =
      open_observed_buffered_replay(s.project(make_take({{0, note_on(0, 60)}}, 4096)), kRate, 16384,
                                    {std::nullopt, 1024, 2}, {8, 1, watch_track_0()});
  ASSERT_TRUE(opened.has_value()) << result_text(opened);
  // The reader has moved out into the second half of the pair, so the output no longer holds it
  // and there is one place to drain packets from.
  EXPECT_FALSE(opened->first.observation.has_value());
  const Render played = read_buffered(opened->first, 4096, 1024);
  ASSERT_FALSE(played.error.has_value());
  std::vector<ObservationPacket> packets(8);
  EXPECT_GE(opened->second.drain(packets), 1u);
}

// Lets the worker's first render through only once opened.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  // Waits on the flag and not on the notification alone, so a release that came earlier is not
  // missed and a spurious wake-up does not let the render through. The flag stays set, so later
  // renders pass at once.
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    // Sent after the lock is dropped, so a woken thread does not run straight into a mutex still
    // held here.
    changed.notify_all();
  }
};

// Wraps the real replay source, blocks its render at the gate and counts its own destruction. The
// test can thus keep the worker from delivering its initial audio and see when the source is let
// go.
class HeldSource final : public audio_device::RenderAheadSource {
 public:
  HeldSource(GraphReplayRenderSource source, std::shared_ptr<Gate> gate,
             std::shared_ptr<std::atomic<int>> released)
      : inner_(std::move(source)), gate_(std::move(gate)), released_(std::move(released)) {}
  ~HeldSource() override { released_->fetch_add(1); }
  audio_device::SourceRender render(std::span<float> left, std::span<float> right) override {
    gate_->wait();
    return inner_.render(left, right);
  }

 private:
  GraphReplayAheadSource inner_;
  // Shared with the test, because after a timed-out start the worker still uses the gate while the
  // starting call has already returned.
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<std::atomic<int>> released_;
};

// A start that times out can't take the source away from a worker that is inside render. The
// worker keeps it until that render returns and then releases it on its own thread, which the test
// follows through three ownership signs.
TEST(BufferedReplay, AWorkerHeldPastTheStartWaitTimesOutAndReleasesEverythingWhenItEnds) {
  const ReplayScene s;
  const BufferedOutputSettings settings{std::nullopt, 256, 4};
  auto prepared = prepare_buffered_replay_output(s.project(performance_take(), every_kind(s)),
                                                 kRate, 16384, settings, std::nullopt);
  ASSERT_TRUE(prepared.has_value()) << result_text(prepared);
  // A strong reference, so the count falls to 1 when the test is the last owner.
  const std::shared_ptr<GraphReplaySourceStatus> status = prepared->source.status;
  // A weak reference: the project was passed in as a temporary, so its expiry shows that the
  // replay has let go of it.
  const std::weak_ptr<const PerformanceProject> project = prepared->source.replay->project;
  auto gate = std::make_shared<Gate>();
  auto released = std::make_shared<std::atomic<int>>(0);

  BufferedReplayStart start;
  start.status = status;
  start.source = std::make_unique<HeldSource>(std::move(prepared->source), gate, released);
  // The gate is still closed, so the initial audio can't arrive within 50ms and the start is bound
  // to time out. The message is fixed text and does not follow the wait given here.
  auto started = start_buffered_replay_source(std::move(start), settings, 50ms);
  EXPECT_EQ(result_text(started),
            "render-ahead worker did not prepare its initial audio within five seconds");
  // The worker still owns the replay; nothing it uses was let go of.
  EXPECT_EQ(released->load(), 0);
  EXPECT_FALSE(project.expired());

  gate->release();
  // The source's destructor counts itself before its members let go of the
  // replay, so each release is waited for on its own.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The deadline keeps a lost release from hanging the test; the checks below then name the owner
  // that stayed.
  while ((released->load() == 0 || status.use_count() > 1 || !project.expired()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(released->load(), 1);
  EXPECT_EQ(status.use_count(), 1);
  EXPECT_TRUE(project.expired());
}

}  // namespace
}  // namespace veltrane::synth
