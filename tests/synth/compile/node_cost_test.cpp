/*
 * Checks the node cost table twice: first its shape, by walking the kind tags, then its effect, by
 * running add_node_cost on single planned nodes. The second check is table driven: a case gives a
 * kind, a phase law, a wide flag and the work expected, and the result is compared with a
 * GraphWork filled from that list. Each case starts with fresh objects, so no state passes between
 * cases and their order does not matter.
 */
#include "core/synth/compile/node_cost.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/synth/kinds/node_kind_info.hpp"

namespace veltrane::synth {
namespace {

using D = GraphWorkDimension;
using L = PhaseSourceLaw;

TEST(NodeCost, RowsStandInKindOrderAndOnlyCountKindsScaleWithTheCount) {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const auto tag = static_cast<NodeKindTag>(i);
    const NodeCostRow& row = node_cost_row(tag);
    const std::string name(node_kind_tag_name(tag));
    // The row is asked for by tag, so a row standing in the wrong place shows up as a difference
    // between the tag it carries and the tag requested.
    EXPECT_EQ(row.tag, tag) << name;
    const bool counted = node_kind_info(tag).primary.meaning == PrimaryMeaning::Count;
    // A kind whose primary value is a count may charge work per unit of it. For the other kinds
    // there is no count to scale by, so a nonzero per_count is an error in the row.
    if (counted) continue;
    for (const NodeCostTerm& term : row.terms) EXPECT_EQ(term.per_count, 0u) << name;
  }
}

// What one node adds, by kind, count, phase law and graph signal law.
TEST(NodeCost, EachKindAddsItsWork) {
  struct Case {
    const char* name;
    NodeKind kind;
    L law;
    // Goes to add_node_cost as its second argument. It raises sync from 18 to 34 node evaluations
    // and multi wave from 57 to 121.
    bool wide;
    // Dimensions left out must stay as they are in a default GraphWork, so an empty list says that
    // the node adds nothing.
    std::vector<std::pair<D, std::uint64_t>> added;
  };
  const Case cases[] = {
      {"oscillator", {NodeKind::Oscillator{}}, L::LegacyPoint, false, {}},
      {"output", {NodeKind::Output{}}, L::LegacyPoint, true, {}},
      {"sync", {NodeKind::SyncOscillator{}}, L::LegacyPoint, false, {{D::NodeEvaluations, 18}}},
      {"sync wide", {NodeKind::SyncOscillator{}}, L::LegacyPoint, true, {{D::NodeEvaluations, 34}}},
      {"multi wave",
       {NodeKind::MultiWaveOscillator{}},
       L::LegacyPoint,
       false,
       {{D::NodeEvaluations, 57}}},
      {"multi wave wide",
       {NodeKind::MultiWaveOscillator{}},
       L::LegacyPoint,
       true,
       {{D::NodeEvaluations, 121}}},
      {"unison 5",
       {NodeKind::Unison{Waveform::Saw, 5}},
       L::LegacyPoint,
       false,
       {{D::UnisonSteps, 5}}},
      {"fm", {NodeKind::FmOperator{}}, L::LegacyPoint, false, {{D::FmSteps, 1}}},
      {"fm reconstructed",
       {NodeKind::FmOperator{}},
       L::Reconstructed20,
       false,
       {{D::FmSteps, 32}, {D::NodeEvaluations, 3878}}},
      {"additive 6",
       {NodeKind::Additive{6}},
       L::LegacyPoint,
       false,
       {{D::AdditiveSteps, 6}, {D::EnvelopeSteps, 6}}},
      {"wavetable", {NodeKind::Wavetable{1}}, L::LegacyPoint, false, {{D::WavetableSteps, 1}}},
      {"wavetable moment",
       {NodeKind::Wavetable{1}},
       L::Moment20,
       false,
       {{D::WavetableSteps, 1},
        {D::MomentSteps, 1},
        {D::MomentCandidateLimit, 16385},
        {D::MomentComponentLimit, 81921}}},
      {"state variable",
       {NodeKind::StateVariableFilter{}},
       L::LegacyPoint,
       false,
       {{D::SvfSteps, 1}, {D::NodeEvaluations, 8}}},
      {"filter bank", {NodeKind::FilterBank{}}, L::LegacyPoint, false, {{D::SvfSteps, 28}}},
      {"colored 4", {NodeKind::ColoredNoise{4}}, L::LegacyPoint, false, {{D::NoiseSteps, 5}}},
      {"physical 4", {NodeKind::PhysicalNoise{4}}, L::LegacyPoint, false, {{D::NoiseSteps, 9}}},
      {"bank 3", {NodeKind::SampleHoldBank{3}}, L::LegacyPoint, false, {{D::NodeEvaluations, 22}}},
      {"trigger delay 3",
       {NodeKind::TriggerDelay{3}},
       L::LegacyPoint,
       false,
       {{D::NodeEvaluations, 47}}},
      {"switch 3",
       {NodeKind::SequentialSwitch{3}},
       L::LegacyPoint,
       true,
       {{D::NodeEvaluations, 3}}},
      {"control sequencer 3",
       {NodeKind::ControlSequencer{3}},
       L::LegacyPoint,
       false,
       {{D::NodeEvaluations, 44}}},
      {"function 5",
       {NodeKind::FunctionGenerator{5, {}}},
       L::LegacyPoint,
       false,
       {{D::EnvelopeSteps, 5}}},
      {"spectral 7",
       {NodeKind::SpectralMorph{7, 1, {}}},
       L::LegacyPoint,
       false,
       {{D::AdditiveSteps, 7}, {D::EnvelopeSteps, 7}, {D::MorphSteps, 7}}},
      {"sample player", {NodeKind::SamplePlayer{1}}, L::LegacyPoint, false, {{D::SampleSteps, 2}}},
      {"granular 9",
       {NodeKind::Granular{1, 9}},
       L::LegacyPoint,
       false,
       {{D::SampleSteps, 9}, {D::GrainSteps, 9}, {D::EnvelopeSteps, 9}}},
  };
  for (const Case& c : cases) {
    PlannedNode node;
    node.kind = c.kind;
    node.phase_source_law = c.law;
    GraphWork work;
    add_node_cost(node, c.wide, work);
    GraphWork expected;
    // Amounts are assigned, not summed: if a case named one dimension twice, the later amount
    // would win.
    for (const auto& [dimension, amount] : c.added) expected[dimension] = amount;
    // Going through all dimensions, not just the listed ones, also catches work booked in the
    // wrong place: for "fm", FmSteps must be 1 and the rest untouched.
    for (std::size_t d = 0; d < kGraphWorkDimensionCount; ++d) {
      EXPECT_EQ(work.values[d], expected.values[d])
          << c.name << ": " << graph_work_dimension_name(static_cast<D>(d));
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
