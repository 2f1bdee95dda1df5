// The packed bank against the bank stepped section by section: the same
// outputs and states, bit for bit, through design changes, resets and
// inputs that the sanitising and the flushing of decaying states act on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/filter/filter_bank.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::filter {
namespace {

std::uint32_t packed_bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void expect_same_states(const FilterBank& bank, const PackedFilterBank& packed, std::size_t at) {
  for (std::size_t i = 0; i < kFilterBankSections; ++i) {
    for (std::size_t s = 0; s < 2; ++s) {
      ASSERT_EQ(packed_bits(packed.stages[s].ic1eq[i]),
                packed_bits(bank.sections[i].stages[s].ic1eq))
          << "sample " << at << " section " << i << " stage " << s;
      ASSERT_EQ(packed_bits(packed.stages[s].ic2eq[i]),
                packed_bits(bank.sections[i].stages[s].ic2eq))
          << "sample " << at << " section " << i << " stage " << s;
    }
  }
}

TEST(PackedFilterBank, StepsEverySectionAsTheBankDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each vector form the processor has, each rate.
  for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
    for (const float rate : {48000.0f, 192000.0f}) {
      const cpu::ScopedVectorLevelLimit limit(static_cast<cpu::VectorLevel>(level));
      SCOPED_TRACE(testing::Message() << "level " << level << " rate " << rate);
      FilterBank bank = filter_bank_new(rate);
      PackedFilterBank packed = filter_bank_pack(bank);
      FilterBankSettings settings = kFilterBankDefaults;
      std::uint32_t noise = 12345;
      bool ringing = false;
      bool flushed = false;
      for (std::size_t n = 0; n < 6000; ++n) {
        // Design changes: tuning, Q, spacing, one band, the outer cutoffs.
        if (n % 700 == 350) {
          settings.tuning = static_cast<float>(n % 13) - 6.0f;
          settings.band_q = 0.5f + static_cast<float>(n % 9) * 3.5f;
          settings.spacing = n % 1400 == 350 ? 1.0f : 1.5f;
          settings.band_frequencies[n % kFilterBankBands] = 300.0f + static_cast<float>(n);
          settings.low_band_cutoff = 60.0f + static_cast<float>(n % 100);
          settings.high_band_cutoff = 9000.0f;
        }
        const bool changed = filter_bank_update(bank, settings);
        if (changed) filter_bank_pack_design(packed, bank);
        if (n == 5500) {
          filter_bank_reset(bank);
          filter_bank_reset_packed(packed);
        }
        noise = noise * 1664525u + 1013904223u;
        float x = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
        // Silence long enough for the states to decay to the flush, then
        // signals the input sanitising replaces or clamps.
        if (n >= 1000 && n < 5000) x = 0.0f;
        if (n == 5200) x = nan;
        if (n == 5201) x = inf;
        if (n == 5202) x = -inf;
        if (n == 5203) x = 3e7f;
        if (n == 5204) x = -3e7f;
        if (n == 5205) x = 1e-40f;
        const auto expected = filter_bank_process(bank, x);
        const auto got = filter_bank_process_packed(packed, x);
        for (std::size_t i = 0; i < kFilterBankSections; ++i) {
          ASSERT_EQ(packed_bits(got[i]), packed_bits(expected[i]))
              << "sample " << n << " section " << i;
        }
        expect_same_states(bank, packed, n);
        if (n == 999) ringing = bank.sections[kFilterBankSections - 1].stages[1].ic1eq != 0.0f;
        if (n == 4999) flushed = bank.sections[kFilterBankSections - 1].stages[1].ic1eq == 0.0f;
      }
      // The silence took a ringing state down to the flush.
      EXPECT_TRUE(ringing && flushed);
    }
  }
}

}  // namespace
}  // namespace veltrane::filter
