/*
 * Tests the two filter cascades that colour noise, the tilt shelves and the physical spectrum,
 * from request to filtered sample. A request is first sanitised against the sample rate, then a
 * law is designed from it, retuned in place and run sample by sample. The tests hold retuning to
 * two rules: histories survive it, and a change of slope alone leaves the physical poles
 * untouched. The last group requires the vector routines that compute the physical coefficients to
 * give the same bits as the scalar one, whichever level is chosen.
 */
#include "core/synth/nodes/noise/noise_spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "core/math/math.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

constexpr double kRate = 48000.0;

SpectrumRequest request(float slope, float start, float end, float reference) {
  return {slope, start, end, reference};
}

// Compares with exact equality, so a clamped or fallback value must be the very float expected. A
// NaN left in any field fails, because NaN never equals itself.
void expect_request(const SpectrumRequest& actual, const SpectrumRequest& expected,
                    const char* name) {
  EXPECT_EQ(actual.slope, expected.slope) << name;
  EXPECT_EQ(actual.start, expected.start) << name;
  EXPECT_EQ(actual.end, expected.end) << name;
  EXPECT_EQ(actual.reference, expected.reference) << name;
}

TEST(SpectrumRequest, SanitisingClampsOrdersAndFallsBack) {
  struct Case {
    const char* name;
    double rate;
    SpectrumRequest in;
    SpectrumRequest out;
  };
  // The top depends on the rate: at 8000 Hz it falls to 3600, which is 0.45 of the rate, and a
  // reference of 30000 is pulled down to it. Frequencies below 1 Hz, negative ones included,
  // become 1. Non-finite fields take fallbacks, which still obey the top: a NaN end gives 20000 at
  // 48000 Hz but 3600 at 8000 Hz.
  const Case cases[] = {
      {"plain", kRate, request(-3.0f, 20.0f, 20000.0f, 1000.0f),
       request(-3.0f, 20.0f, 20000.0f, 1000.0f)},
      {"reversed range is swapped", kRate, request(1.0f, 5000.0f, 100.0f, 1000.0f),
       request(1.0f, 100.0f, 5000.0f, 1000.0f)},
      {"reference above the top", kRate, request(0.0f, 20.0f, 20000.0f, 30000.0f),
       request(0.0f, 20.0f, 20000.0f, 20000.0f)},
      {"low rate lowers the top", 8000.0, request(0.0f, 20.0f, 20000.0f, 30000.0f),
       request(0.0f, 20.0f, 3600.0f, 3600.0f)},
      {"below one hertz", kRate, request(0.0f, 0.1f, -5.0f, 0.0f), request(0.0f, 1.0f, 1.0f, 1.0f)},
      {"non-finite values", kRate, request(NAN, NAN, INFINITY, NAN),
       request(-3.0103f, 20.0f, 20000.0f, 1000.0f)},
      {"slope clamped", kRate, request(9.0f, 20.0f, 20000.0f, 1000.0f),
       request(6.0f, 20.0f, 20000.0f, 1000.0f)},
      {"non-finite fallbacks under a low top", 8000.0, request(-7.0f, NAN, NAN, NAN),
       request(-6.0f, 20.0f, 3600.0f, 1000.0f)},
  };
  for (const Case& c : cases)
    expect_request(sanitise_spectrum_request(c.in, c.rate), c.out, c.name);
}

TEST(SpectrumLaws, SectionCountsAndRatesAreLimited) {
  struct Case {
    std::uint32_t sections;
    std::uint32_t count;
  };
  // Zero sections still yield one, and 40 are cut to 32, so a law has at least one section and at
  // most 32.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{32, 32}, Case{40, 32}}) {
    EXPECT_EQ(tilt_shelf_law(kRate, c.sections, {}).count, c.count);
    EXPECT_EQ(physical_spectrum_law(kRate, c.sections, {}).count, c.count);
  }
  // A NaN rate falls back to 48000, while finite rates are clamped to the range 8000 to 1536000.
  EXPECT_EQ(tilt_shelf_law(NAN, 4, {}).sample_rate, 48000.0);
  EXPECT_EQ(tilt_shelf_law(1000.0, 4, {}).sample_rate, 8000.0);
  EXPECT_EQ(physical_spectrum_law(1e7, 4, {}).sample_rate, 1536000.0);
}

