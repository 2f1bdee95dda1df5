// The controller as a host reads it: parameter information of the three
// families, value texts both ways, plain conversions, the mirrored values,
// MIDI mapping, units and note expressions.
#include "app/plugin/controller/host_parameters.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "app/workbench/text/number_text.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"
#include "tests/plugin/controller/controller_fixture.hpp"

namespace veltrane::plugin {
namespace {

using controller_testing::ControllerHarness;
using controller_testing::utf16_of;
using controller_testing::utf8_of;

// NaN is only fed in as an input. It is unequal to itself, so it could not serve as an expected
// value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Pedals have one id per channel, so channel 16 is 0x11000 + 15 = 0x1100F, and 0x11010 is the
// first id past them.
constexpr vst3::ParamID kSustain1 = 0x11000;
// Channel controls take five ids per channel: 0x10000 + 5 * channel + control, counting both from
// 0. Channel 2's pressure is 0x10000 + 5 + 1 = 0x10006, and the last id is 0x10000 + 79 = 0x1004F.
constexpr vst3::ParamID kPitchBend1 = 0x10000;
constexpr vst3::ParamID kBendRange1 = 0x10004;
// A slot's id equals its number, so 1023 is the last one. 1024 is a valid parameter index but not
// an id.
constexpr vst3::ParamID kLastSlot = 1023;

// Reads the controller through its host-facing methods. No component handler is attached, since
// none of these calls needs one.
class HostParameters : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness_.made()); }

  EditController& controller() { return harness_.controller(); }

  // Folds all failures into nullopt, so a row can state "refused" but not which result code came
  // back. The codes are checked separately where they matter.
  std::optional<std::string> text_of(vst3::ParamID id, double value) {
    vst3::String128 text{};
    if (controller().getParamStringByValue(id, value, text) != vst3::kResultOk) {
      return std::nullopt;
    }
    return utf8_of(text);
  }
  // The interface takes a pointer to mutable characters, so the text is copied into a local string
  // first. The value starts at -1.0, outside the normalized range, so a success that wrote nothing
  // would show.
  std::optional<double> value_of(vst3::ParamID id, std::string_view text) {
    std::u16string wide = utf16_of(text);
    double value = -1.0;
    if (controller().getParamValueByString(id, wide.data(), &value) != vst3::kResultOk) {
      return std::nullopt;
    }
    return value;
  }
  std::uint16_t macro_slot() {
    auto slot = harness_.slot_where(
        [](const auto& c) { return synth_host::live_control_target_kind(c) == 1; });
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // and the test goes on with slot 0.
    EXPECT_TRUE(slot.has_value());
    return slot.value_or(0);
  }

  ControllerHarness harness_;
};

