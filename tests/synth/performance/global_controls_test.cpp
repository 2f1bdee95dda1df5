/*
 * Checks how global controls are described, edited and saved. A patch is projected into a
 * GlobalControlState, single or grouped changes are applied to it, and store_global_controls
 * writes the result back for the JSON codec. A control that is inactive in the current play mode,
 * glide law or tuning is read from the state's memory, whose flag bits say which remembered parts
 * count, and falls back to a default or the inherited reference. Expected flags are therefore
 * checked beside the values, and refused changes are compared with a copy taken beforehand.
 */
#include "core/synth/performance/global_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using Id = GlobalControlId;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Field-by-field sameness, stricter than `global_controls_equal`: a refused
// change must leave even the values that do not count untouched.
bool identical(const GlobalControlState& a, const GlobalControlState& b) {
  // The memory parts are compared whatever the flags say, so a refused change that scribbled on an
  // absent part is still caught.
  const auto& m = a.memory;
  const auto& n = b.memory;
  // The two reference frequencies are compared by bit pattern because == would call a NaN
  // different from itself and 0.0 the same as -0.0. With bits, an untouched NaN matches and a
  // changed zero sign does not.
  return a.voice == b.voice && a.play_mode == b.play_mode && a.tuning == b.tuning &&
         m.mono == n.mono && m.linear == n.linear && m.exponential == n.exponential &&
         base::bits_of(m.reference) == base::bits_of(n.reference) && m.flags == n.flags &&
         base::bits_of(a.inherited_reference) == base::bits_of(b.inherited_reference);
}

// The result follows the order of the descriptor table, so a literal list of expected values has
// to be written in that same order.
std::vector<double> values_of(const GlobalControlState& state) {
  std::vector<double> values;
  for (const ControlDescriptor& descriptor : control_descriptors()) {
    values.push_back(global_control_value(state, descriptor.id));
  }
  return values;
}

// Starts from the default mono options, so priority, legato and the rest keep their defaults and a
// test varies the glide alone.
MonoConfig mono_with(Glide glide) {
  MonoConfig config = default_mono_config();
  config.glide = glide;
  return config;
}

// A default state is polyphonic with no memory. Replacing only the play mode gives a monophonic
// state whose memory flags are still 0, so a flag seen later comes from the change under test.
GlobalControlState monophonic(Glide glide) {
  GlobalControlState state;
  state.play_mode.mode = PlayMode::Monophonic{mono_with(glide)};
  return state;
}

// Call this only on a monophonic state: std::get throws std::bad_variant_access for the other
// alternative. The result refers into the state, so it must not outlive it or be kept across a
// play mode switch.
const MonoConfig& active_mono(const GlobalControlState& state) {
  return std::get<PlayMode::Monophonic>(state.play_mode.mode).config;
}

// ---- descriptors ----