TEST(SpectrumLaws, ZeroSlopePassesTheInputUnchanged) {
  TiltShelfLaw tilt = tilt_shelf_law(kRate, 12, request(0.0f, 20.0f, 20000.0f, 1000.0f));
  PhysicalSpectrumLaw physical =
      physical_spectrum_law(kRate, 12, request(0.0f, 20.0f, 20000.0f, 1000.0f));
  std::mt19937 random(5);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (int i = 0; i < 5000; ++i) {
    const double x = uniform(random);
    // Exact equality is intended: at slope 0 the whole cascade has to hand the sample through
    // without even a rounding error.
    ASSERT_EQ(tilt_shelf_process(tilt, x), x) << i;
    ASSERT_EQ(physical_spectrum_process(physical, x), x) << i;
  }
}

// Leaves the histories out, so two laws match here by design and not by the signal they have seen.
// The loop covers the whole section array, including slots beyond count.
void expect_same_tilt(const TiltShelfLaw& a, const TiltShelfLaw& b, const char* name) {
  expect_request(a.request, b.request, name);
  EXPECT_EQ(a.frequencies, b.frequencies) << name;
  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    EXPECT_EQ(a.sections[i].b0, b.sections[i].b0) << name << " " << i;
    EXPECT_EQ(a.sections[i].b1, b.sections[i].b1) << name << " " << i;
    EXPECT_EQ(a.sections[i].a1, b.sections[i].a1) << name << " " << i;
  }
}

TEST(SpectrumLaws, UnchangedRequestsKeepEverything) {
  const SpectrumRequest start = request(-3.0f, 50.0f, 10000.0f, 1000.0f);
  TiltShelfLaw tilt = tilt_shelf_law(kRate, 8, start);
  const TiltShelfLaw tilt_before = tilt;
  tilt_shelf_retune(tilt, start);
  expect_same_tilt(tilt, tilt_before, "same request");
  // -0 equals 0: the requests are compared by value, not by bits.
  TiltShelfLaw flat = tilt_shelf_law(kRate, 8, request(0.0f, 50.0f, 10000.0f, 1000.0f));
  // A retune that saw a change here would store the new request and with it the sign of -0. The
  // clear sign bit checked below shows that the stored request was left alone.
  tilt_shelf_retune(flat, request(-0.0f, 50.0f, 10000.0f, 1000.0f));
  EXPECT_FALSE(std::signbit(flat.request.slope));
}

TEST(SpectrumLaws, SlopeOnlyChangesKeepThePhysicalPoles) {
  PhysicalSpectrumLaw law =
      physical_spectrum_law(kRate, 16, request(-3.0f, 50.0f, 10000.0f, 1000.0f));
  const PhysicalSpectrumLaw before = law;
  physical_spectrum_retune(law, request(2.0f, 50.0f, 10000.0f, 1000.0f));
  // Bitwise comparison shows that the poles were kept, or at least reproduced to the last bit.
  // Only the numerator side, such as b0, may follow the slope.
  EXPECT_EQ(std::memcmp(&law.poles, &before.poles, sizeof law.poles), 0);
  EXPECT_EQ(law.frequencies, before.frequencies);
  EXPECT_NE(law.sections.b0, before.sections.b0);
  // The poles' own coefficients stay too.
  EXPECT_EQ(law.sections.a1, before.sections.a1);
  // The slope stays at 2 and only the start moves from 50 to 60 Hz, so the changed poles and a1
  // come from the frequency range alone.
  physical_spectrum_retune(law, request(2.0f, 60.0f, 10000.0f, 1000.0f));
  EXPECT_NE(law.poles.c0, before.poles.c0);
  EXPECT_NE(law.sections.a1, before.sections.a1);
}