TEST_F(HostParameters, InformationOfEachFamily) {
  // 1120 is 1024 slots, 16 * 5 channel controls and 16 pedals, listed in that order.
  ASSERT_EQ(controller().getParameterCount(), 1120);
  // The initial sound binds fewer than 1024 targets, so the last slot is free.
  ASSERT_FALSE(harness_.core().model.bindings.slots[kLastSlot].has_value());
  struct Row {
    vst3::int32 index;
    vst3::ParamID id;
    const char* title;
    const char* short_title;
    const char* units;
    vst3::int32 steps;
    double default_value;
    vst3::UnitID unit;
  };
  // Index and id part ways after the slots: index 1104 is 1024 + 80, the first pedal, with id
  // 0x11000. The bend range default is 2 semitones out of 120, and pitch bend rests at its centre,
  // 0.5.
  const Row rows[] = {
      {1104, 0x11000, "Channel 1 \u00b7 Sustain", "Sustain", "switch", 1, 0.0, 4},
      {1119, 0x1100F, "Channel 16 \u00b7 Sustain", "Sustain", "switch", 1, 0.0, 4},
      {1024, 0x10000, "Channel 1 \u00b7 Pitch bend", "Pitch bend", "ratio", 0, 0.5, 4},
      {1028, 0x10004, "Channel 1 \u00b7 Bend range", "Bend range", "semitones", 0, 2.0 / 120.0, 4},
      {1030, 0x10006, "Channel 2 \u00b7 Channel pressure", "Channel pressure", "ratio", 0, 0.0, 4},
      {1103, 0x1004F, "Channel 16 \u00b7 Bend range", "Bend range", "semitones", 0, 2.0 / 120.0, 4},
      {1023, 1023, "Control 1024 (unbound)", "Control 1024", "normalized", 0, 0.0, 0},
  };
  // The info is zeroed for each row, so a field the controller leaves out cannot carry over from
  // the row before.
  for (const Row& row : rows) {
    vst3::ParameterInfo info{};
    ASSERT_EQ(controller().getParameterInfo(row.index, &info), vst3::kResultOk) << row.index;
    EXPECT_EQ(info.id, row.id) << row.index;
    EXPECT_EQ(utf8_of(info.title), row.title) << row.index;
    EXPECT_EQ(utf8_of(info.shortTitle), row.short_title) << row.index;
    EXPECT_EQ(utf8_of(info.units), row.units) << row.index;
    EXPECT_EQ(info.stepCount, row.steps) << row.index;
    EXPECT_EQ(info.defaultNormalizedValue, row.default_value) << row.index;
    EXPECT_EQ(info.unitId, row.unit) << row.index;
    EXPECT_EQ(info.flags, vst3::ParameterInfo::kCanAutomate) << row.index;
  }

  const std::uint16_t slot = macro_slot();
  const auto& control = harness_.control_at(slot);
  vst3::ParameterInfo info{};
  ASSERT_EQ(controller().getParameterInfo(slot, &info), vst3::kResultOk);
  // Titles count from 1 and pad to four digits, so slot 0 reads "0001" before the label, while the
  // id stays 0.
  EXPECT_EQ(utf8_of(info.title), fmt::format("{:04} \u00b7 {}", slot + 1, control.label));
  EXPECT_EQ(utf8_of(info.shortTitle), fmt::format("Control {:04}", slot + 1));
  EXPECT_EQ(info.unitId, 2);
  EXPECT_EQ(utf8_of(info.units), "normalized");

  vst3::ParameterInfo untouched{};
  // 77 is a marker. A refused call must leave the caller's structure as it was, and the two
  // indexes tried lie just outside 0..1119.
  untouched.id = 77;
  for (vst3::int32 index : {-1, 1120}) {
    EXPECT_EQ(controller().getParameterInfo(index, &untouched), vst3::kInvalidArgument);
  }
  EXPECT_EQ(untouched.id, 77u);
  EXPECT_EQ(controller().getParameterInfo(0, nullptr), vst3::kInvalidArgument);
}

TEST_F(HostParameters, ValueTexts) {
  const vst3::ParamID macro = macro_slot();
  struct Row {
    const char* name;
    vst3::ParamID id;
    double value;
    std::optional<std::string> text;
  };
  // Pedals switch at 0.5. Pitch bend shows 2 * value - 1, so 0.25 reads -0.5; bend range shows 120
  // * value, so 0.1 reads 12. Pedals and channel controls refuse values outside 0..1, while an
  // unbound slot clamps finite ones and refuses infinity.
  const Row rows[] = {
      {"sustain half", kSustain1, 0.5, "On"},
      {"sustain below half", kSustain1 + 15, 0.49, "Off"},
      {"sustain out of range", kSustain1, 1.5, std::nullopt},
      {"sustain NaN", kSustain1, kNaN, std::nullopt},
      {"pitch bend quarter", kPitchBend1, 0.25, "-0.500000000"},
      {"bend range", kBendRange1, 0.1, "12.000000000"},
      {"modulation wheel", 0x10002, 1.0, "1.000000000"},
      {"channel control out of range", kPitchBend1, -0.25, std::nullopt},
      {"past the channel controls", 0x10050, 0.5, std::nullopt},
      {"past the pedals", 0x11010, 0.5, std::nullopt},
      {"the slot count as id", 1024, 0.5, std::nullopt},
      {"unbound slot", kLastSlot, 0.25, "0.250000"},
      {"unbound slot clamps", kLastSlot, 1.5, "1.000000"},
      {"unbound slot infinite", kLastSlot, std::numeric_limits<double>::infinity(), std::nullopt},
      {"macro", macro, 0.25, "0.250000000"},
  };
  for (const Row& row : rows) EXPECT_EQ(text_of(row.id, row.value), row.text) << row.name;
  EXPECT_EQ(controller().getParamStringByValue(kSustain1, 0.5, nullptr), vst3::kInvalidArgument);
}

