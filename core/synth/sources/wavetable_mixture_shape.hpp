// Storage shapes of a moment20 wavetable: the double-precision periodic tables
// rebuilt per mip level (the reconstruction storage), and the mixture template
// built on them, sized before anything is built so that the compiler can
// reserve their exact totals. Plain arithmetic; control side.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/interval/moment_tree.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/patch/sound_assets.hpp"

namespace veltrane::synth {

// Reconstruction storage charges: each table sample is held as a 64-byte cell
// of its periodic table entry; each frame adds a 16-byte entry reference and
// each level a 24-byte level record.
inline constexpr std::uint64_t kReconstructionTablesPerHarmonic = 32;
inline constexpr std::uint64_t kReconstructionEntryBytesPerSample = 64;
inline constexpr std::uint64_t kReconstructionEntryReferenceBytes = 16;
inline constexpr std::uint64_t kReconstructionLevelRecordBytes = 24;
// 32 x b must stay within this, which caps the harmonic limit at 2047.
inline constexpr std::uint64_t kMaximumReconstructionTableSpan = 65504;

// Mixture template charges.
inline constexpr std::uint64_t kMixtureTaylorLevelBytes = 24;
// One Taylor preparation of a (level, frame): its 25 derivative bounds, the
// 2 pi enclosure, the workspace reference, its harmonic list handle and state.
// The template builder must charge exactly this per preparation.
inline constexpr std::uint64_t kTaylorPreparationRecordBytes = 256;
// Each Taylor preparation owns a list of its frame's complex harmonic
// coefficients (two binary64 each), one allocation per preparation.
inline constexpr std::uint64_t kTaylorHarmonicBytes = 16;
inline constexpr std::uint64_t kTaylorWorkspaceBytesPerHarmonic = 384;
inline constexpr std::uint32_t kMaximumTaylorHarmonicLimit = 2047;
inline constexpr std::uint64_t kEnclosureTableLevelBytes = 16;
inline constexpr std::uint64_t kEnclosureTableFrameBytes = 16;
inline constexpr std::uint64_t kMomentTreeFrameRecordBytes = 40;
inline constexpr std::uint64_t kMomentTreeNodeBytes = 128;
inline constexpr std::uint64_t kLevelStepBoundBytes = 8;

// One mip level of the reconstruction storage.
struct ReconstructionLevelShape {
  std::uint64_t frame_count = 0;
  // M = 32 (b + 1) samples per period.
  std::uint64_t table_length = 0;
  // 64 x M bytes per frame.
  std::uint64_t entry_bytes = 0;
  std::uint32_t harmonic_limit = 0;
};

// The sizing of one asset's reconstruction storage. `spec` is the asset it was
// computed from; the caller keeps it alive.
struct WavetableReconstructionShape {
  const WavetableSpec* spec = nullptr;
  // Richest level first.
  std::vector<ReconstructionLevelShape> levels;
  storage::StorageSize size;
};

// Sizes the reconstruction storage: `InvalidShape` for an asset that fails
// validation or a level outside the table rule, `CapacityOverflow` when a
// total does not fit 64 bits.
tl::expected<WavetableReconstructionShape, storage::StorageLayoutError>
reconstruction_storage_shape(const WavetableSpec& spec);

// Why a mixture template or its rate binding cannot be prepared.
enum class WavetableMixtureError : std::uint8_t {
  InvalidRate,
  UnsupportedArithmetic,
  HarmonicPreparation,
  TaylorPreparation,
  ReaderPreparation,
  NonfiniteBounds,
};

// The variant's name, which is also its display text.
std::string_view error_text(WavetableMixtureError error) noexcept;

// What the moment trees of one storage level need: the trees of its F frames
// over tables of n = 32 (b + 1) cells. The tree builder takes these rows as
// they are.
using MomentTreePlanRow = interval::MomentTreePlanRow;

// The template's own storage, sized from the storage levels.
struct WavetableMixtureSizing {
  // One row per storage level, richest first.
  std::vector<MomentTreePlanRow> moment_tree_plan;
  std::uint32_t largest_harmonic_limit = 0;
  // The level list and, per level, its Taylor preparation records with their
  // harmonic lists.
  storage::StorageSize taylor;
  // Shared by every Taylor preparation of the asset; paid by its own lease,
  // so it is not part of `template_size`.
  storage::StorageSize taylor_workspace;
  storage::StorageSize enclosure;
  storage::StorageSize moment_trees;
  // One bound per level, in one allocation.
  storage::StorageSize level_step_bounds;
  // moment trees + enclosure + Taylor + level-step bounds: what the template
  // lease holds.
  storage::StorageSize template_size;
};

struct WavetableMixtureShape {
  WavetableReconstructionShape storage;
  WavetableMixtureSizing sizing;
  // storage + template + Taylor workspace: the one reservation the compiler
  // takes for the asset's mixture.
  storage::StorageSize size;
};

using WavetableMixtureShapeRefusal =
    std::variant<storage::StorageLayoutError, WavetableMixtureError>;

// Sizes the template from the storage levels (harmonic limit and frame count
// of each); both the reserved and the unreserved template builds size this
// way.
tl::expected<WavetableMixtureSizing, WavetableMixtureError> mixture_template_sizing(
    std::span<const ReconstructionLevelShape> levels);

// Sizes storage and template together. Storage refusals come as the storage
// error; a harmonic limit outside 1..=2047 or a template total that overflows
// is `TaylorPreparation`, a level without frames `ReaderPreparation`.
tl::expected<WavetableMixtureShape, WavetableMixtureShapeRefusal> wavetable_mixture_shape(
    const WavetableSpec& spec);

}  // namespace veltrane::synth
