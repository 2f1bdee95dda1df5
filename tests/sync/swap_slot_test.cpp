/*
 * Walks values between a control end, which creates and frees them, and an audio end, which
 * borrows them as raw pointers. A value goes in through replace(), out through take(), back
 * through give_back() into a return ring, and is freed by a later control call. One thread plays
 * both roles; where a test sets log.audio_thread, the id covers just the steps done as the audio
 * side.
 */
#include "core/sync/swap_slot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/support/real_time_scope.hpp"
#include "tests/sync/counted.hpp"

namespace veltrane::sync {
namespace {

using test::Counted;
using test::DropLog;

TEST(SwapSlot, ReturnRingHoldsAtLeastFour) {
  EXPECT_EQ(swap_slot_return_capacity(0), 4u);
  EXPECT_EQ(swap_slot_return_capacity(4), 4u);
  EXPECT_EQ(swap_slot_return_capacity(5), 8u);
}

TEST(SwapSlot, ReplaceTakeGiveBackFreesOnlyOnTheControlSide) {
  DropLog log;
  auto [control, audio] = swap_slot_new<Counted>(4);
  control.replace(std::make_unique<Counted>(log, 1));
  control.replace(std::make_unique<Counted>(log, 2));  // 1 was never taken
  EXPECT_EQ(log.drops.load(), 1);
  log.audio_thread = std::this_thread::get_id();
  Counted* taken = nullptr;
  {
    test::RealTimeScope real_time;
    taken = audio.take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->id, 2);
    EXPECT_EQ(audio.take(), nullptr);
    audio.give_back(taken);
  }
  log.audio_thread = std::thread::id{};
  control.replace(nullptr);  // frees what came back
  EXPECT_EQ(log.drops.load(), 2);
  EXPECT_EQ(log.drops_on_audio.load(), 0);
}

TEST(SwapSlot, ReclaimFreesWhatCameBackAndKeepsTheSlot) {
  DropLog log;
  auto [control, audio] = swap_slot_new<Counted>(4);
  control.replace(std::make_unique<Counted>(log, 1));
  audio.give_back(audio.take());
  control.replace(std::make_unique<Counted>(log, 2));  // frees 1
  audio.give_back(audio.take());
  control.replace(std::make_unique<Counted>(log, 3));  // frees 2
  // replace() frees returned values as well as offering its own, so 1 and 2 are already gone
  // before reclaim() is tried alone.
  ASSERT_EQ(log.drops.load(), 2);
  control.reclaim();  // nothing came back: 3 is still offered
  EXPECT_EQ(log.drops.load(), 2);
  Counted* taken = audio.take();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->id, 3);
  audio.give_back(taken);
  control.reclaim();
  EXPECT_EQ(log.drops.load(), 3);
  EXPECT_EQ(audio.take(), nullptr);
}

TEST(SwapSlot, FullReturnRingHoldsBackAndStallsTake) {
  DropLog log;
  auto [control, audio] = swap_slot_new<Counted>(0);
  std::vector<Counted*> taken;
  for (int i = 0; i < 5; ++i) {
    control.replace(std::make_unique<Counted>(log, i));
    // Nothing is given back inside the loop, so five values are out at once against a return ring
    // of four.
    taken.push_back(audio.take());
  }
  // Left in the slot so that the null from take() below is due to the full ring and not to an
  // empty slot.
  control.replace(std::make_unique<Counted>(log, 10));
  log.audio_thread = std::this_thread::get_id();
  {
    test::RealTimeScope real_time;
    for (Counted* value : taken) audio.give_back(value);  // four fit, one is held
    EXPECT_TRUE(audio.holds_value());
    EXPECT_EQ(audio.take(), nullptr);  // the held value cannot go back yet
    EXPECT_TRUE(audio.holds_value());
  }
  log.audio_thread = std::thread::id{};
  control.replace(std::make_unique<Counted>(log, 11));
  // The four returned values and 10, which stayed in the slot untaken.
  EXPECT_EQ(log.drops.load(), 5);
  log.audio_thread = std::this_thread::get_id();
  {
    test::RealTimeScope real_time;
    Counted* next = audio.take();  // returns the held value first
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->id, 11);
    EXPECT_FALSE(audio.holds_value());
    audio.give_back(next);
  }
  log.audio_thread = std::thread::id{};
  // Frees 4, the held value that take() moved into the ring, and 11, which followed it: 5 + 2 = 7.
  control.replace(nullptr);
  EXPECT_EQ(log.drops.load(), 7);
  EXPECT_EQ(log.drops_on_audio.load(), 0);
}

TEST(SwapSlot, DroppingTheEndsFreesEverythingOnce) {
  DropLog log;
  auto pair = swap_slot_new<Counted>(0);
  std::vector<Counted*> taken;
  for (int i = 0; i < 5; ++i) {
    pair.first.replace(std::make_unique<Counted>(log, i));
    taken.push_back(pair.second.take());
  }
  pair.first.replace(std::make_unique<Counted>(log, 5));
  for (Counted* value : taken) pair.second.give_back(value);
  ASSERT_TRUE(pair.second.holds_value());
  { auto gone = std::move(pair.second); }  // ring full: the held value is freed here
  // Value 4 is held with no place to go, so the audio end frees it itself; the four in the ring
  // and 5 in the slot are left to the control end, making six.
  EXPECT_EQ(log.drops.load(), 1);
  { auto gone = std::move(pair.first); }
  EXPECT_EQ(log.drops.load(), 6);
}

}  // namespace
}  // namespace veltrane::sync
