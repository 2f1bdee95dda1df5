/*
 * Checks the storage plans worked out from a compiled program, a sample rate, a voice count and a
 * play mode before an instance is built. The plans are compared with sums of their parts, and for
 * the parameter matrix and the modulation tables with the allocations counted while those are
 * really built. A plan must therefore change together with the builder it describes. The last test
 * covers the macro values a program starts with and how their routes move a parameter.
 */
#include "core/synth/runtime/instance_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/voice/voice_pool.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

TEST(InstancePlan, SampleRatesAreSanitisedAndRounded) {
  struct Case {
    float requested;
    float planned;
  };
  // NaN and infinity fall back to 48000, a rate that is too high is held at 384000, and fractions
  // round to the nearest whole rate, with 44100.5 going up to 44101.
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 48000.0f},
      {std::numeric_limits<float>::infinity(), 48000.0f},
      {7999.6f, 8000.0f},
      {1000000.0f, 384000.0f},
      {44100.5f, 44101.0f},
      {48000.0f, 48000.0f},
  };
  const SharedProgram program = test::compile_voice_program(test::constant_patch(1.0f));
  for (const Case& c : cases) {
    const auto plan = plan_program_instance_storage(*program, c.requested, 8, program->play_mode);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->sample_rate, c.planned) << c.requested;
    // The voices must be planned at the same cleaned rate as the instance, not at the one
    // requested.
    EXPECT_EQ(plan->voice_plan.internal_rate, c.planned) << c.requested;
  }
}

TEST(InstancePlan, VoiceCountsAreLimitedAndMonophonicPlaysOne) {
  struct Case {
    std::uint64_t requested;
    bool monophonic;
    std::uint64_t planned;
  };
  // A request for 0 still plans one voice and 200 is held at 64; monophonic play plans one voice
  // whatever was requested.
  const Case cases[] = {{0, false, 1},    {1, false, 1}, {64, false, 64},
                        {200, false, 64}, {0, true, 1},  {200, true, 1}};
  const SharedProgram program = test::compile_voice_program(test::constant_patch(1.0f));
  for (const Case& c : cases) {
    // The play mode is passed beside the program, so one compiled program can be planned both
    // ways.
    PlayMode mode;
    if (c.monophonic) mode.mode = PlayMode::Monophonic{};
    const auto plan = plan_program_instance_storage(*program, 48000.0f, c.requested, mode);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->voice_count, c.planned) << c.requested << " " << c.monophonic;
    EXPECT_EQ(plan->monophonic, c.monophonic);
  }
}

// The instance: voices times the voice plan, the pool, the parameter
// storage twice and the node tables; nothing needs a twin here.
TEST(InstancePlan, TheInstanceAddsItsParts) {
  const SharedProgram program = test::compile_voice_program(test::counter_patch(1.0f));
  const auto plan = plan_program_instance_storage(*program, 48000.0f, 16, program->play_mode);
  ASSERT_TRUE(plan.has_value());
  const auto pool = voice_pool_storage<ModularVoice>(16);
  EXPECT_EQ(plan->voice_pool, *pool);
  // The voice plan is multiplied by the 16 voices, while the pool and the node tables count once
  // and the parameters twice. Bytes and allocations are summed separately, since both are
  // compared.
  const storage::StorageSize expected{16 * plan->voice_plan.total.bytes + pool->bytes +
                                          2 * plan->parameters.bytes + plan->node_tables.bytes,
                                      16 * plan->voice_plan.total.allocations + pool->allocations +
                                          2 * plan->parameters.allocations +
                                          plan->node_tables.allocations};
  EXPECT_EQ(plan->instance, expected);
  EXPECT_FALSE(plan->needs_twin);
  // With no twin needed, the reserve is the instance alone, although the twin's size is still
  // worked out.
  EXPECT_EQ(plan->reserve_size, plan->instance);
  EXPECT_EQ(plan->twin_size.allocations, plan->instance.allocations + 1);
  // Four nodes: a matrix row each, and a value array for the three with
  // parameters (the unit delay has none).
  EXPECT_EQ(plan->node_count, 4u);
  EXPECT_EQ(plan->parameters.allocations, 1u + 3u);
  // The counter starts after the program and the plan exist, so it sees just the matrix being
  // built. Count and bytes must both match: one allocation for the rows and three for the value
  // arrays.
  veltrane::test::AllocationCounter counter;
  const ParameterMatrix matrix = build_parameter_matrix(*program, *plan);
  EXPECT_EQ(counter.allocations(), plan->parameters.allocations);
  EXPECT_EQ(counter.bytes_allocated(), plan->parameters.bytes);
  EXPECT_EQ(matrix.size(), 4u);
}

