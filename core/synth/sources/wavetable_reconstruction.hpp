// The double-precision reconstruction of a wavetable asset that moment20
// reads use: every mip level's frames rebuilt from their harmonics as
// oversampled periodic tables (32 cells per harmonic of the level's limit),
// each with its harmonic certificate, and the rigorous reads over intervals of
// phase, position and frequency that bound what the band-limited read can
// give. Built on the control side; the storage and the enclosure table are
// immutable afterwards and the reads allocate nothing (audio thread).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/fft/prepared_fft.hpp"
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

// A wavetable has at most this many mip levels (harmonic limits 2047 .. 1).
inline constexpr std::size_t kMaximumReconstructionLevels = 11;
inline constexpr std::string_view kReconstructionLevelCountText =
    "a wavetable has at most 11 mip levels";

// One value per mip level, held in place in the record that owns it, so that
// the per-level lists cost no allocation of their own.
template <class T>
class LevelList {
 public:
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  T& operator[](std::size_t k) noexcept { return items_[k]; }
  const T& operator[](std::size_t k) const noexcept { return items_[k]; }
  const T& at(std::size_t k) const {
    base::ensure(k < count_, kReconstructionLevelCountText);
    return items_[k];
  }
  const T& front() const noexcept { return items_[0]; }
  const T& back() const noexcept { return items_[count_ - 1]; }
  T* begin() noexcept { return items_.data(); }
  T* end() noexcept { return items_.data() + count_; }
  const T* begin() const noexcept { return items_.data(); }
  const T* end() const noexcept { return items_.data() + count_; }
  void push_back(T item) {
    base::ensure(count_ < kMaximumReconstructionLevels, kReconstructionLevelCountText);
    items_[count_++] = std::move(item);
  }
  friend bool operator==(const LevelList& a, const LevelList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::array<T, kMaximumReconstructionLevels> items_{};
  std::size_t count_ = 0;
};

// Frees an entry's block.
struct PeriodicEntryBlockFree {
  void operator()(interval::CellPolynomial* cells) const noexcept;
};

// One frame of one level: its table of M cells and the first b harmonics of
// its certificate, both in one allocation; the certificate's bounds (absent
// when the certificate cannot be made) and the magnitude figure: exactly 0
// when every stored harmonic is 0, else the certificate's amplitude sum.
struct PeriodicTableEntry {
  std::unique_ptr<interval::CellPolynomial, PeriodicEntryBlockFree> block;
  std::uint64_t table_length = 0;
  std::optional<interval::HarmonicCertificateBounds> certificate;
  double magnitude = 0.0;
  std::uint32_t harmonic_limit = 0;

  std::span<const interval::CellPolynomial> cells() const noexcept {
    return {block.get(), block ? table_length : 0};
  }
  // c_1 .. c_b; empty without a certificate.
  std::span<const interval::HarmonicCoefficient> harmonics() const noexcept;
};

// Builds the entry of M table samples for harmonics 1..=b. `entry_bytes`
// (64 M) is what the entry is charged; it makes one allocation.
PeriodicTableEntry periodic_table_entry_build(std::uint64_t table_length, std::uint64_t entry_bytes,
                                              std::span<const double> samples,
                                              std::uint32_t harmonic_limit);

// The same with the certificate's FFT plan of M (which must be of that
// length) and working arrays given, for runs of entries.
PeriodicTableEntry periodic_table_entry_build(std::uint64_t table_length, std::uint64_t entry_bytes,
                                              std::span<const double> samples,
                                              std::uint32_t harmonic_limit,
                                              const fft::PreparedFft<double>& plan,
                                              interval::HarmonicCertificateScratch& scratch);

interval::PeriodicTableView entry_view(const PeriodicTableEntry& entry) noexcept;

// The range of the entry's table over a whole period.
interval::Enclosure periodic_entry_range(const PeriodicTableEntry& entry);

// The range over the phase interval (in turns), or `prior` when the interval
// is too wide or not finite for a windowed range.
interval::Enclosure periodic_entry_phase_enclosure(const PeriodicTableEntry& entry,
                                                   const interval::Enclosure& phase,
                                                   const interval::Enclosure& prior);

struct ReconstructionLevel {
  // One allocation of exactly F entries.
  std::vector<PeriodicTableEntry> entries;
  std::uint32_t harmonic_limit = 0;
};

// Shared read-only by reference count; a leased storage gives its
// reservation back with the last reference. The record holds its level list
// in place: it is the level list's allocation.
struct WavetableReconstructionStorage {
  std::optional<storage::SynthesisReservation> resource_lease;
  // Richest level first.
  LevelList<ReconstructionLevel> levels;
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
