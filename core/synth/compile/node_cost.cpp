#include "core/synth/compile/node_cost.hpp"

namespace veltrane::synth {
namespace {

using D = GraphWorkDimension;
using T = NodeKindTag;

constexpr NodeCostTerm fixed(D dimension, std::uint32_t amount) {
  return {dimension, 0, amount, amount};
}
constexpr NodeCostTerm counted(D dimension, std::uint32_t per_count = 1, std::uint32_t amount = 0) {
  return {dimension, per_count, amount, amount};
}
constexpr NodeCostTerm by_signals(D dimension, std::uint32_t narrow, std::uint32_t wide) {
  return {dimension, 0, narrow, wide};
}

// The reconstructed phase source runs a long evaluation per step.
void fm_phase_cost(const PlannedNode& node, GraphWork& work) noexcept {
  if (node.phase_source_law == PhaseSourceLaw::Reconstructed20) {
    work.add(D::FmSteps, 32);
    work.add(D::NodeEvaluations, 3878);
  } else {
    work.add(D::FmSteps, 1);
  }
}

// The moment phase source searches candidates and components per step.
void wavetable_phase_cost(const PlannedNode& node, GraphWork& work) noexcept {
  if (node.phase_source_law == PhaseSourceLaw::Moment20) {
    work.add(D::MomentSteps, 1);
    work.add(D::MomentCandidateLimit, 16385);
    work.add(D::MomentComponentLimit, 81921);
  }
}

// A row without terms adds nothing beyond the node's own evaluation: the
// optional stages of oscillators and LFOs are not part of any node here.
// clang-format off
constexpr std::array<NodeCostRow, kNodeKindCount> kRows{{
    {T::Performance},
    {T::Oscillator},
    {T::SyncOscillator,      {by_signals(D::NodeEvaluations, 18, 34)}},
    {T::MultiWaveOscillator, {by_signals(D::NodeEvaluations, 57, 121)}},
    {T::Wavefolder,          {fixed(D::NodeEvaluations, 16)}},
    {T::CombResonator,       {fixed(D::NodeEvaluations, 32)}},
    {T::Unison,              {counted(D::UnisonSteps)}},
    {T::FmOperator,          {}, fm_phase_cost},
    {T::Additive,            {counted(D::AdditiveSteps), counted(D::EnvelopeSteps)}},
    {T::Wavetable,           {fixed(D::WavetableSteps, 1)}, wavetable_phase_cost},
    {T::Lfo},
    {T::Envelope,            {fixed(D::EnvelopeSteps, 1)}},
    {T::Filter,              {fixed(D::SvfSteps, 1)}},
    {T::StateVariableFilter, {fixed(D::SvfSteps, 1), fixed(D::NodeEvaluations, 8)}},
    {T::LadderFilter,        {fixed(D::LadderSteps, 1)}},
    {T::FilterBank,          {fixed(D::SvfSteps, 28)}},
    {T::Mixer},
    {T::Vca},
    {T::Math},
    {T::Noise,               {fixed(D::NoiseSteps, 1)}},
    {T::ColoredNoise,        {counted(D::NoiseSteps, 1, 1)}},
    {T::PhysicalNoise,       {counted(D::NoiseSteps, 2, 1)}},
    {T::SampleHold},
    {T::SampleHoldBank,      {counted(D::NodeEvaluations, 7, 1)}},
    {T::TriggerDelay,        {counted(D::NodeEvaluations, 5, 32)}},
    {T::Slew,                {fixed(D::SlewSteps, 1)}},
    {T::StepSequencer},
    {T::MusicalClock,        {fixed(D::NodeEvaluations, 8)}},
    {T::SequentialSwitch,    {counted(D::NodeEvaluations)}},
    {T::ControlSequencer,    {counted(D::NodeEvaluations, 4, 32)}},
    {T::UnitDelay,           {fixed(D::NodeEvaluations, 1)}},
    {T::Constant},
    {T::Output},
    {T::ContourEnvelope,     {fixed(D::EnvelopeSteps, 1)}},
    {T::FunctionGenerator,   {counted(D::EnvelopeSteps)}},
    {T::SpectralMorph,       {counted(D::AdditiveSteps), counted(D::EnvelopeSteps), counted(D::MorphSteps)}},
    {T::SamplePlayer,        {fixed(D::SampleSteps, 2)}},
    {T::Granular,            {counted(D::SampleSteps), counted(D::GrainSteps), counted(D::EnvelopeSteps)}},
}};
// clang-format on

constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].tag) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());

}  // namespace

const std::array<NodeCostRow, kNodeKindCount> kNodeCostRows = kRows;

void add_node_cost(const PlannedNode& node, bool wide_signals, GraphWork& work) noexcept {
  const NodeCostRow& row = node_cost_row(node.kind.tag());
  const std::uint64_t count = node_kind_primary_field(node.kind);
  for (const NodeCostTerm& term : row.terms) {
    const std::uint64_t amount =
        term.per_count * count + (wide_signals ? term.wide_fixed : term.fixed);
    if (amount != 0) work.add(term.dimension, amount);
  }
  if (row.law_cost != nullptr) row.law_cost(node, work);
}

}  // namespace veltrane::synth
