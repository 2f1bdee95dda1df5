// The modular host's staged storage and staged block render.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "core/synth/instruments/host/modular_host.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::compile_or_fail;

// Checks that staged rendering, where each frame is attempted and then accepted or rolled back,
// gives the same sound as plain rendering. Most tests run two hosts built from one patch through
// different call sequences and compare their output, often rendering further to show that the
// voices also continue alike. A block follows a fixed order: begin, then step and accept for each
// frame, with rollback allowed between a step and its repeat. The remaining tests cover calls out
// of that order and the twin held in the staged storage.
constexpr float kStagedRate = 48000.0f;

std::unique_ptr<ModularHostInstrument> staged_test_host(const Patch& patch, bool staged,
                                                        std::uint64_t voices = 4) {
  SharedProgram program = compile_or_fail(patch);
  if (!program) return nullptr;
  // Each host gets its own budget, so the hosts of one test do not draw on each other's storage.
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  auto host =
      build_modular_host_within_budget(std::move(program), kStagedRate, voices, budget, staged);
  if (!host) {
    ADD_FAILURE() << "host not built";
    return nullptr;
  }
  return std::move(*host);
}

// A monophonic host keeps its voice in a mono slot instead of the pool, so this patch takes the
// staged path through other voice state.
Patch staged_mono_patch() {
  Patch patch = test::fixture_patch();
  patch.play_mode.mode = PlayMode::Monophonic{default_mono_config()};
  return patch;
}

struct StagedPatchCase {
  // Used only to tell the cases apart in failure messages.
  const char* name;
  Patch patch;
};

Patch staged_wide_patch() {
  Patch patch = test::fixture_patch();
  test::make_fully_binary64(patch);
  patch.schema_version = 40;
  return patch;
}

std::vector<StagedPatchCase> staged_patch_cases() {
  return {{"poly", test::fixture_patch()},
          {"mono", staged_mono_patch()},
          {"binary64 signals", staged_wide_patch()}};
}

// A block through the engine's view: every frame attempted, and (when
// `rollback_first`) rolled back once and attempted again before it is
// accepted.
void staged_view_block(ModularHostInstrument& host, std::size_t frames, bool rollback_first) {
  StagedBlockRender* view = host.staged_renderer();
  EXPECT_NE(view, nullptr);
  if (view == nullptr) return;
  view->begin(host.musical_clock(), frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // With rollback_first each frame is stepped twice and accepted once, so 256 frames take 512
    // steps. A rollback that left any voice state advanced would show in the next attempt.
    if (rollback_first) {
      EXPECT_FALSE(view->step().fault);
      view->rollback();
    }
    EXPECT_FALSE(view->step().fault);
    view->accept();
  }
}

// The host must have staged storage, since the renderer is used without a null check. The samples
// are copied into a vector so that two hosts can be compared by value.
std::vector<float> staged_prefix(ModularHostInstrument& host) {
  const StagedOutput out = host.staged_renderer()->staged_output();
  return std::vector<float>(out.left.begin(), out.left.end());
}

// Goes through the ordinary render even on a host with staged storage, and advances its voices by
// `frames`. After staged blocks it therefore shows whether the accepted state carries on
// correctly.
std::vector<float> plain_block(ModularHostInstrument& host, std::size_t frames) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  host.render(left, right);
  return left;
}

