// The reverbs' block forms against one frame at a time over long stretches
// at rest, where the block forms take their shortcuts: the plate's LFOs run
// through whole periods (every swing's rounding edge, peaks and wraps) and
// the rooms' modulation through many cycles. Bits must agree on every frame
// and at every vector level.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/fx/units/reverb/plate_reverb.hpp"
#include "core/fx/units/reverb/room_reverb.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/fx/units/reverb/reverb_values.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

using P = EffectParameterId;
using reverb_test::reverb_kind_values;

// Clicks and noise, loud enough that every line carries signal.
std::vector<float> reverb_block_input(std::size_t frames) {
  std::vector<float> x(2 * frames);
  std::uint32_t seed = 12345;
  for (std::size_t n = 0; n < frames; ++n) {
    for (std::size_t c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      x[2 * n + c] = static_cast<float>((seed >> 8) % 2001) * 0.0002f - 0.2f;
    }
    if (n % 3001 == 7) x[2 * n] = 0.9f;
  }
  return x;
}

// The first frame whose bits differ, `frames` when none.
std::size_t reverb_first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return i / 2;
  }
  return a.size() / 2;
}

// Runs `make()`'s unit over `in` (interleaved pairs) frame by frame and in
// blocks of a fixed-seed mix of sizes, and expects the same bits at every
// vector level and, by `same_state`, the same state after.
template <class Make, class Frame, class Block, class SameState>
void expect_blocks_equal_frames_over(const std::string& name, const std::vector<float>& in,
                                     Make&& make, Frame&& frame, Block&& block,
                                     SameState&& same_state) {
  const std::size_t frames = in.size() / 2;
  std::vector<float> reference = in;
  std::optional<decltype(make())> framed;
  {
    const cpu::ScopedVectorLevelLimit scalar(cpu::VectorLevel::Scalar);
    framed.emplace(make());
    auto& unit = *framed;
    for (std::size_t n = 0; n < frames; ++n) {
      const std::array<float, 2> y = frame(unit, in[2 * n], in[2 * n + 1]);
      reference[2 * n] = y[0];
      reference[2 * n + 1] = y[1];
    }
  }
  // AVX alone has the rooms' eight-frame reads and stages without their
  // AVX2 pushes.
  for (const cpu::VectorLevel level :
       {cpu::VectorLevel::Scalar, cpu::VectorLevel::Sse41, cpu::VectorLevel::Avx,
        cpu::VectorLevel::Avx2, cpu::VectorLevel::Avx512f}) {
    if (cpu::detected_vector_level() < level) continue;
    const cpu::ScopedVectorLevelLimit limit(level);
    auto unit = make();
    std::vector<float> out = in;
    std::uint32_t seed = 7;
    for (std::size_t n = 0; n < frames;) {
      seed = seed * 1664525u + 1013904223u;
      constexpr std::size_t kSizes[] = {1, 7, 63, 64, 65, 200, 256, 256};
      const std::size_t count = std::min(frames - n, kSizes[seed >> 29]);
      {
        test::RealTimeScope real_time;
        block(unit, out.data() + 2 * n, count);
      }
      n += count;
    }
    EXPECT_EQ(reverb_first_difference(reference, out), frames)
        << name << " at " << cpu::vector_level_name(level) << ": first differing frame";
    EXPECT_TRUE(same_state(*framed, unit)) << name << " at " << cpu::vector_level_name(level);
  }
}

template <class Make, class Frame, class Block, class SameState>
void expect_blocks_equal_frames(const std::string& name, std::size_t frames, Make&& make,
                                Frame&& frame, Block&& block, SameState&& same_state) {
  expect_blocks_equal_frames_over(name, reverb_block_input(frames), make, frame, block, same_state);
}

