// The latency plan of a validated effect document: nodes with lookahead or
// oversampling delay their output, so the earlier inputs of a later node are
// delayed until all of them line up. Also the storage of those delays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/storage/storage_size.hpp"

namespace veltrane::fx {

struct EffectLatencyPlan {
  // Per node position: empty when its inputs need no compensation, else one
  // delay in frames per input (in input order). The list itself is empty
  // for a document without latency.
  std::vector<std::vector<std::uint64_t>> compensation;
  std::uint64_t output_latency = 0;
  friend bool operator==(const EffectLatencyPlan&, const EffectLatencyPlan&) = default;
};

// The frames a node delays its own output by.
std::uint64_t effect_kind_own_latency(const EffectKind& kind) noexcept;
// Whether any node has latency of its own.
bool effect_document_has_latency(const EffectDocument& document) noexcept;

EffectLatencyPlan plan_effect_latency(const EffectDocument& document,
                                      const ValidatedEffectGraph& graph);

// One compensation line: a stereo frame of two binary32 samples per frame.
struct CompensationLine {
  std::uint64_t delay_frames = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const CompensationLine&, const CompensationLine&) = default;
};

// The lines of one node's inputs and the records that describe them.
struct CompensationLineLayout {
  std::vector<CompensationLine> lines;
  std::uint64_t inputs = 0;
  std::uint64_t record_bytes = 0;
};

// Each line's record is a `CompensationLine`.
inline constexpr std::uint64_t kCompensationLineRecordBytes = sizeof(CompensationLine);
// Longest delay a line may hold.
inline constexpr std::uint64_t kMaxCompensationFrames = (std::uint64_t{1} << 60) - 1;

tl::expected<std::uint64_t, storage::StorageLayoutError> compensation_storage_bytes(
    const EffectLatencyPlan& plan);
tl::expected<std::vector<CompensationLine>, storage::StorageLayoutError>
compensation_lines_from_delays(std::span<const std::uint64_t> delays);
tl::expected<CompensationLineLayout, storage::StorageLayoutError> compensation_line_layout(
    const EffectLatencyPlan& plan, std::size_t node);
tl::expected<storage::StorageSize, storage::StorageLayoutError> compensation_layout_size(
    const CompensationLineLayout& layout);

}  // namespace veltrane::fx