TEST(ControlDescriptorTest, TableRows) {
  // The columns hold the displayed label and, last, the separate lookup name. An options count of
  // 0 marks a continuous control; for a choice, minimum and maximum are the first and last option
  // values.
  struct Row {
    const char* label;
    const char* unit;
    std::size_t options;
    double minimum;
    double maximum;
    double default_value;
    ControlScale scale;
    bool binary64;
    const char* name;
  };
  using S = ControlScale;
  // Row order matters, because the index of a row must equal the numeric value of its id. Defaults
  // and limits held in binary32 are written as the widened float, such as 0.699999988079071 for
  // 0.7f, since the comparison with the double is exact.
  const Row rows[kGlobalControlCount] = {
      {"Attack", "ms", 0, 0.5, 20000, 5, S::Logarithmic, false, "attack"},
      {"Decay", "ms", 0, 1, 20000, 150, S::Logarithmic, false, "decay"},
      {"Sustain", "linear", 0, 0, 1, 0.699999988079071, S::Linear, false, "sustain"},
      {"Release", "ms", 0, 2, 30000, 250, S::Logarithmic, false, "release"},
      {"Voice gain", "linear", 0, 0, 4, 0.5, S::Linear, false, "gain"},
      {"Velocity amount", "linear", 0, 0, 1, 1, S::Linear, false, "velocity_amount"},
      {"Play mode", "", 2, 0, 1, 0, S::Choice, false, "play_mode"},
      {"Note priority", "", 3, 0, 2, 0, S::Choice, false, "priority"},
      {"Legato", "", 2, 0, 1, 1, S::Choice, false, "legato"},
      {"Legato velocity", "", 2, 0, 1, 0, S::Choice, false, "legato_velocity"},
      {"Glide application", "", 2, 0, 1, 1, S::Choice, false, "glide_application"},
      {"Glide law", "", 3, 0, 2, 0, S::Choice, false, "glide_mode"},
      {"Linear glide rise", "st/s", 0, 0, 1e9, 24, S::Linear, false, "linear_glide_rise"},
      {"Linear glide fall", "st/s", 0, 0, 1e9, 36, S::Linear, false, "linear_glide_fall"},
      {"Exponential glide rise", "ms", 0, 0.00999999977648258209228515625, 60000, 80,
       S::Logarithmic, false, "exponential_glide_rise"},
      {"Exponential glide fall", "ms", 0, 0.00999999977648258209228515625, 60000, 120,
       S::Logarithmic, false, "exponential_glide_fall"},
      {"Master transpose", "st", 0, -96, 96, 0, S::Linear, false, "transpose"},
      {"Master fine tune", "cent", 0, -1200, 1200, 0, S::Linear, false, "fine"},
      {"Override reference", "", 2, 0, 1, 0, S::Choice, false, "reference_enabled"},
      {"Reference frequency", "Hz", 0, 0.000001, 1000000, 440, S::Logarithmic, true,
       "reference_hz"},
  };
  const auto table = control_descriptors();
  for (std::size_t i = 0; i < kGlobalControlCount; ++i) {
    const Row& row = rows[i];
    const ControlDescriptor& d = table[i];
    SCOPED_TRACE(row.label);
    EXPECT_EQ(d.label, row.label);
    EXPECT_EQ(d.unit, row.unit);
    EXPECT_EQ(d.options.size(), row.options);
    EXPECT_EQ(d.minimum, row.minimum);
    EXPECT_EQ(d.maximum, row.maximum);
    EXPECT_EQ(d.default_value, row.default_value);
    EXPECT_EQ(d.scale, row.scale);
    EXPECT_EQ(d.binary64, row.binary64);
    EXPECT_EQ(static_cast<std::size_t>(d.id), i);
    // Comparing addresses shows that the lookup by id returns the table entry itself and not an
    // equal copy.
    EXPECT_EQ(&control_descriptor(d.id), &d);
    EXPECT_EQ(global_control_id_name(d.id), row.name);
    // The lookups by name and by index must both lead back to the id, so each row proves the
    // conversions are inverses of one another.
    EXPECT_EQ(global_control_id_from_name(row.name), d.id);
    EXPECT_EQ(global_control_id_from_index(static_cast<std::uint8_t>(i)), d.id);
    // An option's value must equal its position. With three options the values are 0, 1 and 2,
    // which lets the option list be indexed by the control's value.
    for (std::size_t k = 0; k < d.options.size(); ++k) EXPECT_EQ(d.options[k].value, k);
  }
  // The 20 rows use indices 0 to 19, so 20 is the first index without a control.
  EXPECT_EQ(global_control_id_from_index(20), std::nullopt);
  // Lookup goes by the lower-case name and is case-sensitive: the displayed label "Attack" finds
  // nothing, while "attack" does.
  EXPECT_EQ(global_control_id_from_name("Attack"), std::nullopt);
  EXPECT_EQ(control_descriptor(Id::GlideMode).options[2].label, "Exponential time constant");
  EXPECT_EQ(control_descriptor(Id::GlideApplication).options[1].label, "Overlapping notes only");
  EXPECT_EQ(control_descriptor(Id::Priority).options[0].label, "Last played");
}

// Separates two questions: whether a value is in range and, for a choice, a whole option; and
// whether it would also be stored without rounding. The second can only hold where the first does.
TEST(ControlDescriptorTest, AcceptedValues) {
  struct Case {
    Id id;
    double value;
    bool accepts;
    bool exactly;
  };
  // 10.1 is a legal fine tune but has no exact binary32 form, so it is accepted but not exactly;
  // 10.1f widened to double passes both. 440.0000000001 passes both because the reference is kept
  // in binary64. Priority 1.5 lies between 0 and 2 yet names no option. NaN and infinity are
  // refused.
  const Case cases[] = {
      {Id::Attack, 0.4, false, false},
      {Id::Attack, 0.5, true, true},
      {Id::Priority, 1.5, false, false},
      {Id::Priority, 2.0, true, true},
      {Id::Sustain, 1.0000001, false, false},
      {Id::Sustain, kNaN, false, false},
      {Id::Gain, kInf, false, false},
      {Id::ReferenceHz, 440.0000000001, true, true},
      {Id::Fine, 10.1, true, false},
      {Id::Fine, static_cast<double>(10.1f), true, true},
      {Id::ExponentialGlideRise, static_cast<double>(0.01f), true, true},
      {Id::ExponentialGlideRise, 0.0099, false, false},
      {Id::Transpose, -96.0, true, true},
      {Id::ReferenceHz, 0.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << global_control_id_name(c.id) << " " << c.value);
    EXPECT_EQ(control_descriptor_accepts(control_descriptor(c.id), c.value), c.accepts);
    EXPECT_EQ(control_descriptor_accepts_exactly(control_descriptor(c.id), c.value), c.exactly);
  }
}