TEST_F(HostParameters, TextsOfModuleParametersAndLabelledGlobals) {
  // Picks a parameter that has a unit, since the way back has to skip the unit text.
  const auto parameter = harness_.slot_where([](const auto& c) {
    return c.parameter != nullptr && !synth_host::live_control_unit_name(c).empty();
  });
  ASSERT_TRUE(parameter.has_value());
  const auto& control = harness_.control_at(*parameter);
  const double plain = synth_host::live_control_plain_value(control, 0.5);
  const std::string text = text_of(*parameter, 0.5).value_or("");
  const std::string unit = fmt::format(" {}", synth_host::live_control_unit_name(control));
  ASSERT_TRUE(text.ends_with(unit)) << text;
  // Back from the text the host showed, with its unit ignored: the same value.
  const auto back = value_of(*parameter, text);
  ASSERT_TRUE(back.has_value()) << text;
  // Compares plain values and not positions. The text holds fewer digits than the position, so a
  // slightly different position may come back that still gives the same plain value.
  EXPECT_EQ(synth_host::live_control_plain_value(control, *back), plain) << text;

  const auto labelled = harness_.slot_where(
      [](const auto& c) { return c.global != nullptr && c.global->options.size() >= 2; });
  ASSERT_TRUE(labelled.has_value()) << "the initial sound exposes a choice control";
  const auto& global = harness_.control_at(*labelled);
  // Takes each choice both ways: its value must show the label, and the label must give back the
  // same position even in capitals and with spaces around it.
  for (const auto& option : global.global->options) {
    const double normalized = synth_host::live_control_normalized_value(global, option.value);
    EXPECT_EQ(text_of(*labelled, normalized), std::string(option.label));
    std::string shouted(option.label);
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(value_of(*labelled, "  " + shouted + " "), normalized) << option.label;
  }
  EXPECT_EQ(value_of(*labelled, "no such choice"), std::nullopt);
  // 0.5 is a readable number, but choices have whole values, so it is refused and not rounded to a
  // neighbour.
  EXPECT_EQ(value_of(*labelled, "0.5"), std::nullopt) << "a choice is whole";
}

