#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "tests/synth/engine/replacement/track/replacement_test_source.hpp"

namespace veltrane::synth {
namespace {

using replacement_test::make_tail;
using replacement_test::Tail;
using replacement_test::TailState;

// A control thread publishes groups and collects what comes back while the
// audio thread renders: every group returns exactly once, either superseded
// to its publisher or through collection, and every source the engine let
// go of is freed on the control thread.
TEST(ReplacementConcurrency, EveryGroupComesBackOnceAndOnlyTheControlSideFrees) {
  constexpr int kGroups = 400;
  EngineSpec spec;
  std::vector<std::shared_ptr<TailState>> states;
  for (int t = 0; t < 2; ++t) {
    Tail tail = make_tail();
    states.push_back(tail.state);
    TrackSpec track;
    track.instrument.instrument = std::move(tail.source);
    spec.tracks.push_back(std::move(track));
  }
  EngineBuildConfig config;
  config.replacement = ReplacementSetup{4, 0.0f};
  auto built = build_engine(std::move(spec), config, 48000.0f);
  ASSERT_TRUE(built.has_value());
  SynthEngine engine = std::move(*built);
  ReplacementProducer producer = *engine_replacement_handle(engine);
  // Created up front so that the threads only move them.
  std::vector<std::unique_ptr<PreparedReplacement>> groups;
  for (int i = 0; i < kGroups; ++i) {
    TailState initial;
    // Some new sources ring on once they are replaced in turn.
    initial.sounding = i % 3 == 0;
    Tail tail = make_tail(initial);
    states.push_back(tail.state);
    auto group = std::make_unique<PreparedReplacement>();
    PreparedMember member;
    member.kind = SourceMember{std::nullopt,
                               build_track_alignment(0.0f, producer.handle->latency_reservation),
                               std::move(tail.source), gain_smoother_new(1.0, 15.0, 48000.0)};
    member.track = static_cast<std::uint64_t>(i % 2);
    member.handle = producer.handle;
    group->members.push_back(std::move(member));
    groups.push_back(std::move(group));
  }

  std::atomic<bool> published_all{false};
  std::atomic<int> returned{0};
  std::thread control([&] {
    const auto collect = [&] {
      returned += static_cast<int>(collect_replacements(
          producer, [](std::unique_ptr<PreparedReplacement> group) { group.reset(); }));
    };
    for (auto& group : groups) {
      ReplacementPublication published = publish_replacement(producer, std::move(group));
      EXPECT_TRUE(published.accepted);
      if (published.group) ++returned;
      collect();
    }
    published_all = true;
  });
  std::vector<float> left(64), right(64);
  const auto render = [&] {
    replacement_test::on_audio_thread = true;
    const bool rendered = render_block(engine, left, right, {}).has_value();
    replacement_test::on_audio_thread = false;
    return rendered;
  };
  while (!published_all.load()) ASSERT_TRUE(render());
  control.join();
  // Ringing tails may hold every slot; once they die the rest comes back.
  for (auto& state : states) state->sounding = false;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(render());
    returned += static_cast<int>(collect_replacements(
        producer, [](std::unique_ptr<PreparedReplacement> group) { group.reset(); }));
  }
  // One group may still wait in the mailbox, never leased.
  replacement_test::on_audio_thread = true;
  std::optional<CommitOutcome> last = commit_replacement(engine, nullptr, 0);
  replacement_test::on_audio_thread = false;
  returned += static_cast<int>(collect_replacements(
      producer, [](std::unique_ptr<PreparedReplacement> group) { group.reset(); }));
  EXPECT_EQ(returned.load(), kGroups);
  int destroyed_on_audio_thread = 0;
  for (const auto& state : states) destroyed_on_audio_thread += state->destroyed_on_audio_thread;
  EXPECT_EQ(destroyed_on_audio_thread, 0);
  static_cast<void>(last);
}

}  // namespace
}  // namespace veltrane::synth
