// The debug text of each target kind, byte for byte.
#include "core/synth_host/host_state/target_debug.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::synth_host {
namespace {

TEST(TargetDebugText, EachKindWritesItsVariantAndField) {
  struct Case {
    Target target;
    const char* text;
  };
  // The spelling differs by kind and must stay so: a parameter's node prints as NodeId(3) while an
  // effect's prints as a bare 4, and PartialRatio keeps its capitals while level and attack are
  // lower case.
  const Case cases[] = {
      {Target{Target::Parameter{synth::ParameterKey{
           3, synth::ParameterId::member(synth::ParameterKind::PartialRatio, 0)}}},
       "Parameter { key: ParameterKey { node: NodeId(3), parameter: PartialRatio(0) } }"},
      {Target{Target::Macro{2}}, "Macro { id: 2 }"},
      {Target{Target::OutputEffect{fx::EffectParameterKey{4, fx::EffectParameterId::Level}}},
       "OutputEffect { key: EffectParameterKey { node: 4, parameter: level } }"},
      {Target{Target::Global{GlobalControlId::Attack}}, "Global { id: attack }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(target_debug_text(c.target), c.text);
    // Starting from a non-empty string shows that the writer appends and leaves what the caller
    // already had.
    std::string appended = "x";
    write_target_debug_text(c.target, appended);
    EXPECT_EQ(appended, std::string("x") + c.text);
  }
}

}  // namespace
}  // namespace veltrane::synth_host