// The host's text of each module parameter the initial sound exposes, at
// the value the sound holds, is what the editor's inspector shows for it,
// with the unit: the position's exact plain value has digits nobody set.
TEST_F(HostParameters, ModuleParameterTextsAtTheEditorsPrecision) {
  const synth_host::State state = harness_.state();
  // A label the sound does not expose gives nullopt, so its row fails by comparison and no missing
  // slot is read.
  const auto text_at = [&](std::string_view label) -> std::optional<std::string> {
    const auto slot = harness_.slot_where([&](const auto& c) { return c.label == label; });
    if (!slot) return std::nullopt;
    return text_of(*slot, std::bit_cast<double>(state.normalized_bits[*slot]));
  };
  struct Row {
    const char* label;
    const char* text;
  };
  // These are the shortest decimals that identify the binary32 value. The binary32 nearest to 0.3
  // is about 0.300000012, and those extra digits must not reach the host.
  const Row rows[] = {
      {"1 · fine", "-7 cent"},  {"2 · fine", "7 cent"},     {"4 · cutoff", "1200 Hz"},
      {"4 · resonance", "0.2"}, {"5 · decay", "350 ms"},    {"5 · release", "250 ms"},
      {"5 · sustain", "0.3"},   {"1 · pulse_width", "0.5"}, {"5 · attack", "5 ms"},
  };
  for (const Row& row : rows) EXPECT_EQ(text_at(row.label), row.text) << row.label;

  // Every exposed module parameter: the inspector's text of its value, and
  // the host reads the text back to a value that plays the same.
  for (std::size_t slot = 0; slot < state.normalized_bits.size(); ++slot) {
    const auto& control = harness_.core().model.bindings.slots[slot];
    // Skips free slots, controls that are not module parameters, and parameters marked binary64.
    // The expected text below is made from a binary32 value and would not fit those.
    if (!control || control->parameter == nullptr || control->parameter_binary64) continue;
    const auto id = static_cast<vst3::ParamID>(slot);
    const double normalized = std::bit_cast<double>(state.normalized_bits[slot]);
    const std::string unit(synth_host::live_control_unit_name(*control));
    const std::string shown =
        workbench::format_shortest_f32(static_cast<float>(control->current_value));
    // The unit follows after one space, and a parameter without a unit gets no trailing space.
    EXPECT_EQ(text_of(id, normalized), unit.empty() ? shown : shown + " " + unit) << control->label;
    const auto back = value_of(id, text_of(id, normalized).value_or(""));
    ASSERT_TRUE(back.has_value()) << control->label;
    EXPECT_EQ(synth_host::live_control_plain_value(*control, *back),
              synth_host::live_control_plain_value(*control, normalized))
        << control->label;
  }
}