TEST(StagedHostRender, TheHostsOwnStagedRenderEqualsThePlainRender) {
  for (const StagedPatchCase& c : staged_patch_cases()) {
    auto staged = staged_test_host(c.patch, true);
    auto plain = staged_test_host(c.patch, false);
    ASSERT_TRUE(staged && plain) << c.name;
    ASSERT_TRUE(staged->has_staged_storage());
    // A host built without staged storage offers no staged renderer, which makes it a true plain
    // reference.
    ASSERT_EQ(plain->staged_renderer(), nullptr);
    for (auto* host : {staged.get(), plain.get()}) {
      host->note_on(60, 0.0f, 0.8f);
      host->note_on(67, 0.0f, 0.6f);
    }
    for (int block = 0; block < 8; ++block) {
      // Only key 60 is released. Key 67 stays held, so the later blocks cover a releasing and a
      // sustained voice together.
      if (block == 5) {
        staged->note_off(60);
        plain->note_off(60);
      }
      // 300 frames: chunks of 256 and 44.
      std::vector<float> left(300, 0.0f), right(300, 0.0f);
      const StagedStep result = render_host_staged(*staged, left, right);
      EXPECT_FALSE(result.fault) << c.name;
      // The count describes the last chunk alone: 300 - 256 = 44.
      EXPECT_EQ(staged->staged_storage()->count, 44u) << c.name;
      std::vector<float> plain_left(300, 0.0f), plain_right(300, 0.0f);
      plain->render(plain_left, plain_right);
      ASSERT_EQ(left, plain_left) << c.name << " block " << block;
      ASSERT_EQ(right, plain_right) << c.name << " block " << block;
    }
    // Two silent hosts would pass every comparison above, so this asks for sound after 2400
    // frames, with key 67 still down.
    EXPECT_NE(plain_block(*plain, 64), std::vector<float>(64, 0.0f)) << c.name;
  }
}

TEST(StagedHostRender, RollingBackAndRenderingAgainEqualsRenderingOnce) {
  for (const StagedPatchCase& c : staged_patch_cases()) {
    auto twice = staged_test_host(c.patch, true);
    auto once = staged_test_host(c.patch, true);
    ASSERT_TRUE(twice && once) << c.name;
    for (auto* host : {twice.get(), once.get()}) host->note_on(62, 0.0f, 0.9f);
    for (int block = 0; block < 4; ++block) {
      {
        // The scope closes before staged_prefix is called, because that helper allocates its
        // vectors and would count as a violation.
        veltrane::test::RealTimeScope real_time;
        staged_view_block(*twice, 256, true);
        EXPECT_EQ(real_time.violations(), 0u) << c.name;
      }
      staged_view_block(*once, 256, false);
      ASSERT_EQ(staged_prefix(*twice), staged_prefix(*once)) << c.name << " block " << block;
      // The clock must count accepted frames, not attempts, or the host that steps twice would run
      // ahead.
      ASSERT_EQ(twice->musical_clock().frames_since_anchor,
                once->musical_clock().frames_since_anchor);
    }
    // The voices continue alike too.
    EXPECT_EQ(plain_block(*twice, 512), plain_block(*once, 512)) << c.name;
  }
}

TEST(StagedHostRender, ABlockThatStartsSilentGivesZerosAndTouchesNoVoice) {
  auto staged = staged_test_host(test::fixture_patch(), true);
  auto fresh = staged_test_host(test::fixture_patch(), true);
  ASSERT_TRUE(staged && fresh);
  StagedBlockRender* view = staged->staged_renderer();
  // Begin must come before the note on: the block is taken as silent from the state at this point,
  // and the note then arrives inside it.
  view->begin(staged->musical_clock(), 32);
  // A note that starts inside a silent block waits for the next block.
  staged->note_on(60, 0.0f, 0.8f);
  for (int i = 0; i < 32; ++i) {
    EXPECT_FALSE(view->step().fault);
    view->accept();
  }
  const StagedOutput out = view->staged_output();
  EXPECT_TRUE(out.idle);
  EXPECT_THAT(std::vector<float>(out.left.begin(), out.left.end()),
              testing::ElementsAreArray(std::vector<float>(32, 0.0f)));
  // This host never ran the silent block. Equal output afterwards shows that the 32 silent frames
  // did not advance the waiting note on the other host.
  fresh->note_on(60, 0.0f, 0.8f);
  EXPECT_EQ(plain_block(*staged, 512), plain_block(*fresh, 512));
}

