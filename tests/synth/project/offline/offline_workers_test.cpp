/*
 * Tests offline voice rendering with worker threads, from the requested thread count up to a whole
 * engine. A count is resolved, a slot builds or keeps a pool of that size, the pool is handed to
 * an instrument source, and blocks then render through it. HandleKeeper and ScriptedVoices play
 * the parts of a source and its voices, so ownership of the pool and the split into chunks can be
 * watched directly. The engine tests use the base patch and require pooled renders to match the
 * serial one bit for bit. Workers must be prepared before the engine's first block.
 */
#include "core/synth/project/offline/offline_workers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "offline_render_fixture.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

TEST(OfflineWorkerCount, ResolvesAutomaticAndRefusesAboveSixteen) {
  struct Case {
    const char* name;
    std::uint64_t requested;
    std::uint64_t processors;
    std::optional<std::uint64_t> threads;
  };
  // Zero asks for one thread per processor, held between 1 and 16: 24 processors give 16, 4 give
  // 4, and an unknown count of 0 gives 1. An explicit request ignores the processors, so 16 stays
  // 16 on a machine with 4.
  const std::vector<Case> cases{
      {"automatic on 24 processors", 0, 24, 16},  {"automatic on 4 processors", 0, 4, 4},
      {"automatic, processors unknown", 0, 0, 1}, {"one", 1, 24, 1},
      {"sixteen on 4 processors", 16, 4, 16},     {"seventeen", 17, 24, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto threads = resolve_offline_worker_count(c.requested, c.processors);
    if (c.threads) {
      ASSERT_TRUE(threads.has_value());
      EXPECT_EQ(*threads, *c.threads);
    } else {
      ASSERT_FALSE(threads.has_value());
      EXPECT_EQ(fmt_offline_error(threads.error()),
                "offline worker count must be 0 (automatic) or 1..=16");
    }
  }
  const auto pool = create_offline_worker_pool(0);
  ASSERT_TRUE(pool.has_value());
  // The machine's own processor count decides this, so the expected value comes from the resolver
  // rather than a fixed number.
  EXPECT_EQ((*pool)->thread_count(), *resolve_offline_worker_count(0));
  EXPECT_LE((*pool)->thread_count(), 16u);
  EXPECT_FALSE(create_offline_worker_pool(17).has_value());
}

// A source that wants workers and keeps the handle it is given.
class HandleKeeper final : public InstrumentSource {
 public:
  explicit HandleKeeper(bool wants) : wants_(wants) {}
  bool wants_voice_workers() const override { return wants_; }
  std::uint64_t attach_voice_workers(std::shared_ptr<VoiceWorkerPool> pool) override {
    held = std::move(pool);
    return 4096;
  }
  void note_on(std::uint8_t, float, float) override {}
  void note_off(std::uint8_t) override {}
  void all_notes_off() override {}
  void all_sound_off() override {}
  void apply_settings(const InstrumentSettings&) override {}
  void render(std::span<float>, std::span<float>) override {}
  void render_with_workers(std::span<float>, std::span<float>) override {}
  bool is_idle() const override { return true; }
  std::uint64_t active_voices() const override { return 0; }
  bool is_key_sounding(std::uint8_t) const override { return false; }
  void reset_voices() override {}

  std::shared_ptr<VoiceWorkerPool> held;

 private:
  bool wants_;
};

TEST(OfflineWorkerSlot, ConfigureKeepsOrReplacesThePoolAndAttachHandsItOut) {
  OfflineWorkerSlot slot;
  HandleKeeper source(true);
  HandleKeeper refuser(false);

  // A disabled slot hands out nothing, and a bad count leaves it untouched.
  EXPECT_EQ(attach_offline_worker_pool(slot, source), std::nullopt);
  const auto refused = configure_offline_workers(slot, 17, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, OfflineError::Kind::InvalidThreads);
  EXPECT_FALSE(slot.enabled);

  // Enabled lazily: the pool is built on first hand-out.
  ASSERT_TRUE(configure_offline_workers(slot, 2, false).has_value());
  EXPECT_TRUE(slot.enabled);
  EXPECT_EQ(slot.pool, nullptr);
  EXPECT_EQ(attach_offline_worker_pool(slot, refuser), std::nullopt);
  const auto attached = attach_offline_worker_pool(slot, source);
  ASSERT_TRUE(attached.has_value());
  EXPECT_EQ(*attached, (OfflineWorkerAttachment{2, 1, 4096}));
  ASSERT_NE(slot.pool, nullptr);
  EXPECT_EQ(source.held, slot.pool);

  // The same count keeps the pool; another replaces it, and the old one
  // lives until its last source lets go.
  const VoiceWorkerPool* first = slot.pool.get();
  ASSERT_TRUE(configure_offline_workers(slot, 2, true).has_value());
  EXPECT_EQ(slot.pool.get(), first);
  const std::weak_ptr<VoiceWorkerPool> old = slot.pool;
  ASSERT_TRUE(configure_offline_workers(slot, 3, true).has_value());
  ASSERT_NE(slot.pool, nullptr);
  // source.held still owns the old pool, so the new one cannot have been given the same address
  // and the comparison is sound.
  EXPECT_NE(slot.pool.get(), first);
  EXPECT_EQ(slot.pool->thread_count(), 3u);
  EXPECT_FALSE(old.expired());
  // The slot gave up its reference when the count changed to 3, so this was the last owner.
  source.held.reset();
  EXPECT_TRUE(old.expired());
}

// Voices that write a fixed value per slot and log the chunk lengths they
// render, from whichever thread renders them.
class ScriptedVoices final : public VoiceWorkerVoices {
 public:
  explicit ScriptedVoices(std::vector<std::optional<float>> values)
      : values_(std::move(values)), chunks_(values_.size()) {}
  std::size_t voice_capacity() const noexcept override { return values_.size(); }
  bool voice_busy(std::size_t slot) const noexcept override { return values_[slot].has_value(); }
  std::size_t busy_voices() const noexcept override {
    std::size_t busy = 0;
    for (const auto& value : values_) busy += value.has_value() ? 1 : 0;
    return busy;
  }
  void render_voice(std::size_t slot, std::span<float> left, std::span<float> right) override {
    EXPECT_EQ(left.size(), right.size());
    // Adds to what the buffers hold, as voices are summed. The slot must be busy, since an empty
    // value may not be dereferenced.
    for (std::size_t j = 0; j < left.size(); ++j) {
      left[j] += *values_[slot];
      right[j] += -*values_[slot];
    }
    // No lock is taken. Each slot appends to its own inner vector and the outer one keeps its
    // size, so this holds as long as no two threads render the same slot at the same time.
    chunks_[slot].push_back(left.size());
  }
  void render_serial(std::span<float> left, std::span<float> right) override {
    serial_frames.push_back(std::min(left.size(), right.size()));
  }

  const std::vector<std::size_t>& chunks(std::size_t slot) const { return chunks_[slot]; }
  std::vector<std::size_t> serial_frames;

 private:
  // Must stay above chunks_: members are initialised in declaration order, and the constructor
  // sizes chunks_ from this one after the argument has been moved into it.
  std::vector<std::optional<float>> values_;
  std::vector<std::vector<std::size_t>> chunks_;
};

TEST(OfflineVoiceRender, ShortBlocksLoneVoicesAndOneThreadStaySerial) {
  struct Case {
    const char* name;
    std::size_t frames;
    std::uint64_t threads;
    std::vector<std::optional<float>> voices;
  };
  // Each row has one reason to stay serial and is otherwise fit for workers: the 63-frame row has
  // three voices and 16 threads, the second has a single busy voice among three slots, the third
  // has a pool of one.
  const std::vector<Case> cases{
      {"63 frames", 63, 16, {1.0f, 2.0f, 3.0f}},
      {"one sounding voice", 600, 16, {std::nullopt, 1.0f, std::nullopt}},
      {"one thread", 600, 1, {1.0f, 2.0f, 3.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = create_offline_worker_pool(c.threads);
    ASSERT_TRUE(pool.has_value());
    ScriptedVoices voices(c.voices);
    std::vector<VoiceWorkerScratch> scratch(c.voices.size());
    std::vector<float> left(c.frames, 0.0f), right(c.frames, 0.0f);
    render_offline_voices(voices, **pool, scratch, left, right);
    EXPECT_EQ(voices.serial_frames, std::vector<std::size_t>{c.frames});
    for (std::size_t slot = 0; slot < c.voices.size(); ++slot) {
      EXPECT_TRUE(voices.chunks(slot).empty());
    }
  }
}

TEST(OfflineVoiceRender, SixHundredFramesAreThreeChunksSummedInVoiceOrder) {
  auto pool = create_offline_worker_pool(4);
  ASSERT_TRUE(pool.has_value());
  // In voice order 1e8 + 1 rounds back to 1e8 and the sum is 0; any other
  // order of the three would leave 1 or -1.
  ScriptedVoices voices({1e8f, std::nullopt, 1.0f, std::nullopt, -1e8f});
  std::vector<VoiceWorkerScratch> scratch(5);
  // The left slice is longer: its frames past the block stay as they were.
  std::vector<float> left(610, 0.5f), right(600, 0.0f);
  render_offline_voices(voices, **pool, scratch, left, right);
  EXPECT_TRUE(voices.serial_frames.empty());
  // 600 frames split as 256 + 256 + 88, and each busy slot sees the pieces in that order. Idle
  // slots are not rendered at all.
  const std::vector<std::size_t> chunks{256, 256, 88};
  for (std::size_t slot : {0u, 2u, 4u}) EXPECT_EQ(voices.chunks(slot), chunks) << slot;
  for (std::size_t slot : {1u, 3u}) EXPECT_TRUE(voices.chunks(slot).empty()) << slot;
  // Pre-filled 0.5 + 1e8 rounds to 1e8 as well, so the sums are exact zeros.
  for (std::size_t j = 0; j < 600; ++j) {
    // Floats near 1e8 are 8 apart, so 0.5 and then 1 are both lost when added to it, and -1e8
    // brings the sum to exactly 0. The left channel's earlier content is thus lost in the
    // rounding, not cleared.
    ASSERT_EQ(left[j], 0.0f) << j;
    ASSERT_EQ(right[j], 0.0f) << j;
  }
  for (std::size_t j = 600; j < 610; ++j) EXPECT_EQ(left[j], 0.5f) << j;

  // Three voices are busy, so four scratch entries would do for them; the check is against the
  // five slots of capacity, idle ones included.
  std::vector<VoiceWorkerScratch> short_scratch(4);
  EXPECT_THAT([&] { render_offline_voices(voices, **pool, short_scratch, left, right); },
              test::ThrowsInternalError("cold scratch follows voice capacity"));
}

TEST(OfflineModularHost, AttachesWorkersOnlyToAPolyphonicPool) {
  auto program = voice_load::base_patch_program();
  ASSERT_TRUE(program.has_value());
  auto pool = create_offline_worker_pool(2);
  ASSERT_TRUE(pool.has_value());
  struct Case {
    const char* name;
    std::uint64_t voices;
    bool wants;
  };
  for (const Case& c : {Case{"eight voices", 8, true}, Case{"one voice", 1, false}}) {
    SCOPED_TRACE(c.name);
    auto host = build_modular_host(program->clone(), 48000.0f, c.voices);
    EXPECT_EQ(host->wants_voice_workers(), c.wants);
    // Read afresh for each case. The argument's temporary reference is gone once the call is over,
    // so a rise of exactly 1 is the host's own.
    const long before = pool->use_count();
    const std::uint64_t bytes = host->attach_voice_workers(*pool);
    if (c.wants) {
      EXPECT_EQ(bytes, c.voices * sizeof(VoiceWorkerScratch));
      EXPECT_EQ(host->voice_worker_report(), (VoiceWorkerReport{pool->get(), 1, bytes}));
      EXPECT_EQ(pool->use_count(), before + 1);
    } else {
      // Calling it on a host that wants no workers is allowed: it reports 0 bytes and keeps no
      // reference.
      EXPECT_EQ(bytes, 0u);
      EXPECT_EQ(host->voice_worker_report(), VoiceWorkerReport{});
      EXPECT_EQ(pool->use_count(), before);
    }
  }
}

// Serial and with pools of 1, 2, 4 and 16 threads, in blocks of 512, 1024
// and 97 frames: every render is the same bits.
TEST(OfflineEngineRender, WorkerPoolsRenderTheSerialBitsInAnyBlockSize) {
  // No block size divides 6000, so each render ends on a short block: 368 frames for 512, 880 for
  // 1024 and 83 for 97.
  constexpr std::size_t kFrames = 6000;
  for (const std::size_t block : {512u, 1024u, 97u}) {
    SCOPED_TRACE(block);
    // A new reference for each block size: pooled renders are compared with the serial render of
    // the same size, not across sizes.
    const auto serial = offline_fixture::render_base_patch(kFrames, block, std::nullopt);
    ASSERT_TRUE(serial.has_value());
    // Without many voices at once the pooled renders could fall back to the serial path and the
    // comparison would prove little.
    EXPECT_GE(serial->most_voices, 32u);
    for (const std::uint64_t threads : {1u, 2u, 4u, 16u}) {
      SCOPED_TRACE(threads);
      const auto parallel = offline_fixture::render_base_patch(kFrames, block, threads);
      ASSERT_TRUE(parallel.has_value());
      EXPECT_EQ(parallel->most_voices, serial->most_voices);
      // memcmp compares bits, so it tells 0.0 from -0.0, which == would not.
      ASSERT_EQ(std::memcmp(parallel->left.data(), serial->left.data(), kFrames * sizeof(float)),
                0);
      ASSERT_EQ(std::memcmp(parallel->right.data(), serial->right.data(), kFrames * sizeof(float)),
                0);
    }
  }
}

// The engine provisions its sources: a slot that can build pools gets one
// of the count asked for, handed to the modular track; the same count keeps
// it, another replaces it, and a rendered engine refuses.
TEST(OfflineEngineProvisioning, TheEngineConfiguresItsSlotAndAttachesItsSources) {
  auto program = voice_load::base_patch_program();
  ASSERT_TRUE(program.has_value());
  auto engine = voice_load::engine_of(std::move(*program));
  ASSERT_TRUE(engine.has_value());
  OfflineWorkerSlot& slot = *engine->offline_workers;

  const auto unbuildable = engine_prepare_voice_workers(*engine, 2);
  ASSERT_FALSE(unbuildable.has_value());
  EXPECT_EQ(fmt_offline_error(unbuildable.error()),
            "could not create offline workers: no worker pool is available to this engine");
  EXPECT_EQ(slot.pool, nullptr);

  enable_offline_worker_pools(slot);
  ASSERT_TRUE(engine_prepare_voice_workers(*engine, 2).has_value());
  ASSERT_NE(slot.pool, nullptr);
  EXPECT_EQ(slot.pool->thread_count(), 2u);
  const std::shared_ptr<VoiceWorkerPool> first = slot.pool;
  // The track's source holds the pool too.
  EXPECT_GE(first.use_count(), 3);
  ASSERT_TRUE(engine_prepare_voice_workers(*engine, 2).has_value());
  EXPECT_EQ(slot.pool, first);
  ASSERT_TRUE(engine_prepare_voice_workers(*engine, 3).has_value());
  EXPECT_NE(slot.pool, first);
  EXPECT_EQ(slot.pool->thread_count(), 3u);
  const auto refused = engine_prepare_voice_workers(*engine, 17);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, OfflineError::Kind::InvalidThreads);

  std::vector<float> left(64, 0.0f), right(64, 0.0f);
  ASSERT_TRUE(render_block(*engine, left, right, {}, RenderOptions{}).has_value());
  // Even the count already in place is refused, and one block without notes was enough to count as
  // rendering.
  const auto late = engine_prepare_voice_workers(*engine, 3);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, OfflineError::Kind::AlreadyRendering);
}

// After its first parallel block, the calling thread allocates nothing.
TEST(OfflineEngineRender, ParallelBlocksAfterTheFirstAllocateNothing) {
  auto program = voice_load::base_patch_program();
  ASSERT_TRUE(program.has_value());
  auto engine = voice_load::engine_of(std::move(*program));
  ASSERT_TRUE(engine.has_value());
  ASSERT_TRUE(configure_offline_workers(*engine->offline_workers, 4, true).has_value());
  ASSERT_TRUE(attach_offline_worker_pool(*engine->offline_workers, *engine->tracks[0].source));
  std::vector<float> left(256, 0.0f), right(256, 0.0f);
  // Starting every note in the first block lets the later ones run with all voices sounding and no
  // commands.
  const std::vector<TimedCommand> notes = voice_load::note_ons();
  const RenderOptions workers{SourceRenderKind::Workers};
  ASSERT_TRUE(render_block(*engine, left, right, notes, workers).has_value());
  ASSERT_EQ(voice_load::active_voices(*engine), voice_load::kVoices);
  // Declared last, so it is destroyed first and its watch ends before the engine and the vectors
  // are freed.
  test::RealTimeScope real_time;
  for (int block = 0; block < 8; ++block) {
    EXPECT_TRUE(render_block(*engine, left, right, {}, workers).has_value());
  }
}

}  // namespace
}  // namespace veltrane::synth
