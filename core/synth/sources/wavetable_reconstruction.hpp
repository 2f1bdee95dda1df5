// The double-precision reconstruction of a wavetable asset that moment20
// reads use: every mip level's frames rebuilt from their harmonics as
// oversampled periodic tables (32 cells per harmonic of the level's limit),
// each with its harmonic certificate, and the rigorous reads over intervals of
// phase, position and frequency that bound what the band-limited read can
// give. Built on the control side; the storage and the enclosure table are
// immutable afterwards and the reads allocate nothing (audio thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/interval/enclosure.hpp"
#include "core/interval/harmonic_certificate.hpp"
#include "core/interval/periodic_table.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/sound_assets.hpp"
#include "core/synth/sources/wavetable_mixture_shape.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kReconstructionLeaseText =
    "assertion failed: resource_lease.as_ref().is_none_or(|lease| lease.storage() == "
    "self.storage)";
inline constexpr std::string_view kValidatedReconstructionShapeText =
    "validated reconstruction shape";

// One frame of one level: its table of M cells, the certificate of its first
// b harmonics (absent when the certificate cannot be made) and the magnitude
// figure: exactly 0 when every stored harmonic is 0, else the certificate's
// amplitude sum.
struct PeriodicTableEntry {
  interval::PeriodicTable table;
  std::optional<interval::HarmonicCertificate> certificate;
  double magnitude = 0.0;
  std::uint32_t harmonic_limit = 0;
};

// Builds the entry of M table samples for harmonics 1..=b. `entry_bytes`
// (64 M) is what the entry is charged.
PeriodicTableEntry periodic_table_entry_build(std::uint64_t table_length, std::uint64_t entry_bytes,
                                              std::span<const double> samples,
                                              std::uint32_t harmonic_limit);

interval::PeriodicTableView entry_view(const PeriodicTableEntry& entry) noexcept;

// The range of the entry's table over a whole period.
interval::Enclosure periodic_entry_range(const PeriodicTableEntry& entry);

// The range over the phase interval (in turns), or `prior` when the interval
// is too wide or not finite for a windowed range.
interval::Enclosure periodic_entry_phase_enclosure(const PeriodicTableEntry& entry,
                                                   const interval::Enclosure& phase,
                                                   const interval::Enclosure& prior);

struct ReconstructionLevel {
  std::vector<PeriodicTableEntry> entries;
  std::uint32_t harmonic_limit = 0;
};

// Shared read-only by reference count; a leased storage gives its
// reservation back with the last reference.
struct WavetableReconstructionStorage {
  std::optional<storage::SynthesisReservation> resource_lease;
  // Richest level first.
  std::vector<ReconstructionLevel> levels;
  WavetableId id = 0;
  // The packed-kernel level of this processor, chosen once at build.
  std::uint8_t kernel_level = 0;
};

// Builds the storage of a shape (which must describe a validated asset). A
// lease must hold exactly the shape's totals, else an internal error.
std::shared_ptr<const WavetableReconstructionStorage> build_reconstruction_storage(
    const WavetableReconstructionShape& shape,
    std::optional<storage::SynthesisReservation> resource_lease);

// Validates the asset alone (the bank validation text on failure) and builds
// its storage without a lease.
tl::expected<std::shared_ptr<const WavetableReconstructionStorage>, std::string>
prepare_wavetable_reconstruction(const WavetableSpec& spec);

// Per level, the whole-period range of every frame. Every bound is finite.
struct ReconstructionEnclosureTable {
  std::shared_ptr<const WavetableReconstructionStorage> storage;
  std::vector<std::vector<interval::Enclosure>> ranges;
};

// Absent when `frame_counts` does not name one count per storage level equal
// to that level's frame count, or a range is not finite.
std::optional<ReconstructionEnclosureTable> build_reconstruction_enclosure_table(
    std::shared_ptr<const WavetableReconstructionStorage> storage,
    std::span<const std::uint64_t> frame_counts);

// Encloses the frame blend of level `level` (which must exist) over the
// phase interval and position interval; absent for a level without frames.
std::optional<interval::Enclosure> level_enclosure_read(const ReconstructionEnclosureTable& table,
                                                        std::size_t level,
                                                        const interval::Enclosure& phase,
                                                        const interval::Enclosure& position);

// The interval counterpart of the bank read: encloses every value that the
// band-limited read of this asset gives for a phase, position and frequency
// (Hz) in the intervals at `sample_rate` (Hz). Absent for non-finite input, a
// sample rate that is not above zero, or a non-finite result.
std::optional<interval::Enclosure> reconstruction_enclosure_read(
    const ReconstructionEnclosureTable& table, const interval::Enclosure& phase,
    const interval::Enclosure& position, const interval::Enclosure& frequency, double sample_rate);

}  // namespace veltrane::synth
