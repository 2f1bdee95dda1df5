// The live follower against a real observation ring whose audio side
// captures on its own thread: the documents that the follower's requests
// hold are released on the worker's side only, never where the audio side
// runs, however the selection changes under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/session/observation_follower.hpp"
#include "tests/engine/session/sound_fixture.hpp"
#include "tests/sync/counted.hpp"
#include "tests/synth/engine/observation/probing_source.hpp"

namespace veltrane::engine {
namespace {

using namespace std::chrono_literals;

// A handle of `base`'s sound whose last release is counted.
ObservedDocument counted_document(const sound::SealedSoundDocument& base,
                                  veltrane::test::DropLog& log) {
  return ObservedDocument(new sound::SealedSoundDocument(base),
                          [&log](const sound::SealedSoundDocument* document) {
                            log.drops.fetch_add(1);
                            if (std::this_thread::get_id() == log.audio_thread.load()) {
                              log.drops_on_audio.fetch_add(1);
                            }
                            delete document;
                          });
}

TEST(ObservationConcurrency, RequestsHoldingDocumentsAreReleasedOffTheAudioThread) {
  veltrane::test::DropLog log;
  int created = 0;
  std::uint64_t packets_seen = 0;
  {
    auto opened = synth::open_output_observation(48000, 0, 8, 1000);
    ASSERT_TRUE(opened.has_value());
    synth::ObservationSource source = std::move(opened->first);
    auto probing = synth::observation_test::make_probing_engine({{true, 1}, {true, 1}});
    const ObservedDocument base = test::sealed_sound(test::warm_poly_program());
    std::optional<ObservationFollower> follower;
    auto clock = ObservationClock::time_point(1s);
    follower.emplace(new_observation_follower(std::move(opened->second), 0, clock));

    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread audio([&] {
      log.audio_thread = std::this_thread::get_id();
      started.store(true);
      std::uint64_t frame = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        frame += 48;
        synth::capture_observation_packet(source, probing.engine, frame,
                                          synth::ObservationRenderStatus::Completed);
      }
      log.audio_thread = std::thread::id{};
    });
    while (!started.load()) std::this_thread::yield();

    const std::vector<std::uint64_t> outputs{1, 1};
    // At least 300 ms, and until the follower has seen packets: a loaded
    // machine may keep the audio side from running for a while.
    const auto began = std::chrono::steady_clock::now();
    const auto going = [&] {
      const auto ran = std::chrono::steady_clock::now() - began;
      return ran < 300ms || (packets_seen == 0 && ran < 60s);
    };
    for (int pass = 0; going(); ++pass) {
      std::optional<ObservationTarget> target;
      // Every few passes another handle of the sound, another tap or track,
      // or no selection at all.
      if (pass % 23 != 22) {
        ObservationTarget chosen;
        chosen.track = static_cast<std::uint8_t>(pass / 20 % 2);
        chosen.taps[0].target =
            synth::ProbeTarget::NodeOutput{1, static_cast<std::uint8_t>(pass / 10 % 4)};
        chosen.document = counted_document(*base, log);
        ++created;
        target = std::move(chosen);
      }
      clock += 7ms;
      follow_live_observation_target(*follower, target, base.get(), outputs, clock);
      // Only the follower holds the document now.
      target.reset();
      if (follower->published.newest) ++packets_seen;
      std::this_thread::sleep_for(100us);
    }
    stop.store(true);
    audio.join();
    follower.reset();
  }
  EXPECT_GT(packets_seen, 0u);
  EXPECT_EQ(log.drops.load(), created);
  EXPECT_EQ(log.drops_on_audio.load(), 0);
}

}  // namespace
}  // namespace veltrane::engine