TEST(SpectrumLaws, RetuneKeepsHistories) {
  TiltShelfLaw tilt = tilt_shelf_law(kRate, 4, request(-3.0f, 20.0f, 20000.0f, 1000.0f));
  PhysicalSpectrumLaw physical =
      physical_spectrum_law(kRate, 4, request(-3.0f, 20.0f, 20000.0f, 1000.0f));
  // One non-zero sample fills the histories first. With histories of 0, a retune that cleared them
  // would go unnoticed.
  tilt_shelf_process(tilt, 0.5);
  physical_spectrum_process(physical, 0.5);
  const double tilt_history = tilt.sections[0].history;
  const double physical_history = physical.sections.s1[0];
  // All four request fields change at once, so this takes a full redesign and not a shortcut for
  // equal or slope-only requests.
  tilt_shelf_retune(tilt, request(3.0f, 100.0f, 8000.0f, 500.0f));
  physical_spectrum_retune(physical, request(3.0f, 100.0f, 8000.0f, 500.0f));
  EXPECT_NE(tilt_history, 0.0);
  EXPECT_EQ(tilt.sections[0].history, tilt_history);
  EXPECT_EQ(physical.sections.s1[0], physical_history);
}

// The magnitude of the tilt cascade at f, from its analog prototype: each
// section is (s + z) / (s + p) scaled by o, evaluated at the warped
// frequency. Independent of the bilinear coefficients.
TEST(SpectrumLaws, TiltCascadeHasUnityGainAtTheReference) {
  for (const float reference : {100.0f, 1000.0f, 7000.0f}) {
    TiltShelfLaw law = tilt_shelf_law(kRate, 10, request(-4.5f, 20.0f, 20000.0f, reference));
    // Gain at the reference measured through the digital sections.
    const double w = 2.0 * M_PI * reference / kRate;
    std::complex<double> h = 1.0;
    // Evaluates the cascade on the unit circle, where z^-1 is e^(-jw). For a reference of 1000 Hz,
    // w is 2 pi * 1000 / 48000, about 0.131 radians. The section responses multiply into h, and
    // only their product has to be 1; single sections may be above or below it.
    const std::complex<double> z_inverse = std::polar(1.0, -w);
    for (std::uint32_t i = 0; i < law.count; ++i) {
      const TiltSection& s = law.sections[i];
      h *= (s.b0 + s.b1 * z_inverse) / (1.0 + s.a1 * z_inverse);
    }
    EXPECT_NEAR(std::abs(h), 1.0, 1e-9) << reference;
  }
}

TEST(SpectrumLaws, NonFiniteCascadesHealThemselves) {
  TiltShelfLaw tilt = tilt_shelf_law(kRate, 4, request(-3.0f, 20.0f, 20000.0f, 1000.0f));
  PhysicalSpectrumLaw physical =
      physical_spectrum_law(kRate, 4, request(-3.0f, 20.0f, 20000.0f, 1000.0f));
  tilt_shelf_process(tilt, 0.7);
  physical_spectrum_process(physical, 0.7);
  // The bad value sits in the third of four tilt sections, and in the second physical one, so
  // healing cannot depend on the first section being the broken one.
  tilt.sections[2].history = INFINITY;
  physical.sections.s1[1] = NAN;
  // The sample that meets the bad history comes out as 0 and clears every section, not just the
  // broken one. The sound therefore restarts from silence instead of carrying NaN on through the
  // recursion.
  EXPECT_EQ(tilt_shelf_process(tilt, 0.1), 0.0);
  EXPECT_EQ(physical_spectrum_process(physical, 0.1), 0.0);
  for (const TiltSection& s : tilt.sections) EXPECT_EQ(s.history, 0.0);
  // Checks the sections in use, up to count, and both history values of each.
  for (std::uint32_t i = 0; i < physical.count; ++i) {
    EXPECT_EQ(physical.sections.s1[i], 0.0);
    EXPECT_EQ(physical.sections.s2[i], 0.0);
  }
  // The input guard: non-finite reads as 0, huge values are limited.
  EXPECT_EQ(tilt_shelf_process(tilt, NAN), 0.0);
  EXPECT_LE(std::fabs(tilt_shelf_process(tilt, 1e300)), 1e6);
}