// Maps a position from 0 to 1 onto a control's range according to its scale, with positions
// outside that span held to the nearer end.
TEST(ControlDescriptorTest, ValueFromPosition) {
  struct Case {
    Id id;
    double position;
    double expected;
  };
  // On a logarithmic scale the value is minimum * (maximum / minimum)^position: Attack at 0.5
  // gives 0.5 * sqrt(40000) = 100, and the reference at 0.25 gives 0.000001 * 1000 = 0.001. A
  // linear scale interpolates: Transpose at 0.75 gives -96 + 0.75 * 192 = 48. For a choice the
  // result is rounded, so Priority at 0.2 gives 0.4 and then 0.
  const Case cases[] = {
      {Id::Attack, 0.0, 0.5},
      {Id::Attack, 1.0, 20000},
      {Id::Attack, 0.5, static_cast<float>(0.5L * std::sqrt(40000.0L))},
      {Id::Attack, 2.0, 20000},
      {Id::Attack, -1.0, 0.5},
      {Id::Sustain, 0.3, static_cast<float>(0.3)},
      {Id::Transpose, 0.75, 48},
      {Id::Priority, 0.25, 1},  // 0.5 rounds away from zero
      {Id::Priority, 0.2, 0},
      {Id::GlideMode, 1.0, 2},
      {Id::ReferenceHz, 0.25,
       static_cast<double>(0.000001L * std::pow(1e12L, 0.25L))},  // stays 64-bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << global_control_id_name(c.id) << " " << c.position);
    // The tolerance scales with the expected value and is far finer than a binary32 step, so a
    // result not rounded to float would still fail. For an expected 0 the tolerance is 0 and the
    // match must be exact.
    EXPECT_NEAR(control_value_from_position(control_descriptor(c.id), c.position), c.expected,
                std::fabs(c.expected) * 1e-15);
  }
  // Repeats one linear case without tolerance, to pin the result to the exact double that the
  // rounded float widens to.
  EXPECT_EQ(control_value_from_position(control_descriptor(Id::Sustain), 0.3),
            static_cast<double>(static_cast<float>(0.3)));
}

// ---- projection and reading ----

Patch fresh_patch() {
  // The gain is set to the voice gain default from the table, so that the projected patch reads
  // the default in each control.
  Patch patch = test::minimal_patch();
  patch.voice.gain = 0.5f;
  return patch;
}

TEST(GlobalControlsTest, FreshPatchReadsTheDefaults) {
  // Listed in descriptor order. The last value, 440, is the inherited reference, because neither
  // an override nor a remembered one is present.
  const std::vector<double> expected = {
      5, 150, 0.699999988079071, 250, 0.5, 1, 0, 0, 1, 0, 1, 0, 24, 36, 80, 120, 0, 0, 0, 440};
  const GlobalControlState state = project_global_controls(fresh_patch());
  EXPECT_EQ(values_of(state), expected);
  // A default-constructed state must read the same as a projected fresh patch, since other tests
  // start from it without building a patch.
  EXPECT_EQ(values_of(GlobalControlState{}), expected);
  for (const ControlDescriptor& d : control_descriptors()) {
    EXPECT_EQ(global_control_value(state, d.id), d.default_value) << d.label;
  }
  EXPECT_TRUE(global_controls_are_valid(state));
  EXPECT_EQ(state.memory.flags, 0);
}

TEST(GlobalControlsTest, MemoryFillsInactiveControlsOnLoad) {
  // The memory deliberately holds two linear glide pairs, 10/20 inside the remembered mono and
  // 30/40 on its own, so the value read reveals which source was used.
  ControlMemory memory;
  memory.mono = mono_with(Glide{Glide::Linear{10, 20}});
  memory.linear_glide = LinearGlideControls{30, 40};
  memory.reference_hz = 415.0;

  Patch poly = fresh_patch();
  poly.schema_version = 34;
  poly.control_memory = memory;
  // While polyphonic, the remembered mono stands in for the missing active one. Its glide is
  // linear, so 10/20 win over the separate 30/40, and the glide law reads 1. With no override, the
  // reference comes from memory as 415.
  const GlobalControlState from_poly = project_global_controls(poly);
  EXPECT_EQ(from_poly.memory.flags, kMemoryExists | kMemoryMono | kMemoryLinear | kMemoryReference);
  EXPECT_EQ(global_control_value(from_poly, Id::LinearGlideRise), 10);
  EXPECT_EQ(global_control_value(from_poly, Id::LinearGlideFall), 20);
  EXPECT_EQ(global_control_value(from_poly, Id::GlideMode), 1);
  EXPECT_EQ(global_control_value(from_poly, Id::ReferenceHz), 415);

  Patch mono_off = poly;
  // Now an active mono exists with glide off, so the remembered mono is no longer consulted for
  // rates and the separate pair 30/40 shows. The live override 432 likewise hides the remembered
  // 415.
  mono_off.play_mode.mode = PlayMode::Monophonic{mono_with(Glide{Glide::Off{}})};
  mono_off.tuning_controls.reference_hz = 432.0;
  const GlobalControlState from_mono = project_global_controls(mono_off);
  EXPECT_EQ(global_control_value(from_mono, Id::LinearGlideRise), 30);
  EXPECT_EQ(global_control_value(from_mono, Id::LinearGlideFall), 40);
  EXPECT_EQ(global_control_value(from_mono, Id::ReferenceHz), 432);
  EXPECT_EQ(global_control_value(from_mono, Id::ReferenceEnabled), 1);
  // The inactive remembered reference stays and is written back unchanged.
  Patch written = mono_off;
  store_global_controls(from_mono, written);
  EXPECT_EQ(written.control_memory->reference_hz, 415.0);
}

