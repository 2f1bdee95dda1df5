// The acceptance harness's key taps, fixture rows of recorded commands and
// the fold of interleaved audio to one channel.
#include "app/acceptance/acceptance_fragments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "core/json/writer.hpp"

namespace veltrane::acceptance {
namespace {

namespace c = synth::engine_command;

// Each entry of the state list becomes one key event, in list order and without the repeat flag;
// an empty list gives no events.
TEST(KeyTaps, OneEventPerStateInOrderWithTheKeyAsItsPhysicalKey) {
  const input::Modifiers select_all{false, true, false, false, true};
  const auto events = key_tap_events(input::keys::kA, select_all, kPressAndRelease);
  ASSERT_EQ(events.size(), 2u);
  const bool states[] = {true, false};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto* key = std::get_if<input::KeyEvent>(&events[i]);
    ASSERT_NE(key, nullptr) << i;
    EXPECT_EQ(key->key, input::keys::kA) << i;
    EXPECT_EQ(key->physical_key, input::keys::kA) << i;
    EXPECT_EQ(key->pressed, states[i]) << i;
    EXPECT_FALSE(key->repeat) << i;
    EXPECT_EQ(key->modifiers, select_all) << i;
  }
  EXPECT_TRUE(key_tap_events(input::keys::kEnter, {}, {}).empty());
  // The states needn't alternate or begin with a press: false, true, true stays three events, with
  // nothing merged.
  const bool three[] = {false, true, true};
  const auto repeated = key_tap_events(input::keys::kEnter, {}, three);
  ASSERT_EQ(repeated.size(), 3u);
  EXPECT_FALSE(std::get<input::KeyEvent>(repeated[0]).pressed);
  EXPECT_TRUE(std::get<input::KeyEvent>(repeated[2]).pressed);
}

// Rows are added behind what the vector already holds, and an empty recording leaves it as it was.
TEST(CommandRows, EachRecordedCommandIsAFrameOrderCommandObjectAppendedInOrder) {
  std::vector<json::Value> rows;
  command_record_rows({}, rows);
  EXPECT_TRUE(rows.empty());

  rows.push_back(json::Value::string("kept"));
  // The first number comes out as `frame`, the second as `order`. 18446744073709551615 is the
  // largest unsigned 64-bit value, so a detour through a signed or floating type would change it.
  const std::vector<synth::RecordedCommand> recorded{
      {c::Nop{}, 0, 3},
      {c::MasterGain{0.5f}, 18446744073709551615u, 4},
  };
  command_record_rows(recorded, rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].as_string(), "kept");
  ASSERT_EQ(rows[1].type(), json::Value::Type::Object);
  ASSERT_EQ(rows[1].members().size(), 3u);
  EXPECT_EQ(rows[1].members()[0].key.as_string(), "frame");
  EXPECT_EQ(rows[1].members()[1].key.as_string(), "order");
  EXPECT_EQ(rows[1].members()[2].key.as_string(), "command");
  EXPECT_EQ(rows[1].find("frame")->type(), json::Value::Type::Unsigned);
  EXPECT_EQ(rows[1].find("frame")->as_unsigned(), 0u);
  EXPECT_EQ(rows[1].find("order")->as_unsigned(), 3u);
  // A command without fields is written as its bare name, one with fields as the name and its
  // braces; both are JSON strings, not objects.
  json::WriterOptions compact;
  compact.compact = true;
  EXPECT_EQ(json::write_value(rows[1], compact), R"({"frame":0,"order":3,"command":"Nop"})");
  EXPECT_EQ(json::write_value(rows[2], compact),
            R"({"frame":18446744073709551615,"order":4,"command":"MasterGain { gain: 0.5 }"})");
}

// Only whole frames count, and fewer than two channels give an empty result. Five samples at three
// channels make one frame, folded to (1 + 3) / 2 = 2.
TEST(MonoFold, CompleteFramesAverageTheirFirstTwoChannels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Adding two of these as floats overflows to infinity before the halving; a sum in a wider type
  // would give a finite mean and fail the case.
  const float big = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    std::vector<float> samples;
    std::size_t channels;
    std::vector<float> mono;
  } cases[] = {
      {"two channels", {1, 3, 5, 7}, 2, {2, 6}},
      {"a trailing sample is dropped", {1, 3, 5, 7, 9}, 2, {2, 6}},
      {"further channels are ignored", {1, 3, 100, 5, 7, 100}, 3, {2, 6}},
      {"a partial frame of three", {1, 3, 100, 5, 7}, 3, {2}},
      {"no samples", {}, 2, {}},
      {"one channel", {1, 3, 5}, 1, {}},
      {"no channels", {1, 3, 5}, 0, {}},
      {"binary32 arithmetic overflows", {big, big, -0.0f, -0.0f}, 2, {inf, -0.0f}},
      {"infinities", {inf, 1, -inf, -inf}, 2, {inf, -inf}},
  };
  for (const auto& k : cases) {
    const auto mono = fold_to_mono(k.samples, k.channels);
    ASSERT_EQ(mono.size(), k.mono.size()) << k.name;
    for (std::size_t i = 0; i < mono.size(); ++i) {
      EXPECT_EQ(mono[i], k.mono[i]) << k.name << " " << i;
      // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
      EXPECT_EQ(std::signbit(mono[i]), std::signbit(k.mono[i])) << k.name << " " << i;
    }
  }
  // NaN is unequal even to itself, so this case can't sit in the table. It must stay in its own
  // frame: the next one is still (1 + 1) / 2 = 1.
  const float with_nan[] = {nan, 1, 1, 1};
  const auto folded = fold_to_mono(with_nan, 2);
  ASSERT_EQ(folded.size(), 2u);
  EXPECT_TRUE(std::isnan(folded[0]));
  EXPECT_EQ(folded[1], 1.0f);
}

}  // namespace
}  // namespace veltrane::acceptance
