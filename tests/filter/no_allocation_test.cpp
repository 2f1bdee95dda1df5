// Every filter operation is meant for the audio thread: none may touch the heap.
#include <gtest/gtest.h>

#include <cmath>

#include "core/filter/biquad.hpp"
#include "core/filter/filter_bank.hpp"
#include "core/filter/ladder.hpp"
#include "core/filter/state_variable.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::filter {
namespace {

// The counter is declared before the filters, so their construction falls within its lifetime as
// well as the updates and ticks.
TEST(FilterAllocation, UpdatesAndSamplesNeverAllocate) {
  veltrane::test::AllocationCounter counter;
  BiquadFilter biquad = biquad_new(48000, {2000, 3, 1, BiquadKind::HighShelf});
  TptStateVariableFilter single = tpt_svf_f32_new(48000);
  TptStateVariableFilterF64 precise = tpt_svf_f64_new(48000);
  FilterBank bank = filter_bank_new(48000);
  LadderFilter fast = ladder_new(48000);
  LadderFilter exact = ladder_new(48000);
  // Outputs are summed here so the work is used; once a NaN or infinity enters the sum it stays
  // non-finite and fails the last check.
  float sink = 0;
  for (int n = 0; n < 512; ++n) {
    // The remainder runs from 0 to 100, so x stays within -1 to 1; n = 1 gives 37 / 50 - 1 =
    // -0.26.
    const float x = static_cast<float>((n * 37) % 101) / 50.0f - 1.0f;
    // Rises from 100 to 5210 Hz, a new cutoff on every pass, so an update cannot skip its work
    // because the settings are unchanged.
    const float sweep = 100.0f + 10.0f * static_cast<float>(n);
    biquad_update(biquad, {sweep, 6, 0.7, BiquadKind::Peak});
    tpt_svf_f32_update(single, sweep, 0.7f);
    tpt_svf_f64_update_bell(precise, sweep, 2, 6);
    FilterBankSettings settings = kFilterBankDefaults;
    // Cycles through -12 to 11.
    settings.tuning = static_cast<float>(n % 24) - 12.0f;
    filter_bank_update(bank, settings);
    ladder_update_single(fast, {sweep, 1.0f, 12.0f, 1.0f, 0.5f});
    ladder_update_double(exact, {sweep, 1.0, 12.0, 1.0, 0.5});

    sink += tpt_svf_tick(single, x).lp;
    sink += static_cast<float>(tpt_svf_tick(precise, x).bp);
    sink += filter_bank_process(bank, x)[5];
    sink += ladder_slope_response(ladder_process_single(fast, x), LadderMode::Lowpass, 15);
    sink += static_cast<float>(
        ladder_response_precise(ladder_process_double(exact, x), LadderMode::Highpass, 9));
    // Takes plain settings rather than a filter, so it leaves the filters above untouched.
    sink += static_cast<float>(tpt_bell_response_db(48000, sweep, 2, 6, 1000));
  }
  EXPECT_TRUE(counter.untouched()) << counter.allocations() << " allocations";
  EXPECT_TRUE(biquad_is_at_rest(biquad));  // users own the processing form
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace veltrane::filter