TEST(GlobalControlsTest, InheritedReferenceComesFromTheTuning) {
  Patch patch = fresh_patch();
  TuningSpec::KeyFrequencies keys;
  // The inherited reference is the frequency listed for the reference key, here entry 60 of the
  // 128, so clearing that one entry is enough to force the 440 fallback.
  keys.reference_key = 60;
  keys.frequencies_hz.assign(128, std::nullopt);
  keys.frequencies_hz[60] = 261.5;
  patch.tuning.payload = keys;
  EXPECT_EQ(project_global_controls(patch).inherited_reference, 261.5);
  // A tuning without a usable reference inherits equal temperament's.
  std::get<TuningSpec::KeyFrequencies>(patch.tuning.payload).frequencies_hz[60].reset();
  EXPECT_EQ(project_global_controls(patch).inherited_reference, 440.0);
}

// ---- single-control acceptance as a state machine ----

struct Update {
  // One step of a scenario: the control to set, the value offered, and the expected verdict of
  // accept_global_control_update.
  Id id;
  double value;
  bool accepted;
};

struct Scenario {
  const char* name;
  GlobalControlState start;
  std::vector<Update> updates;
  // Checked after the updates.
  std::vector<std::pair<Id, double>> reads;
  // The exact expected memory flags after the updates. An extra bit fails as surely as a missing
  // one, which catches changes that remember more than they should.
  std::uint8_t flags;
};

// Test names show the scenario, the same in every build.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Builds a polyphonic state that remembers a mono. Both bits are needed, since kMemoryMono counts
// for nothing unless kMemoryExists is set too.
GlobalControlState with_memory_mono(Glide glide) {
  GlobalControlState state;
  state.memory.mono = mono_with(glide);
  state.memory.flags = kMemoryExists | kMemoryMono;
  return state;
}

// The rates 10 and 20 differ from the defaults 24 and 36, so a read that fell back to the defaults
// would be noticed.
const Glide kLinear1020{Glide::Linear{10, 20}};

class AcceptanceTest : public ::testing::TestWithParam<Scenario> {};

// Applies the updates in order to one state, so later steps depend on what earlier ones left
// behind. Reads, flags and validity are checked once at the end.
TEST_P(AcceptanceTest, UpdatesAndReads) {
  const Scenario& scenario = GetParam();
  GlobalControlState state = scenario.start;
  for (const Update& update : scenario.updates) {
    SCOPED_TRACE(testing::Message() << global_control_id_name(update.id) << " := " << update.value);
    // Copied before each update, not once at the start, because earlier accepted steps may already
    // have changed the state.
    const GlobalControlState before = state;
    EXPECT_EQ(accept_global_control_update(state, update.id, update.value), update.accepted);
    if (!update.accepted) {
      EXPECT_TRUE(identical(state, before));
    }
  }
  for (const auto& [id, value] : scenario.reads) {
    EXPECT_EQ(global_control_value(state, id), value) << global_control_id_name(id);
  }
  EXPECT_EQ(state.memory.flags, scenario.flags);
  EXPECT_TRUE(global_controls_are_valid(state));
}

