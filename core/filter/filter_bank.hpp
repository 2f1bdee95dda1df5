// A fourteen-section filter bank: a fourth-order low band, twelve fourth-order
// band-pass bands and a fourth-order high band, each a pair of state-variable filters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/filter/state_variable.hpp"

namespace veltrane::filter {

inline constexpr std::size_t kFilterBankBands = 12;
inline constexpr std::size_t kFilterBankSections = kFilterBankBands + 2;

// The seventeen settings, in their fixed order.
struct FilterBankSettings {
  // Hz.
  std::array<float, kFilterBankBands> band_frequencies;
  // In twelfths of an octave.
  float tuning;
  float band_q;
  // Exponent of the log-frequency spacing around 1 kHz.
  float spacing;
  // Hz.
  float low_band_cutoff;
  float high_band_cutoff;

  // Exact comparison; NaN never equals.
  bool operator==(const FilterBankSettings&) const = default;
};

// The defaults that non-finite settings take.
inline constexpr FilterBankSettings kFilterBankDefaults{
    {125.0f, 175.0f, 250.0f, 350.0f, 500.0f, 700.0f, 1000.0f, 1400.0f, 2000.0f, 2800.0f, 4000.0f,
     5600.0f},
    0.0f,
    7.0f,
    1.0f,
    100.0f,
    7500.0f,
};

struct FilterBankSection {
  float gain = 1.0f;
  std::array<TptStateVariableFilter, 2> stages;  // in cascade
  SvfMode kind = SvfMode::Lowpass;
};

// Section 0 is the low band (low-pass), 1 .. 12 the bands (band-pass), 13 the
// high band (high-pass). Plain data: copying copies the whole bank.
struct FilterBank {
  float sample_rate = 48000.0f;
  std::array<FilterBankSection, kFilterBankSections> sections;
  std::array<float, kFilterBankSections> effective_frequencies{};
  FilterBankSettings settings = kFilterBankDefaults;  // last applied
};

// The sections side by side, as a node steps them every sample: each
// stage's coefficients and states of all sections in lanes, in the bank's
// fixed order, which also fixes each lane's response. The lanes past the
// last section hold zeros and stay silent. Its step gives each section
// exactly what `filter_bank_process` gives it.
inline constexpr std::size_t kFilterBankLanes = 16;

struct PackedFilterBankStage {
  std::array<float, kFilterBankLanes> a1{};
  std::array<float, kFilterBankLanes> a2{};
  std::array<float, kFilterBankLanes> a3{};
  std::array<float, kFilterBankLanes> k{};
  std::array<float, kFilterBankLanes> ic1eq{};
  std::array<float, kFilterBankLanes> ic2eq{};
};

struct PackedFilterBank {
  std::array<PackedFilterBankStage, 2> stages{};
  std::array<float, kFilterBankLanes> gain{};
};

// Nothing here allocates or locks: all of it may run on the audio thread.
FilterBank filter_bank_new(float sample_rate) noexcept;
// Recomputes only the sections whose settings changed; true when any did.
bool filter_bank_update(FilterBank& bank, const FilterBankSettings& settings) noexcept;
std::array<float, kFilterBankSections> filter_bank_process(FilterBank& bank, float x) noexcept;
void filter_bank_reset(FilterBank& bank) noexcept;

// The bank's design and states, packed.
PackedFilterBank filter_bank_pack(const FilterBank& bank) noexcept;
// Takes the bank's design again (after an update); the packed states stay.
void filter_bank_pack_design(PackedFilterBank& packed, const FilterBank& bank) noexcept;
std::array<float, kFilterBankSections> filter_bank_process_packed(PackedFilterBank& packed,
                                                                  float x) noexcept;
void filter_bank_reset_packed(PackedFilterBank& packed) noexcept;

}  // namespace veltrane::filter
