/*
 * Works out how many bytes and allocations a moment20 wavetable needs before any of it is built.
 * The mip levels derived from the frame length feed both the storage charge and the template
 * sizing, and the last step adds these two to the shared Taylor workspace. The builders have to
 * allocate just what is charged here, because their reservation is made from these totals. A sum
 * that does not fit 64 bits turns empty along the way and comes back as an error, not as a wrapped
 * number.
 */
#include "core/synth/sources/wavetable_mixture_shape.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "core/synth/sources/wavetable_bank.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::StorageSize;

// Overflow-checked arithmetic for the sizing chains below: an empty result
// stays empty.
std::optional<std::uint64_t> mul(std::optional<std::uint64_t> a, std::uint64_t b) noexcept {
  std::uint64_t product = 0;
  if (!a || __builtin_mul_overflow(*a, b, &product)) return std::nullopt;
  return product;
}

std::optional<std::uint64_t> add(std::optional<std::uint64_t> a, std::uint64_t b) noexcept {
  std::uint64_t sum = 0;
  if (!a || __builtin_add_overflow(*a, b, &sum)) return std::nullopt;
  return sum;
}

std::optional<StorageSize> add(std::optional<StorageSize> total, StorageSize addend) noexcept {
  if (!total) return std::nullopt;
  auto sum = storage::checked_add(*total, addend);
  if (!sum) return std::nullopt;
  return *sum;
}

// Lets a size that may itself have failed join a chain. Its error kind is dropped and only the
// emptiness survives, so the caller at the end of the chain chooses which error to report.
std::optional<StorageSize> add(std::optional<StorageSize> total,
                               const tl::expected<StorageSize, StorageLayoutError>& addend) {
  if (!addend) return std::nullopt;
  return add(total, *addend);
}

std::optional<StorageSize> size_of(std::optional<std::uint64_t> bytes,
                                   std::optional<std::uint64_t> allocations) noexcept {
  if (!bytes || !allocations) return std::nullopt;
  return StorageSize{*bytes, *allocations};
}

}  // namespace

std::string_view error_text(WavetableMixtureError error) noexcept {
  switch (error) {
    case WavetableMixtureError::InvalidRate:
      return "InvalidRate";
    case WavetableMixtureError::UnsupportedArithmetic:
      return "UnsupportedArithmetic";
    case WavetableMixtureError::HarmonicPreparation:
      return "HarmonicPreparation";
    case WavetableMixtureError::TaylorPreparation:
      return "TaylorPreparation";
    case WavetableMixtureError::ReaderPreparation:
      return "ReaderPreparation";
    case WavetableMixtureError::NonfiniteBounds:
      return "NonfiniteBounds";
  }
  return "";
}

tl::expected<WavetableReconstructionShape, StorageLayoutError> reconstruction_storage_shape(
    const WavetableSpec& spec) {
  // Has to come before the reads below: front() needs a frame to exist, and a length below 2 would
  // make the start value length / 2 - 1 wrap.
  if (!validate_wavetable_frames(std::span<const WavetableSpec>(&spec, 1))) {
    return tl::unexpected(StorageLayoutError::InvalidShape);
  }
  const std::uint64_t frames = spec.frames.size();
  const std::uint64_t length = spec.frames.front().size();

  WavetableReconstructionShape shape;
  shape.spec = &spec;
  // With b + 1 a power of two, halving b keeps it one. A frame length of 2048 starts at b = 1023
  // with 32 x 1024 = 32768 samples, then goes on with 511, 255 and so on down to 1, which makes
  // ten levels.
  for (std::uint64_t b = length / 2 - 1;; b >>= 1) {
    const std::uint64_t table_length = kReconstructionTablesPerHarmonic * (b + 1);
    // A length of 4096 is the longest that passes, as b = 2047 gives 32 x 2047 = 65504, exactly
    // the limit. A length that is no power of two fails the second test: 12 gives b = 5 and 192
    // samples.
    if (kReconstructionTablesPerHarmonic * b > kMaximumReconstructionTableSpan ||
        !std::has_single_bit(table_length)) {
      return tl::unexpected(StorageLayoutError::InvalidShape);
    }
    shape.levels.push_back(ReconstructionLevelShape{
        frames, table_length, kReconstructionEntryBytesPerSample * table_length,
        static_cast<std::uint32_t>(b)});
    // Tested after the push, so the level with b = 1 is kept. The unsigned shift would stay at 0
    // forever, so b = 0 must stop here too; that level, from a length of 2, is refused later by
    // mixture_template_sizing.
    if (b <= 1) break;
  }

  // Per level: F entries of 64 M bytes with their 16-byte references, in a
  // frame list and F entry allocations.
  std::vector<StorageSize> level_charges;
  level_charges.reserve(shape.levels.size());
  for (const ReconstructionLevelShape& level : shape.levels) {
    // Four frames of 32768 samples cost 4 x (2097152 + 16) = 8388672 bytes in 5 allocations.
    auto charge = size_of(mul(add(level.entry_bytes, kReconstructionEntryReferenceBytes), frames),
                          add(frames, 1));
    if (!charge) return tl::unexpected(StorageLayoutError::CapacityOverflow);
    level_charges.push_back(*charge);
  }
  auto levels_total = storage::checked_sum(level_charges);
  if (!levels_total) return tl::unexpected(levels_total.error());
  // The level list: one 24-byte record per level in one allocation.
  auto level_records = size_of(mul(kReconstructionLevelRecordBytes, shape.levels.size()), 1);
  if (!level_records) return tl::unexpected(StorageLayoutError::CapacityOverflow);
  auto total = add(*levels_total, *level_records);
  if (!total) return tl::unexpected(StorageLayoutError::CapacityOverflow);
  shape.size = *total;
  return shape;
}