// An edit to an inactive control goes to the remembered mono if that has the matching glide law,
// otherwise to separate rates. In the glide law round trip, leaving linear remembers 10/20 and
// starts exponential at 80/120; going back remembers 80/120 and restores 10/20, so both rate flags
// end up set. Choosing a law while polyphonic sets only the mono flag, as the new rates live
// inside the remembered mono.
INSTANTIATE_TEST_SUITE_P(
    GlobalControls, AcceptanceTest,
    ::testing::Values(
        Scenario{"refusals leave the state",
                 {},
                 {{Id::Attack, 0.4, false},
                  {Id::Priority, 1.5, false},
                  {Id::Sustain, 1.0000001, false},
                  {Id::Gain, kNaN, false},
                  {Id::Release, kInf, false},
                  {Id::GlideMode, 3, false},
                  {Id::ReferenceHz, 0.0, false},
                  {static_cast<Id>(20), 0.0, false}},
                 {{Id::Attack, 5}},
                 0},
        Scenario{"unchanged live value", {}, {{Id::Attack, 5, true}}, {{Id::Attack, 5}}, 0},
        Scenario{"values are held in binary32 except the reference",
                 monophonic(Glide{Glide::Off{}}),
                 {{Id::Fine, 10.1, true},
                  {Id::ReferenceEnabled, 1, true},
                  {Id::ReferenceHz, 440.0000000001, true}},
                 {{Id::Fine, static_cast<float>(10.1)}, {Id::ReferenceHz, 440.0000000001}},
                 0},
        Scenario{"note priority while polyphonic creates the remembered mono",
                 {},
                 {{Id::Priority, 1, true}},
                 {{Id::Priority, 1}, {Id::PlayMode, 0}, {Id::Legato, 1}, {Id::GlideMode, 0}},
                 kMemoryExists | kMemoryMono},
        Scenario{"an inactive control stores even its current value",
                 {},
                 {{Id::Legato, 1, true}},
                 {{Id::Legato, 1}},
                 kMemoryExists | kMemoryMono},
        Scenario{"linear glide rise while polyphonic",
                 {},
                 {{Id::LinearGlideRise, 30, true}},
                 {{Id::LinearGlideRise, 30}, {Id::LinearGlideFall, 36}, {Id::GlideMode, 0}},
                 kMemoryExists | kMemoryLinear},
        Scenario{"exponential glide fall while glide is off",
                 monophonic(Glide{Glide::Off{}}),
                 {{Id::ExponentialGlideFall, 300, true}, {Id::ExponentialGlideRise, 0.001, false}},
                 {{Id::ExponentialGlideRise, 80}, {Id::ExponentialGlideFall, 300}},
                 kMemoryExists | kMemoryExponential},
        Scenario{"unchanged live glide rate stores nothing",
                 monophonic(kLinear1020),
                 {{Id::LinearGlideRise, 10, true}},
                 {{Id::LinearGlideRise, 10}},
                 0},
        Scenario{"glide rates while polyphonic edit the remembered mono",
                 with_memory_mono(kLinear1020),
                 {{Id::LinearGlideRise, 15, true}},
                 {{Id::LinearGlideRise, 15}, {Id::LinearGlideFall, 20}, {Id::GlideMode, 1}},
                 kMemoryExists | kMemoryMono},
        Scenario{"glide law round trip restores the rates",
                 monophonic(kLinear1020),
                 {{Id::GlideMode, 2, true}, {Id::GlideMode, 1, true}},
                 {{Id::GlideMode, 1},
                  {Id::LinearGlideRise, 10},
                  {Id::LinearGlideFall, 20},
                  {Id::ExponentialGlideRise, 80},
                  {Id::ExponentialGlideFall, 120}},
                 kMemoryExists | kMemoryLinear | kMemoryExponential},
        Scenario{"glide law while polyphonic and nothing remembered",
                 {},
                 {{Id::GlideMode, 2, true}},
                 {{Id::GlideMode, 2}, {Id::ExponentialGlideRise, 80}, {Id::PlayMode, 0}},
                 kMemoryExists | kMemoryMono},
        Scenario{"override on takes the inherited reference, off remembers it",
                 {},
                 {{Id::ReferenceEnabled, 1, true},
                  {Id::ReferenceHz, 432, true},
                  {Id::ReferenceEnabled, 0, true}},
                 {{Id::ReferenceEnabled, 0}, {Id::ReferenceHz, 432}},
                 kMemoryExists | kMemoryReference},
        Scenario{"reference frequency without an override is remembered",
                 {},
                 {{Id::ReferenceHz, 432, true}, {Id::ReferenceEnabled, 1, true}},
                 {{Id::ReferenceEnabled, 1}, {Id::ReferenceHz, 432}},
                 kMemoryExists | kMemoryReference},
        Scenario{"play mode to polyphonic remembers the options",
                 monophonic(kLinear1020),
                 {{Id::Priority, 2, true}, {Id::PlayMode, 0, true}},
                 {{Id::PlayMode, 0}, {Id::Priority, 2}, {Id::LinearGlideRise, 10}},
                 kMemoryExists | kMemoryMono}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      // GoogleTest allows only letters, digits and underscores in parameter names, and they must
      // be unique in the suite. Scenario names must therefore still differ after this replacement.
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast is needed because std::isalnum is undefined for negative values other than EOF,
        // which a plain char can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(GlobalControlsTest, PriorityWhilePolyphonicPlaysAfterSwitchingToMono) {
  GlobalControlState state;
  ASSERT_TRUE(accept_global_control_update(state, Id::Priority, 1));
  MonoConfig expected = default_mono_config();
  // HighestKey is the priority option with value 1. The expected config changes that field alone,
  // which shows the remembered mono was created from the full defaults.
  expected.priority = NotePriority::HighestKey;
  EXPECT_EQ(state.memory.mono, expected);
  ASSERT_TRUE(accept_global_control_update(state, Id::PlayMode, 1));
  EXPECT_EQ(active_mono(state), expected);
}

// The first switch on finds nothing remembered and takes the inherited 440. Switching off then
// saves the edited 415, and the second switch on must prefer that over the inherited value.
TEST(GlobalControlsTest, OverrideOnRestoresTheRememberedReference) {
  GlobalControlState state;
  ASSERT_TRUE(accept_global_control_update(state, Id::ReferenceEnabled, 1));
  EXPECT_EQ(state.tuning.reference_hz, 440.0);
  ASSERT_TRUE(accept_global_control_update(state, Id::ReferenceHz, 415));
  ASSERT_TRUE(accept_global_control_update(state, Id::ReferenceEnabled, 0));
  EXPECT_EQ(state.tuning.reference_hz, std::nullopt);
  ASSERT_TRUE(accept_global_control_update(state, Id::ReferenceEnabled, 1));
  EXPECT_EQ(state.tuning.reference_hz, 415.0);
}

// Offering Attack its current value 5 changes nothing, yet the call still answers with the
// validity of the whole state. The inherited reference of 0 makes that false, so an unchanged
// value is no shortcut to acceptance.
TEST(GlobalControlsTest, UnchangedLiveValueReportsValidity) {
  GlobalControlState broken;
  broken.inherited_reference = 0.0;
  const GlobalControlState before = broken;
  EXPECT_FALSE(accept_global_control_update(broken, Id::Attack, 5));
  EXPECT_TRUE(identical(broken, before));
}

// ---- play mode and tuning steps ----

TEST(GlobalControlsTest, PlayModeSwitchesRememberWhatIsGivenUp) {
  GlobalControlState state = monophonic(kLinear1020);
  // An exponential rise of 0 ms lies below the minimum of about 0.01, so the whole play mode is
  // refused and the linear glide stays active for the next step.
  EXPECT_FALSE(apply_play_mode(
      state, PlayMode{PlayMode::Monophonic{mono_with(Glide{Glide::Exponential{0, 10}})}}));
  ASSERT_TRUE(apply_play_mode(
      state, PlayMode{PlayMode::Monophonic{mono_with(Glide{Glide::Exponential{50, 60}})}}));
  // Going from one mono to another remembers only the glide rates given up. The mono flag stays
  // clear because a mono is still active.
  EXPECT_EQ(state.memory.flags, kMemoryExists | kMemoryLinear);
  EXPECT_EQ(state.memory.linear, (LinearGlideControls{10, 20}));
  // A default PlayMode is polyphonic, so this gives up the whole mono. The exponential rates 50/60
  // are kept inside it, which is why no exponential flag appears and the rise still reads 50.
  ASSERT_TRUE(apply_play_mode(state, PlayMode{}));
  EXPECT_EQ(state.memory.flags, kMemoryExists | kMemoryLinear | kMemoryMono);
  EXPECT_EQ(state.memory.mono.glide, (Glide{Glide::Exponential{50, 60}}));
  EXPECT_EQ(global_control_value(state, Id::ExponentialGlideRise), 50);
}

TEST(GlobalControlsTest, TuningChangesAreSanitisedThenValidated) {
  GlobalControlState state;
  state.tuning = TuningControls{3, 4, 432.0};
  // A NaN keeps the current transpose of 3, while finite values are clamped: 2000 cents to 1200
  // and 1e9 Hz to 1000000. The call succeeds because validation sees the corrected values.
  ASSERT_TRUE(apply_tuning_controls(state, TuningControls{static_cast<float>(kNaN), 2000, 1e9}));
  EXPECT_EQ(state.tuning, (TuningControls{3, 1200, 1000000.0}));
  // Dropping the override moves its current value, the clamped 1000000, into memory. The transpose
  // of 200 is clamped to 96 in the same call.
  ASSERT_TRUE(apply_tuning_controls(state, TuningControls{200, -5, std::nullopt}));
  EXPECT_EQ(state.tuning, (TuningControls{96, -5, std::nullopt}));
  EXPECT_EQ(state.memory.flags, kMemoryExists | kMemoryReference);
  EXPECT_EQ(state.memory.reference, 1000000.0);
  // A non-finite reference keeps the absent override absent.
  ASSERT_TRUE(apply_tuning_controls(state, TuningControls{0, 0, kInf}));
  EXPECT_EQ(state.tuning.reference_hz, std::nullopt);
}

// A NaN becomes the control's default here, as no current value is passed in to keep; with tuning,
// the current value stays. Finite values go to the nearer limit, such as a decay of 0.1 to 1 and a
// release of 1e9 to 30000.
TEST(GlobalControlsTest, VoiceEnvelopeIsClampedAgainstTheEnvelopeCatalogue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const VoiceConfig clamped =
      clamp_voice_envelope(VoiceConfig{AdsrConfig{nan, 0.1f, 2.0f, 1e9f}, nan, nan}, 48000.0f);
  EXPECT_EQ(clamped.envelope.attack_ms, 5.0f);  // the "Attack" default
  EXPECT_EQ(clamped.envelope.decay_ms, 1.0f);
  EXPECT_EQ(clamped.envelope.sustain, 1.0f);
  EXPECT_EQ(clamped.envelope.release_ms, 30000.0f);
  EXPECT_EQ(clamped.velocity_amount, 1.0f);
  EXPECT_EQ(clamped.gain, 0.5f);
  const VoiceConfig limited =
      clamp_voice_envelope(VoiceConfig{AdsrConfig{10, 10, 0.5f, 10}, -1.0f, 9.0f}, 48000.0f);
  EXPECT_EQ(limited.velocity_amount, 0.0f);
  EXPECT_EQ(limited.gain, 4.0f);
}

// ---- grouped changes ----

TEST(GlobalControlsTest, GroupedChanges) {
  using C = GlobalControlsChange;
  // Each variant differs from the polyphonic or monophonic base in one respect, so a wrong verdict
  // points to a single rule.
  GlobalControlState poly;
  GlobalControlState mono = monophonic(kLinear1020);
  GlobalControlState other_reference = poly;
  other_reference.inherited_reference = 432.0;
  GlobalControlState louder = poly;
  louder.voice.gain = 2.0f;
  GlobalControlState invalid = poly;
  invalid.voice.gain = 9.0f;

  struct Case {
    const char* name;
    GlobalControlState start;
    C change;
    bool accepted;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Grouped changes must not switch the play mode, whether by id or inside a whole state, though
  // accept_global_control_update allows it. A mono config needs an active mono, and a whole state
  // must carry the same inherited reference. A voice is clamped before use, but a whole state with
  // gain 9 is refused, not clamped to 4.
  const Case cases[] = {
      {"play mode by id", poly, C{C::GlobalControl{Id::PlayMode, 1}}, false},
      {"other control by id", poly, C{C::GlobalControl{Id::Gain, 2}}, true},
      {"refused control by id", poly, C{C::GlobalControl{Id::Gain, 5}}, false},
      {"mono while polyphonic", poly, C{C::Mono{default_mono_config()}}, false},
      {"mono while monophonic", mono, C{C::Mono{default_mono_config()}}, true},
      {"whole state", poly, C{C::GlobalControls{louder}}, true},
      {"whole state switching play mode", poly, C{C::GlobalControls{mono}}, false},
      {"whole state with other inherited reference", poly, C{C::GlobalControls{other_reference}},
       false},
      {"invalid whole state", poly, C{C::GlobalControls{invalid}}, false},
      {"voice is clamped", poly, C{C::Voice{VoiceConfig{AdsrConfig{nan, 1, 1, 2}, nan, nan}}},
       true},
      {"tuning", poly, C{C::Tuning{TuningControls{1, 2, std::nullopt}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalControlState state = c.start;
    EXPECT_EQ(apply_global_controls_change(state, c.change, 48000.0f), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(identical(state, c.start));
    }
  }

  // The table above checks only the verdict for the clamped voice, so the change is applied once
  // more to see that each NaN became its default.
  GlobalControlState state;
  ASSERT_TRUE(apply_global_controls_change(
      state, C{C::Voice{VoiceConfig{AdsrConfig{nan, 1, 1, 2}, nan, nan}}}, 48000.0f));
  EXPECT_EQ(state.voice.envelope.attack_ms, 5.0f);
  EXPECT_EQ(state.voice.velocity_amount, 1.0f);
  EXPECT_EQ(state.voice.gain, 0.5f);
}

// ---- validity and equality ----

TEST(GlobalControlsTest, Validity) {
  struct Case {
    const char* name;
    GlobalControlState state;
    bool valid;
  };
  GlobalControlState bad_inherited;
  bad_inherited.inherited_reference = kNaN;
  // An exponential rise of 0 is invalid even while only remembered, since the remembered mono
  // could become active later.
  GlobalControlState bad_memory = with_memory_mono(Glide{Glide::Exponential{0, 10}});
  GlobalControlState bad_but_absent;
  bad_but_absent.memory.mono = mono_with(Glide{Glide::Exponential{0, 10}});
  bad_but_absent.memory.flags = kMemoryMono;  // no memory at all without bit 0
  GlobalControlState bad_reference;
  // 2e6 Hz exceeds the reference maximum of 1000000. Both flags are set so that the value counts
  // and is checked.
  bad_reference.memory.reference = 2e6;
  bad_reference.memory.flags = kMemoryExists | kMemoryReference;
  GlobalControlState bad_glide = monophonic(Glide{Glide::Linear{-1, 10}});
  GlobalControlState bad_voice;
  bad_voice.voice.envelope.attack_ms = 0.25f;
  const Case cases[] = {
      {"default", {}, true},
      {"inherited NaN", bad_inherited, false},
      {"remembered glide invalid", bad_memory, false},
      {"memory flags without bit 0 do not count", bad_but_absent, true},
      {"remembered reference out of range", bad_reference, false},
      {"active glide invalid", bad_glide, false},
      {"attack below range", bad_voice, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(global_controls_are_valid(c.state), c.valid) << c.name;
  }
}

TEST(GlobalControlsTest, EqualityComparesWhatCounts) {
  GlobalControlState a = with_memory_mono(Glide{Glide::Off{}});
  GlobalControlState b = a;
  b.memory.linear = {1, 2};  // absent part: does not count
  EXPECT_TRUE(global_controls_equal(a, b));

  GlobalControlState with_empty_memory;
  // Memory that exists but holds nothing differs from no memory at all. The distinction has to be
  // kept because the two are saved differently.
  with_empty_memory.memory.flags = kMemoryExists;
  EXPECT_FALSE(global_controls_equal(GlobalControlState{}, with_empty_memory));

  GlobalControlState other_inherited;
  other_inherited.inherited_reference = 432.0;
  EXPECT_FALSE(global_controls_equal(GlobalControlState{}, other_inherited));

  // A remembered mono differing only in its options is a different memory
  // even while the controls read the same through the active mono.
  GlobalControlState mono_a = monophonic(kLinear1020);
  mono_a.memory.mono = default_mono_config();
  mono_a.memory.flags = kMemoryExists | kMemoryMono;
  GlobalControlState mono_b = mono_a;
  mono_b.memory.mono.legato = false;
  EXPECT_EQ(values_of(mono_a), values_of(mono_b));
  EXPECT_FALSE(global_controls_equal(mono_a, mono_b));

  GlobalControlState zero;
  GlobalControlState negative_zero;
  // The two zeros compare equal with ==, so passing this needs a comparison that also sees the
  // sign of zero.
  negative_zero.tuning.transpose_semitones = -0.0f;
  EXPECT_FALSE(global_controls_equal(zero, negative_zero));
}

// ---- write-back through the patch codec ----

Patch round_trip(const Patch& patch) {
  auto text = encode_patch_json(patch);
  EXPECT_TRUE(text.has_value()) << (text ? "" : fmt_patch_document_error(text.error()));
  auto decoded = decode_patch_json(*text);
  EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : fmt_patch_document_error(decoded.error()));
  return *decoded;
}

TEST(GlobalControlsTest, WriteBackRaisesTheSchemaForMemory) {
  struct Case {
    std::uint32_t schema;
    bool memory;
    std::uint32_t expected;
  };
  // Memory raises an older schema to 34, the version written with control memory, but never lowers
  // a newer one: 30 becomes 34 and 40 stays. Without memory, 30 is left alone.
  const Case cases[] = {{30, true, 34}, {40, true, 40}, {30, false, 30}, {34, true, 34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    Patch patch = fresh_patch();
    patch.schema_version = c.schema;
    GlobalControlState state = project_global_controls(patch);
    if (c.memory) {
      // The patch is polyphonic, so this accepted edit can only be stored in memory, which gives
      // the write-back something to save.
      ASSERT_TRUE(accept_global_control_update(state, Id::LinearGlideRise, 30));
    }
    store_global_controls(state, patch);
    EXPECT_EQ(patch.schema_version, c.expected);
    EXPECT_EQ(patch.control_memory.has_value(), c.memory);
  }
}

TEST(GlobalControlsTest, EditedControlsSurviveSavingAndLoading) {
  Patch patch = round_trip(fresh_patch());
  GlobalControlState state = project_global_controls(patch);
  // The order matters. Priority creates the remembered mono that Play mode 1 then activates.
  // Leaving linear glide remembers 10/36, leaving the override remembers 432.125, and the last
  // step remembers the mono with its exponential rates 80/33.
  const Update edits[] = {
      {Id::Attack, 12.5, true},
      {Id::Priority, 2, true},
      {Id::PlayMode, 1, true},
      {Id::GlideMode, 1, true},
      {Id::LinearGlideRise, 10, true},
      {Id::GlideMode, 2, true},
      {Id::ExponentialGlideFall, 33, true},
      {Id::Transpose, -12, true},
      {Id::Fine, 10.1, true},
      {Id::ReferenceEnabled, 1, true},
      {Id::ReferenceHz, 432.125, true},
      {Id::ReferenceEnabled, 0, true},
      {Id::PlayMode, 0, true},
  };
  for (const Update& edit : edits) {
    // Stops at the first wrong verdict, because the later edits rely on the state the earlier ones
    // produced.
    ASSERT_EQ(accept_global_control_update(state, edit.id, edit.value), edit.accepted)
        << global_control_id_name(edit.id);
  }
  store_global_controls(state, patch);
  EXPECT_EQ(patch.schema_version, 34u);
  const Patch reloaded = round_trip(patch);
  const GlobalControlState again = project_global_controls(reloaded);
  EXPECT_TRUE(global_controls_equal(state, again));
  // After reloading, this comes from the separate linear rates, as the remembered mono is
  // exponential. The fall of 33 below comes from inside that mono, so both sources are shown to
  // survive.
  EXPECT_EQ(global_control_value(again, Id::LinearGlideRise), 10);
  EXPECT_EQ(global_control_value(again, Id::ExponentialGlideFall), 33);
  EXPECT_EQ(global_control_value(again, Id::ReferenceHz), 432.125);
  EXPECT_EQ(global_control_value(again, Id::Priority), 2);
  EXPECT_EQ(global_control_value(again, Id::PlayMode), 0);
  EXPECT_EQ(global_controls_memory(again), reloaded.control_memory);
}

TEST(GlobalControlsTest, EmptyMemorySurvivesAsEmpty) {
  // Both members are null, which reads as absent, yet the control_memory object itself is present.
  auto decoded = decode_patch_json(
      R"({"schema_version": 34, "name": "Init", "nodes": [{"id": 0, "kind": {"type": "output"}}],
          "cables": [], "output": 0, "voice": {"envelope": {"attack_ms": 5, "decay_ms": 150,
          "sustain": 0.7, "release_ms": 250}, "velocity_amount": 1, "gain": 0.5},
          "control_memory": {"reference_hz": null, "mono": null}})");
  ASSERT_TRUE(decoded.has_value()) << fmt_patch_document_error(decoded.error());
  const GlobalControlState state = project_global_controls(*decoded);
  EXPECT_EQ(state.memory.flags, kMemoryExists);
  // The result must be an empty ControlMemory and not an absent one, or the write-back would drop
  // the member from the patch.
  EXPECT_EQ(global_controls_memory(state), ControlMemory{});
  Patch written = *decoded;
  store_global_controls(state, written);
  const auto text = encode_patch_json(written);
  ASSERT_TRUE(text.has_value());
  // The empty memory is written as an empty object: the member is kept, but the nulls from the
  // input are not repeated.
  EXPECT_NE(text->find("\"control_memory\": {}"), std::string::npos) << *text;
}

}  // namespace
}  // namespace veltrane::synth
