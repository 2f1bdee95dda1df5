// 2^(j/64) for j = -32 .. 32 (index j + 32) as hi + lo: hi the nearest
// double and lo the nearest double to the rest (from MPFR at 300 bits; the
// accuracy tests check each pair against it).
#pragma once

namespace veltrane::math::detail {
// Internal linkage: each object has its own copy, so no object built for a
// vector instruction set shares a symbol with the scalar forms.
namespace {

alignas(64) constexpr double kExp2SixtyFourthsHi[65] = {
    0x1.6a09e667f3bcdp-1, 0x1.6dfb23c651a2fp-1, 0x1.71f75e8ec5f74p-1,
    0x1.75feb564267c9p-1, 0x1.7a11473eb0187p-1, 0x1.7e2f336cf4e62p-1,
    0x1.82589994cce13p-1, 0x1.868d99b4492edp-1, 0x1.8ace5422aa0dbp-1,
    0x1.8f1ae99157736p-1, 0x1.93737b0cdc5e5p-1, 0x1.97d829fde4e5p-1,
    0x1.9c49182a3f09p-1,  0x1.a0c667b5de565p-1, 0x1.a5503b23e255dp-1,
    0x1.a9e6b5579fdbfp-1, 0x1.ae89f995ad3adp-1, 0x1.b33a2b84f15fbp-1,
    0x1.b7f76f2fb5e47p-1, 0x1.bcc1e904bc1d2p-1, 0x1.c199bdd85529cp-1,
    0x1.c67f12e57d14bp-1, 0x1.cb720dcef9069p-1, 0x1.d072d4a07897cp-1,
    0x1.d5818dcfba487p-1, 0x1.da9e603db3285p-1, 0x1.dfc97337b9b5fp-1,
    0x1.e502ee78b3ff6p-1, 0x1.ea4afa2a490dap-1, 0x1.efa1bee615a27p-1,
    0x1.f50765b6e454p-1,  0x1.fa7c1819e90d8p-1, 0x1p+0,
    0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0,
    0x1.1429aaea92dep+0,  0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0,
    0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0, 0x1.2387a6e756238p+0,
    0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0,
    0x1.3a7db34e59ff7p+0, 0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0,
    0x1.44e086061892dp+0, 0x1.486a2b5c13cdp+0,  0x1.4bfdad5362a27p+0,
    0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0,
    0x1.6623882552225p+0, 0x1.6a09e667f3bcdp+0,
};
alignas(64) constexpr double kExp2SixtyFourthsLo[65] = {
    -0x1.bdd3413b26456p-55, -0x1.bbe3a683c88abp-58, -0x1.16e4786887a99p-56,
    -0x1.0245957316dd3p-55, -0x1.41577ee04992fp-56, 0x1.05d02ba15797ep-57,
    -0x1.d4c1dd41532d8p-55, -0x1.fc6f89bd4f6bap-55, 0x1.6e9f156864b27p-55,
    0x1.5cc13a2e3976cp-56,  -0x1.75fc781b57ebcp-58, -0x1.d185b7c1b85d1p-55,
    0x1.c7c46b071f2bep-57,  -0x1.359495d1cd533p-55, -0x1.d2f6edb8d41e1p-55,
    0x1.0fac90ef7fd31p-55,  0x1.7a1cd345dcc81p-55,  -0x1.2805e3084d708p-58,
    -0x1.5584f7e54ac3bp-57, 0x1.23dd07a2d9e84p-56,  0x1.11065895048ddp-56,
    0x1.2884dff483cadp-55,  0x1.503cbd1e949dbp-57,  -0x1.cbc3743797a9cp-55,
    0x1.2ed02d75b3707p-56,  0x1.c2300696db532p-55,  -0x1.1a5cd4f184b5cp-55,
    0x1.39e8980a9cc8fp-56,  -0x1.e9c23179c2893p-55, 0x1.dc7f486a4b6bp-55,
    0x1.9d3e12dd8a18bp-55,  0x1.74853f3a5931ep-56,  0x0p+0,
    -0x1.19083535b085dp-56, 0x1.d73e2a475b465p-55,  0x1.186be4bb284ffp-57,
    0x1.8a62e4adc610bp-54,  0x1.03a1727c57b53p-59,  -0x1.6c51039449b3ap-54,
    -0x1.32fbf9af1369ep-54, -0x1.19041b9d78a76p-55, 0x1.e5b4c7b4968e4p-55,
    0x1.e016e00a2643cp-54,  0x1.dc775814a8495p-55,  0x1.9b07eb6c70573p-54,
    0x1.2bd339940e9d9p-55,  0x1.612e8afad1255p-55,  0x1.0024754db41d5p-54,
    0x1.6f46ad23182e4p-55,  0x1.32721843659a6p-54,  -0x1.63aeabf42eae2p-54,
    -0x1.5e436d661f5e3p-56, 0x1.ada0911f09ebcp-55,  -0x1.ef3691c309278p-58,
    0x1.89b7a04ef80dp-59,   0x1.3c1a3b69062fp-56,   0x1.d4397afec42e2p-56,
    -0x1.4b309d25957e3p-54, -0x1.07abe1db13cadp-55, 0x1.9bb2c011d93adp-54,
    0x1.6324c054647adp-54,  0x1.ba6f93080e65ep-54,  -0x1.383c17e40b497p-54,
    -0x1.bb60987591c34p-54, -0x1.bdd3413b26456p-54,
};

// The same pairs side by side (hi at 2 i, lo at 2 i + 1), for the lane
// types that fetch a lane's pair with one load.
struct Exp2SixtyFourthsPairs {
  double v[130];
};
constexpr Exp2SixtyFourthsPairs exp2_sixty_fourths_pairs() {
  Exp2SixtyFourthsPairs out{};
  for (int i = 0; i < 65; ++i) {
    out.v[2 * i] = kExp2SixtyFourthsHi[i];
    out.v[2 * i + 1] = kExp2SixtyFourthsLo[i];
  }
  return out;
}
alignas(64) constexpr Exp2SixtyFourthsPairs kExp2SixtyFourthsPairs = exp2_sixty_fourths_pairs();

// 2^(m/64) for m = n mod 64 in [0, 63] as 2^k × the pair above, with
// k = 0 below 32 and 1 above (the pair of j = m - 64 doubled, exactly), so
// that 2^(n/64) is 2^floor(n/64) times entry m: an index and an exponent
// straight from n's low and high bits.
struct Exp2SixtyFourthsTurned {
  double hi[64];
  double lo[64];
  double pairs[128];
};
constexpr Exp2SixtyFourthsTurned exp2_sixty_fourths_turned() {
  Exp2SixtyFourthsTurned out{};
  for (int m = 0; m < 64; ++m) {
    const int from = m < 32 ? m + 32 : m - 32;
    const double factor = m < 32 ? 1.0 : 2.0;
    out.hi[m] = factor * kExp2SixtyFourthsHi[from];
    out.lo[m] = factor * kExp2SixtyFourthsLo[from];
    out.pairs[2 * m] = out.hi[m];
    out.pairs[2 * m + 1] = out.lo[m];
  }
  return out;
}
alignas(64) constexpr Exp2SixtyFourthsTurned kExp2SixtyFourthsTurned = exp2_sixty_fourths_turned();

}  // namespace
}  // namespace veltrane::math::detail