tl::expected<WavetableMixtureSizing, WavetableMixtureError> mixture_template_sizing(
    std::span<const ReconstructionLevelShape> levels) {
  // Harmonic limits are checked over all levels before any frame count, so an asset that breaks
  // both rules reports TaylorPreparation.
  for (const ReconstructionLevelShape& level : levels) {
    if (level.harmonic_limit < 1 || level.harmonic_limit > kMaximumTaylorHarmonicLimit) {
      return tl::unexpected(WavetableMixtureError::TaylorPreparation);
    }
  }
  for (const ReconstructionLevelShape& level : levels) {
    if (level.frame_count == 0) return tl::unexpected(WavetableMixtureError::ReaderPreparation);
  }
  const auto overflow = tl::unexpected(WavetableMixtureError::TaylorPreparation);
  const std::uint64_t level_count = levels.size();

  WavetableMixtureSizing sizing;
  std::optional<StorageSize> taylor =
      add(StorageSize{}, storage::array_storage_size(level_count, kMixtureTaylorLevelBytes));
  std::optional<StorageSize> enclosure = size_of(mul(kEnclosureTableLevelBytes, level_count), 1);
  std::optional<StorageSize> moment_trees = StorageSize{};
  for (const ReconstructionLevelShape& level : levels) {
    sizing.largest_harmonic_limit = std::max(sizing.largest_harmonic_limit, level.harmonic_limit);

    // An overflow here only leaves the running sum empty; it surfaces in the combined test after
    // the loop.
    taylor =
        add(taylor, storage::array_storage_size(level.frame_count, kTaylorPreparationRecordBytes));
    auto harmonics = storage::array_storage_size(level.harmonic_limit, kTaylorHarmonicBytes);
    if (!harmonics) return overflow;
    // Bytes and allocations both scale with the frame count, since the lists are separate
    // allocations, unlike the frame enclosures below, which share one per level.
    auto harmonic_lists = size_of(mul(harmonics->bytes, level.frame_count),
                                  mul(harmonics->allocations, level.frame_count));
    if (!harmonic_lists) return overflow;
    taylor = add(taylor, *harmonic_lists);

    // Every level here has frames, so each takes one allocation.
    auto frame_enclosures = size_of(mul(kEnclosureTableFrameBytes, level.frame_count), 1);
    if (!frame_enclosures) return overflow;
    enclosure = add(enclosure, *frame_enclosures);

    MomentTreePlanRow row;
    row.frames = level.frame_count;
    row.harmonic_limit = level.harmonic_limit;
    row.cells_per_frame = level.table_length;
    row.frame_length = level.table_length;
    // A table of 32768 cells gives 8191 nodes, or 1048448 bytes a frame. The table length must be
    // at least 4, or the subtraction wraps. For 32 (w + 1) cells this is the same count as the 8
    // (w + 1) - 1 in plan_moment_tables.
    row.node_count = level.table_length / 4 - 1;
    auto record_bytes = mul(kMomentTreeFrameRecordBytes, level.frame_count);
    auto node_bytes = mul(kMomentTreeNodeBytes, row.node_count);
    if (!record_bytes || !node_bytes) return overflow;
    row.frame_record_bytes = *record_bytes;
    row.node_bytes_per_frame = *node_bytes;
    // One node array per frame plus one list of frame records. Four frames of 32768 cells take 4 x
    // 1048448 + 160 = 4193952 bytes in 5 allocations.
    auto tree_charge =
        size_of(add(mul(row.node_bytes_per_frame, level.frame_count), row.frame_record_bytes),
                add(level.frame_count, 1));
    if (!tree_charge) return overflow;
    moment_trees = add(moment_trees, *tree_charge);
    sizing.moment_tree_plan.push_back(row);
  }
  auto level_steps = size_of(mul(kLevelStepBoundBytes, level_count), 1);
  // One workspace serves all levels, so its size is known only once the loop has found the largest
  // harmonic limit.
  auto workspace =
      storage::array_storage_size(sizing.largest_harmonic_limit, kTaylorWorkspaceBytesPerHarmonic);
  if (!taylor || !enclosure || !moment_trees || !level_steps || !workspace) return overflow;
  auto template_size = storage::checked_sum({*moment_trees, *enclosure, *taylor, *level_steps});
  if (!template_size) return overflow;

  sizing.taylor = *taylor;
  sizing.taylor_workspace = *workspace;
  sizing.enclosure = *enclosure;
  sizing.moment_trees = *moment_trees;
  sizing.level_step_bounds = *level_steps;
  sizing.template_size = *template_size;
  return sizing;
}

// Storage is sized first because its levels are the input of the template sizing. The alternative
// held by the refusal tells the stages apart: an overflow inside the template sizing is a mixture
// error, while an overflow of the final total is a storage error.
tl::expected<WavetableMixtureShape, WavetableMixtureShapeRefusal> wavetable_mixture_shape(
    const WavetableSpec& spec) {
  auto storage_shape = reconstruction_storage_shape(spec);
  if (!storage_shape) return tl::unexpected(WavetableMixtureShapeRefusal(storage_shape.error()));
  auto sizing = mixture_template_sizing(storage_shape->levels);
  if (!sizing) return tl::unexpected(WavetableMixtureShapeRefusal(sizing.error()));
  auto total =
      storage::checked_sum({storage_shape->size, sizing->template_size, sizing->taylor_workspace});
  if (!total) return tl::unexpected(WavetableMixtureShapeRefusal(total.error()));
  return WavetableMixtureShape{std::move(*storage_shape), std::move(*sizing), *total};
}

}  // namespace veltrane::synth
