/*
 * Checks what happens when rendering on the audio thread fails, and how replaced objects get back
 * to the control side. An internal error raised in a render is caught at the boundary, the block
 * is silenced and the text waits in a fault slot until it is taken. A retire slot holds one
 * replaced object, so the audio side swaps programs without releasing memory. The shared budget is
 * the witness: its retained size drops when a record is released on the control side, not when it
 * is swapped out.
 */
#include "core/storage/audio_boundary.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/retire_slot.hpp"
#include "core/storage/shared_backing.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::storage {
namespace {

using test::RealTimeScope;

struct Program {
  int gain = 0;
};

// What one program costs the budget. The tests compare retained sizes with multiples of it: two
// live programs are twice the bytes and a count of 2.
constexpr StorageSize kRecord = shared_backing_record_size<Program>();

SynthesisReservation reserve(const std::shared_ptr<SynthesisBudget>& budget, StorageSize size) {
  auto reservation = try_reserve_synthesis_resources(budget, size);
  EXPECT_TRUE(reservation.has_value());
  return std::move(*reservation);
}

// The reservation is made before the backing and consumed by it, so the budget stays charged until
// the backing is released.
SharedBacking<Program> program(const std::shared_ptr<SynthesisBudget>& budget, int gain) {
  return shared_backing_consume_layout(Program{gain}, reserve(budget, kRecord));
}

// What an audio-side owner of a program looks like: the program it plays and
// the slot through which a replaced one goes back.
struct Voice {
  SharedBacking<Program> program;
  RetireSlot<SharedBacking<Program>> retired;
};

constexpr std::string_view kFault = "planned executable node";

TEST(AudioBoundaryTest, InternalErrorInARenderLeavesSilenceOneReportAndTheBudgetIntact) {
  auto budget = new_synthesis_budget({4096, 16});
  Voice voice{program(budget, 1), {}};
  SharedBacking<Program> incoming = program(budget, 2);
  ASSERT_EQ(budget->retained(), (StorageSize{2 * kRecord.bytes, 2}));
  // Filled with 0.5 so that the zeros expected later must have been written and cannot be left
  // over from the start.
  std::vector<float> block(64, 0.5f);
  AudioFaultSlot faults;

  bool rendered = true;
  {
    RealTimeScope real_time;
    rendered = render_at_audio_boundary(std::span<float>(block), faults, [&] {
      // The callback writes real samples before it fails, so the test also shows that output
      // already rendered is discarded.
      for (float& sample : block) sample = 0.25f * static_cast<float>(voice.program->gain);
      // The replaced program goes back, so the unwinding below drops nothing.
      voice.retired.try_replace(voice.program, incoming);
      base::internal_error(kFault);
    });
  }

  EXPECT_FALSE(rendered);
  for (float sample : block) ASSERT_EQ(sample, 0.0f);
  // Taking the fault hands over the text and empties the slot, hence the second take finds
  // nothing.
  EXPECT_EQ(faults.take(), std::optional<std::string>(std::string(kFault)));
  EXPECT_EQ(faults.take(), std::nullopt);
  // Nothing was released on the audio thread: both records are still held.
  EXPECT_EQ(budget->retained(), (StorageSize{2 * kRecord.bytes, 2}));
  // The swap was finished before the error, so the voice keeps the new program although the block
  // was silenced.
  EXPECT_EQ(voice.program->gain, 2);

  // The control side empties the slot and the budget gets exactly the
  // replaced record back; releasing the rest brings it to zero.
  EXPECT_TRUE(voice.retired.drain());
  // drain reports whether it found something to release, so a second call on the emptied slot
  // returns false.
  EXPECT_FALSE(voice.retired.drain());
  EXPECT_EQ(budget->retained(), kRecord);
  shared_backing_release(std::move(voice.program));
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(AudioBoundaryTest, ACleanRenderKeepsItsOutputAndReportsNothing) {
  std::vector<std::int16_t> block(16, 0);
  AudioFaultSlot faults;
  bool rendered = false;
  bool marked = false;
  {
    RealTimeScope real_time;
    rendered = render_at_audio_boundary(std::span<std::int16_t>(block), faults, [&] {
      // The audio thread mark is read inside the callback, because it must be gone again once the
      // render returns.
      marked = on_audio_thread();
      for (std::int16_t& sample : block) sample = 1234;
    });
  }
  EXPECT_TRUE(rendered);
  EXPECT_TRUE(marked);
  EXPECT_FALSE(on_audio_thread());
  for (std::int16_t sample : block) ASSERT_EQ(sample, 1234);
  EXPECT_EQ(faults.take(), std::nullopt);
}

TEST(AudioBoundaryTest, AWaitingFaultKeepsTheFirstAndDropsLaterOnesUntilTaken) {
  AudioFaultSlot faults;
  std::vector<float> block(8, 1.0f);
  // Renders a block that always fails with the given text, so each call offers one fault to the
  // shared slot.
  const auto fail_with = [&](std::string_view text) {
    RealTimeScope real_time;
    return render_at_audio_boundary(std::span<float>(block), faults,
                                    [&] { base::internal_error(text); });
  };
  EXPECT_FALSE(fail_with("first fault"));
  EXPECT_FALSE(fail_with("second fault"));
  // Posting directly follows the same rule as a failed render: the slot is occupied by the first
  // fault, so the text is dropped and false is returned.
  EXPECT_FALSE(faults.post("third fault"));
  EXPECT_EQ(faults.take(), std::optional<std::string>("first fault"));
  EXPECT_EQ(faults.take(), std::nullopt);
  // Taking the first fault has made room, so a new one is stored again.
  EXPECT_FALSE(fail_with("fourth fault"));
  EXPECT_EQ(faults.take(), std::optional<std::string>("fourth fault"));

  // A text longer than an internal error holds arrives cut, never overrun.
  const std::string long_text(base::InternalError::kTextCapacity + 40, 'x');
  EXPECT_TRUE(faults.post(long_text));
  // Of the kTextCapacity + 40 characters the first kTextCapacity - 1 arrive, and the post still
  // counts as a success.
  EXPECT_EQ(faults.take(), long_text.substr(0, base::InternalError::kTextCapacity - 1));
}

TEST(AudioBoundaryDeathTest, AnyOtherExceptionEndsTheProgramWithItsText) {
  // The threadsafe style runs the test binary again for the child process instead of continuing
  // from a plain fork, which matters if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AudioFaultSlot faults;
  std::vector<float> block(4, 1.0f);
  // Exceptions other than internal errors are not turned into silence. The pattern is matched
  // against what the dying process writes to stderr.
  EXPECT_DEATH(render_at_audio_boundary(std::span<float>(block), faults,
                                        [] { throw std::runtime_error("not an internal error"); }),
               "not an internal error");
}

TEST(RetireSlotTest, AFullSlotRefusesTheSwapAndChangesNothingUntilDrained) {
  auto budget = new_synthesis_budget({4096, 16});
  Voice voice{program(budget, 1), {}};
  SharedBacking<Program> second = program(budget, 2);
  SharedBacking<Program> third = program(budget, 3);
  {
    AudioThreadScope audio;
    RealTimeScope real_time;
    EXPECT_TRUE(voice.retired.vacant());
    // Afterwards the voice plays program 2, the slot holds program 1 and second is empty.
    EXPECT_TRUE(voice.retired.try_replace(voice.program, second));
    EXPECT_FALSE(voice.retired.vacant());
    // A swap needs a free slot for the outgoing program. With program 1 still waiting it is
    // refused, and both the voice and third keep what they had.
    EXPECT_FALSE(voice.retired.try_replace(voice.program, third));
    EXPECT_FALSE(voice.retired.try_retire(third));
  }
  EXPECT_EQ(voice.program->gain, 2);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->gain, 3);
  EXPECT_FALSE(second);
  // Three programs are still charged: one playing, one in the slot and one in third.
  EXPECT_EQ(budget->retained(), (StorageSize{3 * kRecord.bytes, 3}));

  // Unlike drain, take hands the object to the caller, so the record stays charged until it is
  // released explicitly.
  SharedBacking<Program> first = voice.retired.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->gain, 1);
  EXPECT_TRUE(voice.retired.vacant());
  shared_backing_release(std::move(first));
  EXPECT_EQ(budget->retained(), (StorageSize{2 * kRecord.bytes, 2}));
  {
    AudioThreadScope audio;
    RealTimeScope real_time;
    EXPECT_TRUE(voice.retired.try_replace(voice.program, third));
  }
  EXPECT_EQ(voice.program->gain, 3);
  EXPECT_TRUE(voice.retired.drain());
  shared_backing_release(std::move(voice.program));
  EXPECT_EQ(budget->retained(), StorageSize{});
}

// The slot also works for a bare reservation. Retiring moves it out of held but leaves the budget
// at 40 bytes and 2 records until the control side releases it.
TEST(RetireSlotTest, RetiresAReservationForTheControlSideToRelease) {
  auto budget = new_synthesis_budget({100, 10});
  SynthesisReservation held = reserve(budget, {40, 2});
  RetireSlot<SynthesisReservation> retired;
  {
    AudioThreadScope audio;
    RealTimeScope real_time;
    EXPECT_TRUE(retired.try_retire(held));
  }
  EXPECT_FALSE(held.is_budgeted());
  EXPECT_EQ(budget->retained(), (StorageSize{40, 2}));
  // An empty slot hands back an empty, unbudgeted reservation.
  SynthesisReservation taken = retired.take();
  EXPECT_EQ(taken.size(), (StorageSize{40, 2}));
  EXPECT_FALSE(retired.take().is_budgeted());
  release_synthesis_reservation(std::move(taken));
  EXPECT_EQ(budget->retained(), StorageSize{});
}

}  // namespace
}  // namespace veltrane::storage
