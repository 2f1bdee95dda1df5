#include "core/synth/nodes/runtime/records/processor_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/synth/kinds/node_kind_info.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "core/synth/nodes/runtime/bindings/all_bindings.hpp"
#include "core/synth/nodes/runtime/dispatch/kind_visit.hpp"
#include "core/synth/nodes/runtime/precision/node_precision.hpp"
#include "core/synth/nodes/runtime/records/processor_descriptor.hpp"

namespace veltrane::synth {
namespace {

std::string name_of(NodeKindTag tag) { return std::string(node_kind_tag_name(tag)); }

// The smallest node of each kind that a processor can be built for.
NodeTraits buildable_node(NodeKindTag tag) {
  NodeTraits node;
  node.uses_asset_bank = true;
  node.bank_index = 2;
  switch (tag) {
    case NodeKindTag::CombResonator:
      node.kind = NodeKind{NodeKind::CombResonator{20, CombMode::Feedback}};
      break;
    case NodeKindTag::Unison:
      node.kind = NodeKind{NodeKind::Unison{Waveform::Sine, 1}};
      break;
    case NodeKindTag::Additive:
      node.kind = NodeKind{NodeKind::Additive{1}};
      break;
    case NodeKindTag::FunctionGenerator:
      node.kind = NodeKind{NodeKind::FunctionGenerator{1, FunctionGeneratorMode::OneShot}};
      break;
    case NodeKindTag::SpectralMorph:
      node.kind = NodeKind{NodeKind::SpectralMorph{1, 0, SpectralInterpolation::Polar}};
      break;
    case NodeKindTag::Granular:
      node.kind = NodeKind{NodeKind::Granular{0, 1}};
      break;
    default:
      node.kind = default_node_kind(tag);
      break;
  }
  return node;
}

TEST(NodeProcessorRows, EveryKindHasAWellFormedRowInKindOrder) {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const auto tag = static_cast<NodeKindTag>(i);
    const NodeProcessorRow& row = node_processor_row(tag);
    const std::string name = name_of(tag);
    EXPECT_EQ(row.tag, tag) << name;
    EXPECT_LT(processor_kind_index(row.processor), kProcessorKindCount) << name;
    EXPECT_NE(row.processor, ProcessorKind::WideValue) << name;
    const AlternativeProcessor& alternative = row.alternative;
    if (alternative.wide_signals) {
      EXPECT_EQ(alternative.numerics, nullptr) << name;
      EXPECT_EQ(alternative.processor, ProcessorKind::WideValue) << name;
    } else if (alternative.numerics != nullptr) {
      EXPECT_NE(alternative.processor, row.processor) << name;
      EXPECT_NE(alternative.processor, ProcessorKind::WideValue) << name;
    }
    EXPECT_EQ(node_precision_kind_class(static_cast<std::uint8_t>(i)), row.precision_class);
    // The primary byte goes where its meaning allows: counts to the count,
    // options to the mode or the law.
    const PrimaryMeaning meaning = node_kind_info(tag).primary.meaning;
    const bool count = row.primary == PrimaryUse::Count || row.primary == PrimaryUse::CheckedCount;
    const bool option = row.primary == PrimaryUse::Mode || row.primary == PrimaryUse::Law;
    EXPECT_EQ(count, meaning == PrimaryMeaning::Count) << name;
    EXPECT_EQ(option, meaning == PrimaryMeaning::Option) << name;
  }
}

// Every processor runs for some kind, so a processor without a row shows.
TEST(NodeProcessorRows, EveryProcessorKindIsReached) {
  std::array<bool, kProcessorKindCount> reached{};
  for (const NodeProcessorRow& row : kNodeProcessorRows) {
    reached[processor_kind_index(row.processor)] = true;
    if (row.alternative.wide_signals || row.alternative.numerics != nullptr) {
      reached[processor_kind_index(row.alternative.processor)] = true;
    }
  }
  for (std::size_t k = 0; k < kProcessorKindCount; ++k) {
    EXPECT_TRUE(reached[k]) << processor_kind_name(static_cast<ProcessorKind>(k));
  }
}

bool names_an_asset(NodeKindTag tag) {
  return tag == NodeKindTag::Wavetable || tag == NodeKindTag::SpectralMorph ||
         tag == NodeKindTag::SamplePlayer || tag == NodeKindTag::Granular;
}

// The row's readers fit the kind's payload: a buildable node of every kind
// gets a descriptor of the row's processor, counting what the kind counts
// and pointing at its asset; without its asset it has no shape.
TEST(NodeProcessorRows, EveryKindBuildsItsDescriptor) {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const auto tag = static_cast<NodeKindTag>(i);
    NodeTraits node = buildable_node(tag);
    const NodeProcessorRow& row = node_processor_row(tag);
    const auto descriptor = select_processor_descriptor(node, false, 48000.0);
    ASSERT_TRUE(descriptor.has_value()) << name_of(tag);
    EXPECT_EQ(descriptor->kind, row.processor) << name_of(tag);
    EXPECT_EQ(descriptor->resource, names_an_asset(tag) ? 2u : 0u) << name_of(tag);
    node.uses_asset_bank = false;
    EXPECT_EQ(select_processor_descriptor(node, false, 48000.0).has_value(), !names_an_asset(tag))
        << name_of(tag);
    EXPECT_EQ(descriptor->comb.has_value(), row.needs.comb_layout) << name_of(tag);
    if (row.primary == PrimaryUse::CheckedCount || row.primary == PrimaryUse::Count) {
      EXPECT_EQ(descriptor->count, node_kind_primary_field(node.kind)) << name_of(tag);
    } else {
      EXPECT_EQ(descriptor->count, 0) << name_of(tag);
    }
  }
}

// A node of each kind has the inputs and controls its processor's binary32
// kernel needs, so a kernel's count that drifts from the kind's port or
// parameter lists shows here rather than as a refused node.
TEST(NodeProcessorRows, EveryKindMeetsItsKernelsNeeds) {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const auto tag = static_cast<NodeKindTag>(i);
    const NodeTraits node = buildable_node(tag);
    const std::size_t inputs = node_input_ports(node.kind).size();
    const std::size_t controls = parameter_catalog_for_node(node.kind).size();
    const KernelNeeds needs = visit_processor_kind(node_processor_row(tag).processor, [](auto k) {
      return ProcessorBinding<decltype(k)::value>::kKernel;
    });
    EXPECT_NE(needs.form, KernelOutputForm::Refused) << name_of(tag);
    EXPECT_GE(inputs, needs.minimum_inputs) << name_of(tag);
    EXPECT_GE(controls, needs.minimum_controls) << name_of(tag);
    if (needs.exact_controls != 0) {
      EXPECT_EQ(controls, needs.exact_controls) << name_of(tag);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
