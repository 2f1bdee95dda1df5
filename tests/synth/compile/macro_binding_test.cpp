/*
 * Checks how the macros of a patch become executable routes: which defects are refused, which one
 * is named when several are present, and how the result is ordered. Each patch first goes through
 * graph assembly, since binding resolves route targets against the assembled nodes. Refusals are
 * compared by their display text, with an empty text standing for success. The sorting test
 * compares whole executable macros and then binds a shuffled copy of the same patch.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/synth/compile/graph_assembly.hpp"
#include "core/synth/compile/modulation_binding.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth {
namespace {

using test::minimal_patch;
using test::node_of;

MacroRoute route(NodeId node, ParameterKind key, float depth = 0.5f) {
  return MacroRoute{{node, ParameterId::fixed(key)}, MappingValue::binary32(depth)};
}

MacroSpec macro(MacroId id, std::vector<MacroRoute> routes = {}, float value = 0.5f,
                std::string name = "Macro") {
  return MacroSpec{id, std::move(name), MappingValue::binary32(value), std::move(routes)};
}

// Output 0, oscillator 1, vca 2.
Patch base_with(std::vector<MacroSpec> macros) {
  // Ids 0, 1 and 2 leave no gap, so a node's index in the plan equals its id. The expected routes
  // below rely on that.
  Patch patch = minimal_patch();
  patch.nodes.push_back(node_of(1, NodeKindTag::Oscillator));
  patch.nodes.push_back(node_of(2, NodeKindTag::Vca));
  patch.macros = std::move(macros);
  return patch;
}

// An assembly error comes back through the same result type as a binding error, so a case that
// fails early shows up as an unexpected text and not as a crash.
tl::expected<std::vector<ExecutableMacro>, PatchDocumentError> bind(const Patch& patch) {
  const auto plan = assemble_graph_plan(patch);
  if (!plan) return tl::unexpected(plan.error());
  return bind_macros(patch, plan->nodes);
}

std::string display(const tl::expected<std::vector<ExecutableMacro>, PatchDocumentError>& r) {
  return r ? std::string() : fmt_patch_document_error(r.error());
}

const std::string kMacroBindingPrefix = "invalid modular patch: ";

TEST(MacroBinding, FirstDefectDecides) {
  using K = ParameterKind;
  // 200 + 200 + 112 routes make exactly 512, which passes; 113 make 513. The 113 routes of the
  // refused case aim at missing node 9, so the total must be checked before those targets are
  // looked up. The repeated identical routes also show that duplicates are accepted.
  const std::vector<MacroRoute> many(200, route(2, K::Gain));
  const struct {
    std::string name;
    std::vector<MacroSpec> macros;
    // Empty when the macros must bind. Cases with two defects fix the order of the checks, for
    // example an infinite depth on the note-start phase must be refused for its depth.
    std::string expected;
  } cases[] = {
      {"value 1 and a 64-byte name", {macro(3, {}, 1.0f, std::string(64, 'x'))}, ""},
      {"value 0", {macro(3, {}, 0.0f)}, ""},
      {"value above 1", {macro(3, {}, 1.5f)}, kMacroBindingPrefix + "invalid or duplicate macro 3"},
      {"value below 0",
       {macro(3, {}, -0.25f)},
       kMacroBindingPrefix + "invalid or duplicate macro 3"},
      {"value not a number",
       {macro(3, {}, NAN)},
       kMacroBindingPrefix + "invalid or duplicate macro 3"},
      {"65-byte name",
       {macro(3, {}, 0.5f, std::string(65, 'x'))},
       kMacroBindingPrefix + "invalid or duplicate macro 3"},
      {"duplicate id names the second",
       {macro(4), macro(3), macro(3, {}, 1.5f)},
       kMacroBindingPrefix + "invalid or duplicate macro 3"},
      {"512 routes in total",
       {macro(1, many), macro(2, many), macro(3, std::vector(112, route(2, K::Bias)))},
       ""},
      {"513 routes in total",
       {macro(1, many), macro(2, many), macro(3, std::vector(113, route(9, K::Bias)))},
       kMacroBindingPrefix + "at most 512 macro routes in total"},
      {"macro check before its route count",
       {macro(1, many), macro(2, many), macro(2, std::vector(113, route(2, K::Bias)))},
       kMacroBindingPrefix + "invalid or duplicate macro 2"},
      {"target node missing",
       {macro(1, {route(9, K::Gain)})},
       kMacroBindingPrefix +
           "invalid macro target ParameterKey { node: NodeId(9), parameter: Gain }"},
      {"target parameter missing",
       {macro(1, {route(1, K::Cutoff)})},
       kMacroBindingPrefix +
           "invalid macro target ParameterKey { node: NodeId(1), parameter: Cutoff }"},
      {"depth at the limit", {macro(1, {route(1, K::Level, -1000000.0f)})}, ""},
      {"depth beyond the limit",
       {macro(1, {route(1, K::Level, 1000000.1f)})},
       kMacroBindingPrefix +
           "macro depth must be finite, bounded and target a continuous parameter"},
      {"integer target",
       {macro(1, {route(1, K::Retrigger)})},
       kMacroBindingPrefix +
           "macro depth must be finite, bounded and target a continuous parameter"},
      {"note-start phase",
       {macro(1, {route(1, K::Phase)})},
       kMacroBindingPrefix + "note-start phase cannot be a continuous macro target"},
      {"depth before latching",
       {macro(1, {route(1, K::Phase, INFINITY)})},
       kMacroBindingPrefix +
           "macro depth must be finite, bounded and target a continuous parameter"},
      {"routes in order: first defect",
       {macro(1, {route(1, K::Phase), route(9, K::Gain)})},
       kMacroBindingPrefix + "note-start phase cannot be a continuous macro target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display(bind(base_with(c.macros))), c.expected);
  }
}

TEST(MacroBinding, SortsMacrosByIdAndRoutesByTarget) {
  using K = ParameterKind;
  // Macros and routes are deliberately out of order, and macro 7 routes to the same gain twice
  // with different depths.
  const Patch patch = base_with(
      {macro(7, {route(2, K::Gain, 0.5f), route(1, K::Level, 0.25f), route(2, K::Gain, -0.5f)},
             0.75f),
       macro(2, {route(2, K::Bias, 1.0f), route(1, K::Ratio, 1.0f)}, 0.125f)});
  const auto macros = bind(patch);
  ASSERT_TRUE(macros) << display(macros);
  ASSERT_EQ(macros->size(), 2u);
  const ParameterCatalogue oscillator = parameter_catalogue_for(NodeKindTag::Oscillator, 0);
  const ParameterCatalogue vca = parameter_catalogue_for(NodeKindTag::Vca, 0);
  // Finds the position of a parameter in its catalogue, so the expectations do not depend on fixed
  // slot numbers. A missing key records a failure and still returns 0, because the lambda must
  // yield a value.
  const auto slot = [](ParameterCatalogue catalogue, ParameterKind key) {
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
      if (catalogue[i].key == ParameterId::fixed(key)) return i;
    }
    ADD_FAILURE() << "no slot";
    return std::size_t{0};
  };
  const auto r = [](float depth, std::size_t node, std::size_t slot) {
    return ExecutableMacroRoute{MappingValue::binary32(depth), node, slot};
  };
  // The last two fields are the position after sorting and the id. Macro 2 stands second in the
  // patch but gets position 0.
  const ExecutableMacro first{
      {r(1.0f, 1, slot(oscillator, K::Ratio)), r(1.0f, 2, slot(vca, K::Bias))},
      MappingValue::binary32(0.125f),
      0,
      2};
  // Both gain routes share node and slot, so the depth breaks the tie: -0.5 goes before 0.5
  // although the patch lists 0.5 first.
  const ExecutableMacro second{{r(0.25f, 1, slot(oscillator, K::Level)),
                                r(-0.5f, 2, slot(vca, K::Gain)), r(0.5f, 2, slot(vca, K::Gain))},
                               MappingValue::binary32(0.75f),
                               1,
                               7};
  EXPECT_EQ((*macros)[0], first);
  EXPECT_EQ((*macros)[1], second);

  // Reversing the macros and the routes inside them must change nothing, so the result depends on
  // the content of the patch and not on its document order.
  Patch reordered = patch;
  std::reverse(reordered.macros.begin(), reordered.macros.end());
  for (MacroSpec& spec : reordered.macros) std::reverse(spec.routes.begin(), spec.routes.end());
  EXPECT_EQ(bind(reordered), macros);
}

}  // namespace
}  // namespace veltrane::synth
