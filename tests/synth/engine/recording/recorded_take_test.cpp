/*
 * Hands validate_recorded_take small takes, most of them built to break one rule, and compares the
 * error that comes back. The metadata and the command list are judged together: counts, frames and
 * sequence numbers must agree, and the status decides whether gaps are allowed. Some rows break
 * several rules at once to fix which error wins.
 */
#include "core/synth/engine/recording/recorded_take.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane::synth {
namespace {

struct Cmd {
  std::uint64_t frame;
  std::uint64_t sequence;
};

// A sealed take over frames 100 to 200. The first count is the length of the command list, the
// second how many sequence numbers were handed out; they differ when commands were lost.
TakeMetadata header(std::uint64_t count, std::uint64_t sequences, std::uint32_t status = 0) {
  return {100, 200, sequences, count, 48000, status, true};
}

struct ValidationCase {
  const char* name;
  TakeMetadata metadata;
  std::vector<Cmd> commands;
  std::optional<RecordingError> error;
};

TEST(ValidateRecordedTake, ChecksInOrder) {
  using E = RecordingError;
  // Works on its own copy of the metadata, so a row can change one field and leave the rest valid.
  auto with = [](TakeMetadata m, auto change) {
    change(m);
    return m;
  };
  // With status 0 the sequence numbers must have no holes: 0 then 2 is refused. With status 1 the
  // numbers 0, 2, 5 out of 6 pass, but each must still rise and stay below 6. The end frame 200 is
  // allowed, 201 is not. Status 127 passes and 128 fails, so only the low seven bits may be set.
  const ValidationCase cases[] = {
      {"empty", header(0, 0), {}, std::nullopt},
      {"two on one frame", header(2, 2), {{150, 0}, {150, 1}}, std::nullopt},
      {"frame goes back", header(2, 2), {{150, 0}, {149, 1}}, E::InvalidTake},
      {"gap with status 0", header(2, 3), {{150, 0}, {151, 2}}, E::InvalidTake},
      {"gaps with status 1", header(3, 6, 1), {{110, 0}, {120, 2}, {130, 5}}, std::nullopt},
      {"sequence not increasing", header(2, 6, 1), {{110, 2}, {120, 2}}, E::InvalidTake},
      {"sequence at count", header(1, 6, 1), {{110, 6}}, E::InvalidTake},
      {"frame before start", header(1, 1), {{99, 0}}, E::InvalidTake},
      {"frame at end", header(1, 1), {{200, 0}}, std::nullopt},
      {"frame after end", header(1, 1), {{201, 0}}, E::InvalidTake},
      {"rate 7999",
       with(header(0, 0), [](auto& m) { m.sample_rate = 7999; }),
       {},
       E::InvalidSampleRate},
      {"rate 384001 before bad commands",
       with(header(1, 0), [](auto& m) { m.sample_rate = 384001; }),
       {{0, 9}},
       E::InvalidSampleRate},
      {"rate 8000", with(header(0, 0), [](auto& m) { m.sample_rate = 8000; }), {}, std::nullopt},
      {"not sealed", with(header(0, 0), [](auto& m) { m.sealed = false; }), {}, E::InvalidTake},
      {"start after end",
       with(header(0, 0), [](auto& m) { m.start_frame = 201; }),
       {},
       E::InvalidTake},
      {"status 128", header(0, 0, 128), {}, E::InvalidTake},
      {"status 127", header(0, 0, 127), {}, std::nullopt},
      {"count differs from list", header(1, 1), {}, E::InvalidTake},
      {"more commands than sequences", header(2, 1, 1), {{110, 0}, {111, 1}}, E::InvalidTake},
      {"seen but lost with status 0", header(1, 2), {{110, 0}}, E::InvalidTake},
  };
  for (const ValidationCase& c : cases) {
    std::vector<RecordedCommand> list;
    for (const Cmd& cmd : c.commands)
      list.push_back({engine_command::Nop{}, cmd.frame, cmd.sequence});
    auto result = validate_recorded_take(c.metadata, std::move(list));
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << " " << static_cast<int>(result.error());
      EXPECT_EQ(result->commands().size(), c.commands.size()) << c.name;
    }
  }
}

TEST(ValidateRecordedTake, TooManyCommandsComesBeforeTheSampleRate) {
  TakeMetadata m = header(1000001, 1000001);
  m.sample_rate = 0;
  // The list is as long as the metadata says, so a count mismatch cannot be what refuses it.
  std::vector<RecordedCommand> list(1000001);
  EXPECT_EQ(validate_recorded_take(m, std::move(list)).error(), RecordingError::TooLarge);
}

}  // namespace
}  // namespace veltrane::synth