TEST_F(HostParameters, ValuesFromText) {
  const vst3::ParamID macro = macro_slot();
  struct Row {
    const char* name;
    vst3::ParamID id;
    const char* text;
    std::optional<double> value;
  };
  // Reverses the display formulas: "12" gives 12 / 120 = 0.1 and "-0.5" gives (-0.5 + 1) / 2 =
  // 0.25. Words ignore case and outer spaces. "2" is refused for pitch bend, whose range ends at
  // 1, but clamps to 1.0 on an unbound slot; 1e300 does not fit binary32 and is refused there
  // before any clamping.
  const Row rows[] = {
      {"sustain ON in spaces", kSustain1, "  ON ", 1.0},
      {"sustain off", kSustain1, "off", 0.0},
      {"sustain digit", kSustain1, "1", 1.0},
      {"sustain other word", kSustain1, "yes", std::nullopt},
      {"bend range 12", kBendRange1, "12", 0.1},
      {"pitch bend -0.5", kPitchBend1, " -0.5 ", 0.25},
      {"pitch bend too far", kPitchBend1, "2", std::nullopt},
      {"channel control words", kPitchBend1, "half", std::nullopt},
      {"unbound with unit", kLastSlot, "0.5 normalized", 0.5},
      {"unbound clamps", kLastSlot, "2", 1.0},
      {"unbound beyond binary32", kLastSlot, "1e300", std::nullopt},
      {"unbound NaN", kLastSlot, "nan", std::nullopt},
      {"macro", macro, "0.75", 0.75},
      // A host gets a normalized value, whatever number was typed.
      {"macro above its range", macro, "7", 1.0},
      {"macro below its range", macro, "-0.5 normalized", 0.0},
      {"past the pedals", 0x11010, "1", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(value_of(row.id, row.text), row.value) << row.name;
  std::u16string one = utf16_of("1");
  EXPECT_EQ(controller().getParamValueByString(kSustain1, one.data(), nullptr),
            vst3::kInvalidArgument);
  // With both pointers null the call must return an error without reading the text.
  EXPECT_EQ(controller().getParamValueByString(kSustain1, nullptr, nullptr),
            vst3::kInvalidArgument);
}

TEST_F(HostParameters, PlainConversions) {
  struct Row {
    vst3::ParamID id;
    double normalized;
    double plain;
  };
  // A pedal's plain value is 0 or 1, so 0.7 becomes 1.0. The id 0x50000 belongs to no family, and
  // its value passes through unchanged.
  const Row rows[] = {
      {kSustain1, 0.7, 1.0},    {kSustain1, 0.2, 0.0}, {kPitchBend1, 0.25, -0.5},
      {kBendRange1, 0.1, 12.0}, {0x10003, 0.4, 0.4},   {kLastSlot, 0.3, 0.3},
      {0x50000, 0.625, 0.625},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(controller().normalizedParamToPlain(row.id, row.normalized), row.plain) << row.id;
  }
  // The same formulas backwards: (-0.5 + 1) / 2 = 0.25 for pitch bend and 12 / 120 = 0.1 for bend
  // range. A plain pedal value of 0.6 also snaps to 1.0.
  EXPECT_EQ(controller().plainParamToNormalized(kPitchBend1, -0.5), 0.25);
  EXPECT_EQ(controller().plainParamToNormalized(kBendRange1, 12.0), 0.1);
  EXPECT_EQ(controller().plainParamToNormalized(kSustain1, 0.6), 1.0);
  // An unknown id has no range to hold the value to, so 7.0 comes back as it is, unlike the
  // unbound slot below.
  EXPECT_EQ(controller().plainParamToNormalized(0x50000, 7.0), 7.0);
  // An unbound slot's value stays within 0..1 whatever plain value a host
  // kept for it.
  EXPECT_EQ(controller().plainParamToNormalized(kLastSlot, 0.3), 0.3);
  EXPECT_EQ(controller().plainParamToNormalized(kLastSlot, 350.0), 1.0);
  EXPECT_EQ(controller().plainParamToNormalized(kLastSlot, -7.0), 0.0);
  // NaN fails both comparisons of a simple clamp and would come out as NaN, so it needs a result
  // of its own: 0.0.
  EXPECT_EQ(controller().plainParamToNormalized(kLastSlot, kNaN), 0.0);
}

// A host hands a slot's value back at binary32 precision (Ardour's replay
// of its stored values, its refresh after restartComponent): the slot keeps
// its exact value, and nothing counts as changed.
TEST_F(HostParameters, TheSlotsOwnValueAtBinary32LeavesItExact) {
  const vst3::ParamID macro = macro_slot();
  ASSERT_EQ(controller().setParamNormalized(macro, 0.1), vst3::kResultOk);
  // Read after the first write, which may advance the counter itself. From here on the repeat must
  // not move it.
  const std::uint64_t generation = harness_.core().generation.load();
  // Guards the choice of number. 0.1 changes when it goes through binary32, whereas 0.5 would
  // survive and the test would prove nothing.
  ASSERT_NE(static_cast<double>(static_cast<float>(0.1)), 0.1);
  EXPECT_EQ(controller().setParamNormalized(macro, static_cast<float>(0.1)), vst3::kResultOk);
  EXPECT_EQ(controller().getParamNormalized(macro), 0.1);
  EXPECT_EQ(harness_.core().generation.load(), generation);
  // Any other value is taken as it comes.
  EXPECT_EQ(controller().setParamNormalized(macro, 0.1000001), vst3::kResultOk);
  // 0.1000001 is about 13 binary32 steps away from 0.1, so it is a new value and not the old one
  // rounded.
  EXPECT_EQ(controller().getParamNormalized(macro), 0.1000001);
}

TEST_F(HostParameters, MirroredValues) {
  const vst3::ParamID macro = macro_slot();
  const std::uint64_t generation = harness_.core().generation.load();
  struct Row {
    const char* name;
    vst3::ParamID id;
    double value;
    vst3::tresult result;
  };
  // The id 0x1000A is 0x10000 + 2 * 5, the pitch bend of channel 3. The refusals cover a bad value
  // on a valid id as well as ids outside the three families.
  const Row rows[] = {
      {"above one", 5, 1.5, vst3::kInvalidArgument},
      {"NaN", 5, kNaN, vst3::kInvalidArgument},
      {"slot count is no id", 1024, 0.5, vst3::kInvalidArgument},
      {"past the pedals", 0x11010, 0.5, vst3::kInvalidArgument},
      {"pedal", kSustain1 + 3, 1.0, vst3::kResultOk},
      {"pitch bend of channel 3", kPitchBend1 + 10, 0.75, vst3::kResultOk},
      {"macro slot", macro, 0.3, vst3::kResultOk},
      {"free slot", kLastSlot, 0.125, vst3::kResultOk},
  };
  int accepted = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(controller().setParamNormalized(row.id, row.value), row.result) << row.name;
    if (row.result != vst3::kResultOk) continue;
    ++accepted;
    EXPECT_EQ(controller().getParamNormalized(row.id), row.value) << row.name;
  }
  // The four accepted writes advance the generation by one each, and the refused ones leave it
  // alone. A write that repeated the current value would break this count, so the rows must use
  // new values.
  EXPECT_EQ(harness_.core().generation.load(), generation + accepted);
  EXPECT_TRUE(harness_.core().model.host_written[macro]);
  EXPECT_FALSE(harness_.core().model.host_written[kLastSlot]) << "only bound slots are marked";
  // Bend range was not written above, so it still shows its default, which is stored as the bits
  // of a double.
  EXPECT_EQ(controller().getParamNormalized(kBendRange1),
            std::bit_cast<double>(synth_host::kBendRangeDefaultBits));
  EXPECT_EQ(controller().getParamNormalized(0x50000), 0.0);

  // A slot reserved by a retired binding shows its last value and refuses writes.
  {
    // Changes the model directly, under its lock. The block ends before the controller is called
    // again, so a call that takes the lock itself does not wait on this thread.
    auto lock = harness_.core().model_lock.lock();
    synth_host::RetiredBinding retired;
    retired.slot = 1022;
    retired.last_active_normalized_bits = std::bit_cast<std::uint64_t>(0.625);
    harness_.core().model.state.retired_bindings.push_back(retired);
  }
  EXPECT_EQ(controller().getParamNormalized(1022), 0.625);
  // kResultFalse and not kInvalidArgument: the id and the value are both valid, but the slot does
  // not accept writes.
  EXPECT_EQ(controller().setParamNormalized(1022, 0.5), vst3::kResultFalse);
  vst3::ParameterInfo info{};
  ASSERT_EQ(controller().getParameterInfo(1022, &info), vst3::kResultOk);
  // The comparison is exact, so kCanAutomate must be gone as well. The slot keeps its place in the
  // parameter list, so the ids after it do not shift.
  EXPECT_EQ(info.flags, vst3::ParameterInfo::kIsReadOnly | vst3::ParameterInfo::kIsHidden);
}

TEST_F(HostParameters, MidiControllerAssignments) {
  struct Row {
    vst3::int32 bus;
    vst3::int16 channel;
    vst3::CtrlNumber number;
    std::optional<vst3::ParamID> id;
  };
  // Controller 1 on channel index 2 gives 0x10000 + 2 * 5 + 2 = 0x1000C. Numbers 128 and 129 are
  // VST3's additions for channel pressure and pitch bend. Controller 7 has no parameter, and only
  // bus 0 with channels 0 to 15 is mapped.
  const Row rows[] = {
      {0, 0, 1, 0x10002},       {0, 2, 1, 0x1000C},       {0, 0, 64, 0x11000},
      {0, 15, 64, 0x1100F},     {0, 0, 74, 0x10003},      {0, 1, 128, 0x10006},
      {0, 1, 129, 0x10005},     {0, 0, 7, std::nullopt},  {1, 0, 1, std::nullopt},
      {0, 16, 1, std::nullopt}, {0, -1, 1, std::nullopt},
  };
  for (const Row& row : rows) {
    // 0xDEAD is none of the expected ids, so the check below also shows that a refused query
    // leaves the caller's id alone.
    vst3::ParamID id = 0xDEAD;
    const vst3::tresult result =
        controller().getMidiControllerAssignment(row.bus, row.channel, row.number, &id);
    EXPECT_EQ(result, row.id ? vst3::kResultOk : vst3::kResultFalse) << row.number;
    EXPECT_EQ(id, row.id.value_or(0xDEAD)) << row.number;
  }
  // A null output gives kResultFalse here, where getParameterInfo answers kInvalidArgument.
  EXPECT_EQ(controller().getMidiControllerAssignment(0, 0, 1, nullptr), vst3::kResultFalse);
}

TEST_F(HostParameters, Units) {
  // The position is the unit id. These are the ids that parameter information refers to: 2 for
  // macros, 4 for channel controls and pedals, 0 for unbound slots. Reordering the names would
  // move parameters to other units.
  const char* names[] = {"Veltrane", "Modules", "Macros", "Output effects",
                         "Performance and tuning"};
  ASSERT_EQ(controller().getUnitCount(), 5);
  for (vst3::int32 index = 0; index < 5; ++index) {
    vst3::UnitInfo info{};
    ASSERT_EQ(controller().getUnitInfo(index, &info), vst3::kResultOk);
    EXPECT_EQ(info.id, index);
    // Unit 0 is the root and has no parent, which VST3 writes as -1. The other four hang directly
    // below it.
    EXPECT_EQ(info.parentUnitId, index == 0 ? -1 : 0);
    EXPECT_EQ(utf8_of(info.name), names[index]);
    EXPECT_EQ(info.programListId, -1);
  }
  vst3::UnitInfo info{};
  EXPECT_EQ(controller().getUnitInfo(5, &info), vst3::kInvalidArgument);
  EXPECT_EQ(controller().getUnitInfo(0, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(controller().getProgramListCount(), 0);
  vst3::ProgramListInfo list{};
  EXPECT_EQ(controller().getProgramListInfo(0, &list), vst3::kInvalidArgument);
  vst3::String128 name{};
  EXPECT_EQ(controller().getProgramName(0, 0, name), vst3::kResultFalse);
  vst3::UnitID unit = 9;
  EXPECT_EQ(controller().getUnitByBus(0, 0, 0, 0, &unit), vst3::kResultFalse);

  EXPECT_EQ(controller().getSelectedUnit(), 0);
  // Valid ids are 0 to 4, so 5 and -1 lie just outside on either side.
  EXPECT_EQ(controller().selectUnit(5), vst3::kInvalidArgument);
  EXPECT_EQ(controller().selectUnit(-1), vst3::kInvalidArgument);
  EXPECT_EQ(controller().selectUnit(3), vst3::kResultOk);
  EXPECT_EQ(controller().getSelectedUnit(), 3);
}

TEST_F(HostParameters, NoteExpressions) {
  // Expressions exist on bus 0 for the 16 channels, 0 to 15. Outside that the count is 0, which
  // tells the host there is nothing to ask for.
  EXPECT_EQ(controller().getNoteExpressionCount(0, 0), 4);
  EXPECT_EQ(controller().getNoteExpressionCount(0, 15), 4);
  EXPECT_EQ(controller().getNoteExpressionCount(1, 0), 0);
  EXPECT_EQ(controller().getNoteExpressionCount(0, 16), 0);
  struct Row {
    vst3::NoteExpressionTypeID type;
    const char* title;
    const char* units;
    double default_value;
    vst3::int32 flags;
  };
  // The rows stand in index order, because the loop below uses the index for both the query and
  // the expected row. In VST3, flag 1 marks a bipolar expression and 4 an absolute one; custom
  // type ids start at 100000.
  const Row rows[] = {{2, "Tuning", "semitones", 0.5, 1},
                      {5, "Timbre", "normalized", 0.0, 4},
                      {100000, "Pressure", "normalized", 0.0, 4},
                      {100001, "Modulation", "normalized", 0.0, 4}};
  for (vst3::int32 index = 0; index < 4; ++index) {
    vst3::NoteExpressionTypeInfo info{};
    ASSERT_EQ(controller().getNoteExpressionInfo(0, 7, index, &info), vst3::kResultOk);
    const Row& row = rows[index];
    EXPECT_EQ(info.typeId, row.type);
    EXPECT_EQ(utf8_of(info.title), row.title);
    EXPECT_EQ(utf8_of(info.shortTitle), row.title);
    EXPECT_EQ(utf8_of(info.units), row.units);
    EXPECT_EQ(info.unitId, -1);
    EXPECT_EQ(info.valueDesc.defaultValue, row.default_value);
    EXPECT_EQ(info.valueDesc.minimum, 0.0);
    EXPECT_EQ(info.valueDesc.maximum, 1.0);
    EXPECT_EQ(info.valueDesc.stepCount, 0);
    // No expression is tied to a parameter, and the flags above agree: the VST3 bit for a valid
    // associated parameter, 8, is set in none of them.
    EXPECT_EQ(info.associatedParameterId, vst3::kNoParamId);
    EXPECT_EQ(info.flags, row.flags);
  }
  vst3::NoteExpressionTypeInfo info{};
  // Index 4 is one past the last of the four expressions.
  EXPECT_EQ(controller().getNoteExpressionInfo(0, 0, 4, &info), vst3::kInvalidArgument);
  EXPECT_EQ(controller().getNoteExpressionInfo(0, 0, 0, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(controller().getNoteExpressionInfo(1, 0, 0, &info), vst3::kInvalidArgument);

  struct TextRow {
    vst3::NoteExpressionTypeID type;
    double value;
    std::optional<std::string> text;
  };
  // Tuning shows 240 * (value - 0.5) semitones: 0.75 reads 60 and 0.0 reads -120. Negative zero
  // must print without its sign. Type 3 is not among the four offered, so it is refused even with
  // a valid value.
  const TextRow texts[] = {{2, 0.75, "60.000000000"}, {2, 0.0, "-120.000000000"},
                           {5, -0.0, "0.000000000"},  {100000, 0.5, "0.500000000"},
                           {5, 1.5, std::nullopt},    {3, 0.5, std::nullopt},
                           {2, kNaN, std::nullopt}};
  for (const TextRow& row : texts) {
    vst3::String128 text{};
    const vst3::tresult result =
        controller().getNoteExpressionStringByValue(0, 0, row.type, row.value, text);
    EXPECT_EQ(result, row.text ? vst3::kResultOk : vst3::kInvalidArgument) << row.value;
    if (row.text) {
      EXPECT_EQ(utf8_of(text), *row.text);
    }
  }

  struct ValueRow {
    vst3::NoteExpressionTypeID type;
    const char* text;
    std::optional<double> value;
  };
  // The way back is text / 240 + 0.5, so "60" gives 0.75. "121" lies past the 120 semitone limit
  // and is refused, not clamped, as is "2" for a normalized expression.
  const ValueRow values[] = {{2, "-120", 0.0},         {2, "60", 0.75},
                             {2, "121", std::nullopt}, {100001, "0.5", 0.5},
                             {5, "2", std::nullopt},   {5, "bright", std::nullopt},
                             {6, "0.5", std::nullopt}};
  for (const ValueRow& row : values) {
    std::u16string wide = utf16_of(row.text);
    double value = -1.0;
    const vst3::tresult result =
        controller().getNoteExpressionValueByString(0, 0, row.type, wide.data(), &value);
    EXPECT_EQ(result, row.value ? vst3::kResultOk : vst3::kInvalidArgument) << row.text;
    // The value is compared only after a success, so these rows say nothing about the output of a
    // refused call.
    if (row.value) {
      EXPECT_EQ(value, *row.value) << row.text;
    }
  }
}

}  // namespace
}  // namespace veltrane::plugin