TEST(ReverbBlock, ThePlatesLfoSwingsGiveTheFramePathsBits) {
  struct Case {
    std::string name;
    double rate;
    std::vector<double> values;
    // Whether both diffusions glide to new values from the first frame.
    bool glide = false;
  };
  const std::vector<Case> cases = {
      {"defaults", 48000, reverb_kind_values(EffectKindId::Reverb)},
      {"diffusions gliding", 48000, reverb_kind_values(EffectKindId::Reverb), true},
      {"long and wet", 48000,
       reverb_kind_values(EffectKindId::Reverb, {{P::Decay, 0.97}, {P::Mix, 1}})},
      // More frames of excursion: more rounding edges per period.
      {"96 kHz", 96000, reverb_kind_values(EffectKindId::Reverb, {{P::Decay, 0.95}})},
      {"44.1 kHz", 44100, reverb_kind_values(EffectKindId::Reverb, {{P::PredelayMs, 0}})},
  };
  for (const Case& c : cases) {
    // Longer than every branch's LFO period.
    const auto frames = static_cast<std::size_t>(c.rate * 0.3);
    expect_blocks_equal_frames(
        c.name, frames,
        [&] {
          PlateReverb unit = plate_reverb_build(*plate_reverb_layout(c.rate), c.values);
          if (c.glide) {
            plate_reverb_process(unit, 0, 0);
            plate_reverb_set_diffusion(unit, 0.3, 0.45);
          }
          return unit;
        },
        [](PlateReverb& unit, float l, float r) { return plate_reverb_process(unit, l, r); },
        [](PlateReverb& unit, float* x, std::size_t n) { plate_reverb_process_block(unit, x, n); },
        [](const PlateReverb& a, const PlateReverb& b) {
          return plate_reverb_is_silent(a) == plate_reverb_is_silent(b);
        });
  }
}

// The same samples, write positions and counts of non-zero samples in every
// line, which the quiescence query reads, and the same control interval's
// countdown, which times the next redesign.
bool room_same_lines(const RoomReverb& a, const RoomReverb& b) {
  const auto same = [](const auto& x, const auto& y) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].non_zero != y[i].non_zero || x[i].write_index != y[i].write_index ||
          x[i].items.size() != y[i].items.size() ||
          !std::equal(x[i].items.begin(), x[i].items.end(), y[i].items.begin(),
                      [](float u, float v) {
                        return std::bit_cast<std::uint32_t>(u) == std::bit_cast<std::uint32_t>(v);
                      })) {
        return false;
      }
    }
    return true;
  };
  return same(a.predelay, b.predelay) && same(a.early, b.early) && same(a.diffuser, b.diffuser) &&
         same(a.tank, b.tank) && room_reverb_is_silent(a) == room_reverb_is_silent(b) &&
         a.countdown == b.countdown;
}

TEST(ReverbBlock, TheRoomsAtRestGiveTheFramePathsBits) {
  struct Case {
    std::string name;
    bool acoustic;
    std::vector<double> values;
  };
  const std::vector<Case> cases = {
      {"room defaults", false, reverb_kind_values(EffectKindId::RoomReverb)},
      {"room small, fast and deep", false,
       reverb_kind_values(EffectKindId::RoomReverb, {{P::RoomSize, 0.5},
                                                     {P::PredelayMs, 0},
                                                     {P::LfoRateHz, 3},
                                                     {P::ModDepthMs, 2},
                                                     {P::Width, 0.6}})},
      // The longest reads swing past the tank lines' ends.
      {"room largest and deepest", false,
       reverb_kind_values(EffectKindId::RoomReverb,
                          {{P::RoomSize, 2}, {P::ModDepthMs, 2}, {P::LfoRateHz, 4}})},
      {"acoustic largest and deepest", true,
       reverb_kind_values(EffectKindId::AcousticRoom,
                          {{P::RoomSize, 2}, {P::ModDepthMs, 2}, {P::LfoRateHz, 4}})},
      {"acoustic defaults", true, reverb_kind_values(EffectKindId::AcousticRoom)},
      {"acoustic unmodulated", true,
       reverb_kind_values(
           EffectKindId::AcousticRoom,
           {{P::ModDepthMs, 0}, {P::PredelayMs, 3}, {P::EarlyWidth, 1.5}, {P::LowCutHz, 0}})},
      {"acoustic fast and wide", true,
       reverb_kind_values(
           EffectKindId::AcousticRoom,
           {{P::LfoRateHz, 4}, {P::ModDepthMs, 1.5}, {P::Width, 1.8}, {P::DuckDb, 0}})},
      // The input low cut off, every diffuser at full gain, the early taps
      // and the tank far from the input.
      {"room unfiltered, fully diffused, late", false,
       reverb_kind_values(EffectKindId::RoomReverb, {{P::LowCutHz, 0},
                                                     {P::Diffusion, 1},
                                                     {P::PredelayMs, 120},
                                                     {P::RoomSize, 1.7},
                                                     {P::Mix, 1}})},
      {"room without mix", false, reverb_kind_values(EffectKindId::RoomReverb, {{P::Mix, 0}})},
  };
  for (const Case& c : cases) {
    expect_blocks_equal_frames(
        c.name, 30000,
        [&] {
          const DelayLayout layout = *room_reverb_layout(48000);
          return c.acoustic ? acoustic_room_new(layout, c.values)
                            : room_reverb_new(layout, c.values);
        },
        [](RoomReverb& unit, float l, float r) { return room_reverb_process(unit, l, r); },
        [](RoomReverb& unit, float* x, std::size_t n) { room_reverb_process_block(unit, x, n); },
        room_same_lines);
  }
}