TEST(NoiseCoefficientKernel, ChoiceFollowsSectionsAndVectorLevel) {
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  struct Case {
    cpu::VectorLevel limit;
    std::uint32_t sections;
    NoiseCoefficientKernel kernel;
  };
  // The section count must fill at least one vector of doubles: four for AVX, eight for AVX-512F.
  // Thus 3 sections stay scalar and 7 use AVX even where AVX-512F is available. The AVX2 level has
  // no kernel of its own and shares the AVX one.
  const Case cases[] = {
      {cpu::VectorLevel::Avx512f, 3, NoiseCoefficientKernel::Scalar},
      {cpu::VectorLevel::Avx512f, 4, NoiseCoefficientKernel::Avx},
      {cpu::VectorLevel::Avx512f, 7, NoiseCoefficientKernel::Avx},
      {cpu::VectorLevel::Avx512f, 8, NoiseCoefficientKernel::Avx512f},
      {cpu::VectorLevel::Avx2, 32, NoiseCoefficientKernel::Avx},
      {cpu::VectorLevel::Avx, 32, NoiseCoefficientKernel::Avx},
      {cpu::VectorLevel::Scalar, 32, NoiseCoefficientKernel::Scalar},
  };
  for (const Case& c : cases) {
    // A limit above the detected level cannot raise it, so such rows are skipped rather than
    // expected to pass.
    if (c.limit > detected) continue;
    cpu::ScopedVectorLevelLimit limit(c.limit);
    EXPECT_EQ(choose_noise_coefficient_kernel(c.sections), c.kernel)
        << cpu::vector_level_name(c.limit) << " " << c.sections;
    // The law records the kernel picked while it was built, which must agree with the choice made
    // directly.
    EXPECT_EQ(physical_spectrum_law(kRate, c.sections, {}).kernel, c.kernel);
  }
}