TEST(StagedHostRender, OrderViolationsStopWithTheirTexts) {
  struct Case {
    const char* name;
    // False builds a host without staged storage, where each staged call must stop with the cold
    // storage text instead of an order text.
    bool staged;
    std::function<void(ModularHostInstrument&)> act;
    std::string text;
  };
  const MusicalClockState clock = new_musical_clock_state(kStagedRate);
  const Case cases[] = {
      {"more than 256 frames", true, [&](auto& h) { h.begin_staged_block(clock, 257); },
       std::string(kStagedBeginText)},
      {"begin while a frame is attempted", true,
       [&](auto& h) {
         // The frame is rendered but neither committed nor rolled back, so the second begin finds
         // it still open and must refuse.
         h.begin_staged_block(clock, 4);
         h.render_staged_frame();
         h.begin_staged_block(clock, 4);
       },
       std::string(kStagedBeginText)},
      {"render twice", true,
       [&](auto& h) {
         h.begin_staged_block(clock, 4);
         h.render_staged_frame();
         h.render_staged_frame();
       },
       std::string(kStagedRenderText)},
      {"render past the block", true,
       [&](auto& h) {
         // The commit closes the only frame of a one-frame block, so what the last render violates
         // is the length of the block, not an open attempt.
         h.begin_staged_block(clock, 1);
         h.render_staged_frame();
         h.commit_staged_frame();
         h.render_staged_frame();
       },
       std::string(kStagedRenderText)},
      {"commit without a render", true,
       [&](auto& h) {
         h.begin_staged_block(clock, 4);
         h.commit_staged_frame();
       },
       std::string(kStagedCommitText)},
      {"no staged storage", false, [&](auto& h) { h.begin_staged_block(clock, 4); },
       "cold staged storage"},
      {"no staged storage to render", false, [&](auto& h) { h.render_staged_frame(); },
       "cold staged storage"},
      {"no staged storage to roll back", false, [&](auto& h) { h.rollback_staged_frame(); },
       "cold staged storage"},
  };
  for (const Case& c : cases) {
    // A new host for each case, because the error leaves the previous one in the middle of a
    // block.
    auto host = staged_test_host(test::fixture_patch(), c.staged);
    ASSERT_TRUE(host) << c.name;
    host->note_on(60, 0.0f, 0.8f);
    EXPECT_THAT([&] { c.act(*host); }, veltrane::test::ThrowsInternalError(c.text)) << c.name;
  }
}

TEST(StagedHostStorage, BuildingTheStagedStorageTwiceKeepsTheFirst) {
  auto host = staged_test_host(test::fixture_patch(), true);
  ASSERT_TRUE(host);
  const StagedStorage* first = host->staged_storage();
  // Created after the host, so it sees only the second build, which must allocate nothing. The
  // pointer comparison below then shows that the first storage is still in place.
  veltrane::test::AllocationCounter counter;
  host->build_cold_twin();
  EXPECT_TRUE(counter.untouched());
  EXPECT_EQ(host->staged_storage(), first);
}

TEST(StagedHostStorage, TheTwinIsAnInstanceOfTheSamePlanOnTheOwnersResources) {
  for (const StagedPatchCase& c : staged_patch_cases()) {
    auto host = staged_test_host(c.patch, true);
    ASSERT_TRUE(host) << c.name;
    const ModularHostInstrument& twin = host->staged_storage()->twin;
    // Compares addresses: the twin refers to the very same program object, not to an equal copy.
    EXPECT_EQ(&twin.program(), &host->program());
    // A twin has no twin of its own, so the storage goes one level deep.
    EXPECT_FALSE(twin.has_staged_storage());
    EXPECT_EQ(twin.reserved(), storage::StorageSize{}) << "the owner pays for its twin";
    // The host's voice state is either a mono slot or a pool, and the twin must have the same kind
    // with a compatible layout, since frames are checkpointed between the two.
    if (const mono::MonoVoiceSlot* slot = host->mono_slot()) {
      ASSERT_NE(twin.mono_slot(), nullptr);
      EXPECT_TRUE(twin.mono_slot()->voice().checkpoint_admits(slot->voice())) << c.name;
    } else {
      EXPECT_TRUE(pool_checkpoint_compatible(twin.pool(), host->pool())) << c.name;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