// A burst, then silence while the tail dies away: the filter states, the
// high cut, the ducker's envelope and the feeds pass below FLT_MIN, where
// their flushes act, and end at zero.
TEST(ReverbBlock, TheAcousticRoomsDecayToSilenceWithTheFramePathsBits) {
  const std::vector<double> values =
      reverb_kind_values(EffectKindId::AcousticRoom, {{P::DecaySeconds, 0.15}, {P::RoomSize, 0.5}});
  const auto make = [&] { return acoustic_room_new(*room_reverb_layout(48000), values); };
  constexpr std::size_t kBurst = 3000;
  constexpr std::size_t kFrames = 150016;
  std::vector<float> in = reverb_block_input(kBurst);
  in.resize(2 * kFrames, 0.0f);
  // The frame path's states do pass through the flush: some go from a
  // non-zero value straight to zero.
  {
    RoomReverb unit = make();
    bool flushed = false;
    bool silent = false;
    for (std::size_t n = 0; n < kFrames; ++n) {
      const std::array<float, 8> before = unit.room.bass_state;
      room_reverb_process(unit, in[2 * n], in[2 * n + 1]);
      for (std::size_t k = 0; k < 8; ++k) {
        flushed = flushed ||
                  (before[k] != 0 && unit.room.bass_state[k] == 0 && std::fabs(before[k]) < 1e-30f);
      }
      silent = room_reverb_is_silent(unit);
    }
    EXPECT_TRUE(flushed);
    EXPECT_TRUE(silent);
  }
  // The block path keeps the same count of non-zero samples in every line,
  // so the quiescence query answers as the frame path's does.
  {
    RoomReverb framed = make();
    RoomReverb blocked = make();
    std::vector<float> x = in;
    const auto lines = [](const RoomReverb& unit) {
      std::vector<const HistoryLine*> all;
      for (const auto* group : {&unit.predelay, &unit.early}) {
        for (const HistoryLine& line : *group) all.push_back(&line);
      }
      for (const HistoryLine& line : unit.diffuser) all.push_back(&line);
      for (const HistoryLine& line : unit.tank) all.push_back(&line);
      return all;
    };
    for (std::size_t n = 0; n < kFrames; n += 256) {
      for (std::size_t f = n; f < n + 256; ++f)
        room_reverb_process(framed, in[2 * f], in[2 * f + 1]);
      room_reverb_process_block(blocked, x.data() + 2 * n, 256);
      const std::vector<const HistoryLine*> a = lines(framed);
      const std::vector<const HistoryLine*> b = lines(blocked);
      for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k]->non_zero, b[k]->non_zero) << "line " << k << " after frame " << n + 256;
        ASSERT_EQ(a[k]->write_index, b[k]->write_index) << "line " << k;
      }
      ASSERT_EQ(room_reverb_is_silent(framed), room_reverb_is_silent(blocked))
          << "after frame " << n + 256;
    }
  }
  expect_blocks_equal_frames_over(
      "acoustic decaying", in, make,
      [](RoomReverb& unit, float l, float r) { return room_reverb_process(unit, l, r); },
      [](RoomReverb& unit, float* x, std::size_t n) { room_reverb_process_block(unit, x, n); },
      room_same_lines);
}

}  // namespace
}  // namespace veltrane::fx