TEST(NoiseCoefficientKernel, VectorRoutinesEqualTheScalarBitForBit) {
  std::vector<NoiseCoefficientKernel> kernels;
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  if (detected >= cpu::VectorLevel::Avx) kernels.push_back(NoiseCoefficientKernel::Avx);
  if (detected >= cpu::VectorLevel::Avx512f) kernels.push_back(NoiseCoefficientKernel::Avx512f);
  if (kernels.empty()) GTEST_SKIP() << "no vector level on this machine";
  // The fixed seed makes each run draw the same trials, so the trial number in a failure message
  // identifies the case.
  std::mt19937_64 random(19);
  std::uniform_real_distribution<double> slope(-6.0, 6.0);
  std::uniform_real_distribution<double> log_hz(0.0, std::log(20000.0));
  std::uniform_int_distribution<std::uint32_t> sections(1, 32);
  for (int trial = 0; trial < 300; ++trial) {
    const double rate = trial % 3 == 0 ? 8000.0 : (trial % 3 == 1 ? 48000.0 : 192000.0);
    // The exponential of a uniform logarithm spreads the frequencies evenly per octave from 1 to
    // 20000 Hz. The two ends are not sorted, so many trials also pass through the swap of a
    // reversed range.
    float a = static_cast<float>(std::exp(log_hz(random)));
    float b = static_cast<float>(std::exp(log_hz(random)));
    // Every tenth request is flat, so the identity sections are compared too.
    const float s = trial % 10 == 0 ? 0.0f : static_cast<float>(slope(random));
    const SpectrumRequest r = request(s, a, b, static_cast<float>(std::exp(log_hz(random))));
    const std::uint32_t count = sections(random);
    PhysicalSpectrumLaw scalar;
    {
      // The limit lasts only for this block, which makes the law below the scalar reference. The
      // kernels under test are later passed by name and do not depend on the limit.
      cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
      scalar = physical_spectrum_law(rate, count, r);
    }
    ASSERT_EQ(scalar.kernel, NoiseCoefficientKernel::Scalar);
    // Every request the sanitiser lets through designs finite sections.
    for (std::uint32_t i = 0; i < scalar.count; ++i) {
      for (const double c : {scalar.sections.a1[i], scalar.sections.a2[i], scalar.sections.b0[i],
                             scalar.sections.b1[i], scalar.sections.b2[i]}) {
        ASSERT_TRUE(std::isfinite(c)) << trial << " section " << i;
      }
    }
    const TiltShelfLaw tilt = tilt_shelf_law(rate, count, r);
    for (std::uint32_t i = 0; i < tilt.count; ++i) {
      ASSERT_TRUE(std::isfinite(tilt.sections[i].b0) && std::isfinite(tilt.sections[i].b1) &&
                  std::isfinite(tilt.sections[i].a1))
          << trial << " section " << i;
    }
    for (const NoiseCoefficientKernel kernel : kernels) {
      PhysicalPoleSets poles;
      PhysicalSections sections_out;
      physical_pole_sets(kernel, scalar.sample_rate, scalar.frequencies, scalar.count, poles);
      // Rebuilds the kernel's inputs from the law's sanitised request, not from r, whose values
      // may have been clamped or swapped. 6.0206 is 20 log10(2), the decibels in a factor of two,
      // so a slope of -3.0103 gives exp(0.5 * log_step) and a slope of 0 gives 1. The results are
      // compared bit for bit, so this expression must round as the law's own does.
      const double zero_ratio = math::exp(static_cast<double>(scalar.request.slope) /
                                          -6.020599913279624 * scalar.log_step);
      // Half the angular frequency of the reference: 1000 Hz at 48000 Hz gives sin(0.0654), and
      // about 0.00428 once squared.
      const double sine = math::sin(M_PI * scalar.request.reference / scalar.sample_rate);
      physical_coefficients(kernel, scalar.sample_rate, scalar.frequencies, scalar.count,
                            zero_ratio, sine * sine, poles, sections_out);
      // memcmp covers the whole structures, so unused slots beyond count and the untouched
      // histories have to agree too, and -0 differs from 0.
      ASSERT_EQ(std::memcmp(&poles, &scalar.poles, sizeof poles), 0) << trial;
      ASSERT_EQ(std::memcmp(&sections_out, &scalar.sections, sizeof sections_out), 0) << trial;
    }
  }
}

TEST(NoiseCoefficientKernel, LawsBuiltAtEveryLevelAreIdentical) {
  const SpectrumRequest r = request(-2.5f, 30.0f, 15000.0f, 700.0f);
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  // Covers counts that divide evenly into vectors of four or eight and counts that leave a
  // remainder: 7 and 13 do so for both widths.
  for (const std::uint32_t count : {4u, 7u, 8u, 13u, 32u}) {
    PhysicalSpectrumLaw reference;
    {
      cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
      reference = physical_spectrum_law(kRate, count, r);
      // Only the slope differs from r, so the comparison also covers the path that reuses the
      // poles and recomputes the rest.
      physical_spectrum_retune(reference, request(1.5f, 30.0f, 15000.0f, 700.0f));
    }
    for (const cpu::VectorLevel level : {cpu::VectorLevel::Avx, cpu::VectorLevel::Avx512f}) {
      if (level > detected) continue;
      cpu::ScopedVectorLevelLimit limit(level);
      PhysicalSpectrumLaw law = physical_spectrum_law(kRate, count, r);
      physical_spectrum_retune(law, request(1.5f, 30.0f, 15000.0f, 700.0f));
      EXPECT_EQ(std::memcmp(&law.sections, &reference.sections, sizeof law.sections), 0)
          << count << " " << cpu::vector_level_name(level);
      EXPECT_EQ(std::memcmp(&law.poles, &reference.poles, sizeof law.poles), 0) << count;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
