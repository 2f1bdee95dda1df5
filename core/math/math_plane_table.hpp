// atan(i/8) for i = 0 .. 8 as {hi, lo}: hi the nearest double and lo the
// nearest double to the rest (from MPFR at 300 bits; the accuracy tests
// check each pair against it).
#pragma once

namespace veltrane::math::detail {
// Internal linkage: each object has its own copy, so no object built for a
// vector instruction set shares a symbol with the scalar forms.
namespace {

constexpr double kAtanEighths[9][2] = {
    {0.0, 0.0},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

}  // namespace
}  // namespace veltrane::math::detail
