/*
 * Works out how late each node's output is and how much each input must be delayed so that a
 * node's inputs arrive together, then sizes the storage for those delays. Planning walks the
 * validated order once, carrying accumulated latency from sources to their consumers. The sizing
 * functions read only the plan, or the layout made from it, and report overflow as an error
 * instead of wrapping.
 */
#include "core/fx/graph/effect_latency.hpp"

#include <algorithm>
#include <limits>

namespace veltrane::fx {
namespace {

using storage::StorageLayoutError;

constexpr std::uint64_t kFrameBytes = 8;

}  // namespace

// Latencies are frame counts that do not change with the sample rate: 480 frames last 10 ms at 48
// kHz and 5 ms at 96 kHz.
std::uint64_t effect_kind_own_latency(const EffectKind& kind) noexcept {
  switch (kind.id()) {
    case EffectKindId::Saturation:
    case EffectKindId::HarmonicDrive:
      return 42;
    case EffectKindId::TruePeakLimiter:
      return 384;
    case EffectKindId::Expander:
      switch (std::get<ExpanderKind>(kind.payload).lookahead) {
        case ExpanderLookahead::Off:
          return 0;
        case ExpanderLookahead::Short:
          return 96;
        case ExpanderLookahead::Medium:
          return 240;
        case ExpanderLookahead::Long:
          return 480;
      }
      return 0;
    default:
      return 0;
  }
}

bool effect_document_has_latency(const EffectDocument& document) noexcept {
  return std::any_of(document.nodes.begin(), document.nodes.end(), [](const EffectNodeSpec& node) {
    return effect_kind_own_latency(node.kind) != 0;
  });
}

EffectLatencyPlan plan_effect_latency(const EffectDocument& document,
                                      const ValidatedEffectGraph& graph) {
  EffectLatencyPlan plan;
  // The compensation list stays empty here, so code that reads the plan must not index it by node
  // without checking its size.
  if (document.nodes.empty() || !effect_document_has_latency(document)) return plan;
  std::vector<std::uint64_t> latency(document.nodes.size(), 0);
  plan.compensation.resize(document.nodes.size());
  // The order puts sources first, so each source's latency is final before it is read. Document
  // order would read zeros for sources not yet visited.
  for (const std::uint32_t node : graph.order) {
    const auto& inputs = graph.inputs[node];
    std::uint64_t latest = 0;
    for (const ResolvedEffectConnection& input : inputs) {
      latest = std::max(latest, latency[input.source]);
    }
    const bool aligned = std::all_of(
        inputs.begin(), inputs.end(),
        [&](const ResolvedEffectConnection& input) { return latency[input.source] == latest; });
    // Take a node fed by the input (0) and by a saturation node (42): the latest is 42 and the
    // delays become 42 and 0. When all inputs are equally late, the entry stays empty.
    if (!aligned) {
      auto& delays = plan.compensation[node];
      delays.reserve(inputs.size());
      for (const ResolvedEffectConnection& input : inputs) {
        delays.push_back(latest - latency[input.source]);
      }
    }
    latency[node] = latest + effect_kind_own_latency(document.nodes[node].kind);
  }
  // The latency at the output node, not the largest in the graph; a later branch that does not
  // feed the output adds nothing.
  plan.output_latency = latency[graph.output];
  return plan;
}

tl::expected<std::uint64_t, StorageLayoutError> compensation_storage_bytes(
    const EffectLatencyPlan& plan) {
  std::uint64_t frames = 0;
  for (const auto& delays : plan.compensation) {
    for (const std::uint64_t delay : delays) {
      // Compares against the room left, since adding first could wrap. The running total never
      // exceeds the maximum, so the subtraction cannot go below zero.
      if (delay > kMaxCompensationFrames - frames) {
        return tl::unexpected(StorageLayoutError::CapacityOverflow);
      }
      frames += delay;
    }
  }
  // At the largest total, 2^60 - 1 frames, this gives 2^63 - 8 bytes, which still fits a signed
  // 64-bit size.
  return frames * kFrameBytes;
}

tl::expected<std::vector<CompensationLine>, StorageLayoutError> compensation_lines_from_delays(
    std::span<const std::uint64_t> delays) {
  std::vector<CompensationLine> lines;
  lines.reserve(delays.size());
  for (const std::uint64_t delay : delays) {
    // Bounds each line alone, unlike the plan-wide sum above; it keeps the byte product from
    // overflowing.
    if (delay > kMaxCompensationFrames) {
      return tl::unexpected(StorageLayoutError::CapacityOverflow);
    }
    lines.push_back(CompensationLine{delay, delay * kFrameBytes});
  }
  return lines;
}

tl::expected<CompensationLineLayout, StorageLayoutError> compensation_line_layout(
    const EffectLatencyPlan& plan, std::size_t node) {
  CompensationLineLayout layout;
  // A plan without latency has no entries, so any node gets an empty layout, not an error.
  if (node >= plan.compensation.size()) return layout;
  const auto& delays = plan.compensation[node];
  const std::uint64_t count = delays.size();
  constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::int64_t>::max();
  // Checked before the multiplication that fills in the record bytes.
  if (count > kMaxBytes / kCompensationLineRecordBytes) {
    return tl::unexpected(StorageLayoutError::CapacityOverflow);
  }
  auto lines = compensation_lines_from_delays(delays);
  if (!lines) return tl::unexpected(lines.error());
  layout.lines = std::move(*lines);
  layout.inputs = count;
  layout.record_bytes = count * kCompensationLineRecordBytes;
  return layout;
}

tl::expected<storage::StorageSize, StorageLayoutError> compensation_layout_size(
    const CompensationLineLayout& layout) {
  storage::StorageSize total;
  for (const CompensationLine& line : layout.lines) {
    // A line without delay needs no samples, yet its record is still counted below. Delays of 42
    // and 0 take 336 bytes of frames plus two 16-byte records, 368 in all.
    if (line.bytes == 0) continue;
    auto next = storage::checked_add(total, storage::StorageSize{line.bytes, 1});
    if (!next) return tl::unexpected(next.error());
    total = *next;
  }
  if (layout.record_bytes != 0) {
    auto next = storage::checked_add(total, storage::StorageSize{layout.record_bytes, 1});
    if (!next) return tl::unexpected(next.error());
    total = *next;
  }
  return total;
}

}  // namespace veltrane::fx