TEST(InstancePlan, ModulationTablesAreBuiltToTheirPlan) {
  const SharedProgram program = test::compile_voice_program(test::counter_patch(1.0f));
  const auto plan = plan_program_instance_storage(*program, 48000.0f, 2, program->play_mode);
  ASSERT_TRUE(plan.has_value());
  // Counting begins here so that compiling and planning stay out of the figures compared with the
  // node tables' plan.
  veltrane::test::AllocationCounter counter;
  const auto plans = build_program_modulation_plans(*program);
  EXPECT_EQ(counter.allocations(), plan->node_tables.allocations);
  EXPECT_EQ(counter.bytes_allocated(), plan->node_tables.bytes);
}

TEST(InstancePlan, HostPlanAddsTheNodeResources) {
  const SharedProgram program = test::compile_voice_program(test::counter_patch(1.0f));
  // The staged flag changes only what is counted: the live size and the total are expected to be
  // the same for both values.
  for (const bool staged : {false, true}) {
    const auto plan = plan_modular_host_storage(*program, 44100.0f, 8, staged);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->resources.node_rate, 44100.0f);
    const storage::StorageSize live{
        plan->instance.instance.bytes + plan->resources.total_bytes,
        plan->instance.instance.allocations + plan->resources.total_allocations};
    EXPECT_EQ(plan->live, live);
    EXPECT_FALSE(plan->needs_staged);
    EXPECT_EQ(plan->total, live);
    // Staged storage asked for a program that does not need it is counted.
    const storage::StorageSize with_twin{live.bytes + plan->twin.bytes,
                                         live.allocations + plan->twin.allocations};
    EXPECT_EQ(plan->counts, staged ? with_twin : live) << staged;
  }
}

TEST(InstancePlan, InitialMacroValuesSitInTheirSlots) {
  Patch patch = test::constant_patch(0.5f);
  // The ids 2 and 5 differ from the slots 0 and 1 where the values are expected below, so an id
  // must not be used as a slot index. Slots without a macro hold zero.
  MacroSpec first;
  first.id = 2;
  first.value = MappingValue::binary32(0.25f);
  first.routes = {
      MacroRoute{{1, ParameterId::fixed(ParameterKind::Value)}, MappingValue::binary32(2.0f)}};
  MacroSpec second;
  second.id = 5;
  second.value = MappingValue::binary32(0.75f);
  patch.macros = {first, second};
  const SharedProgram program = test::compile_voice_program(patch);
  const MacroValues values = initial_macro_values(*program);
  // The get throws if the variant holds another type, so this line also checks that the program
  // keeps its macros as floats.
  const auto& narrow = std::get<std::array<float, kMacroSlotCount>>(values);
  EXPECT_EQ(narrow[0], 0.25f);
  EXPECT_EQ(narrow[1], 0.75f);
  EXPECT_EQ(narrow[2], 0.0f);

  // Routes: base + amount x macro value, clamped by the descriptor.
  struct Case {
    float base;
    float macro;
    float expected;
  };
  // The route's amount is 2, so 0.5 + 2 * 0.25 gives 1.0, and a macro at zero leaves the base at
  // 0.5. In the last case 999999.5 + 2 * 1 passes the upper limit and is held at 1.0e6.
  const Case cases[] = {{0.5f, 0.25f, 1.0f}, {0.5f, 0.0f, 0.5f}, {999999.5f, 1.0f, 1.0e6f}};
  for (const Case& c : cases) {
    MacroValues macros = std::array<float, kMacroSlotCount>{c.macro, 0.0f};
    const ParameterValue value = apply_macro_routes_to_selection(
        *program, ParameterValue::binary32(c.base), macros, 48000.0f, 1, 0);
    EXPECT_EQ(value, ParameterValue::binary32(c.expected)) << c.base << " " << c.macro;
  }
  // A parameter without routes keeps its base, clamped.
  const ParameterValue output = apply_macro_routes_to_selection(
      *program, ParameterValue::binary32(2.0e6f), values, 48000.0f, 1, 0);
  EXPECT_EQ(output, ParameterValue::binary32(1.0e6f + 0.0f));
}

}  // namespace
}  // namespace veltrane::synth
