// The twiddles the transforms were first recorded with, where they are not
// the correctly rounded cosine and sine of their angle: the first tables took
// them from the Linux build's C library, which rounds about one twiddle in
// eight hundred (binary64) or in eighty (binary32) to the other neighbour of
// the exact value. Every recorded transform, wavetable and effect digest rests
// on those bits, so a plan of a size up to the recorded one takes these values
// and the correctly rounded functions (core/math/exact_math.hpp) for the rest,
// on every system. Larger plans are correctly rounded throughout.
//
// Entries are by index i of angle 2 pi i / N for the recorded size N (a plan
// of size n <= N has its angle j at index j N / n: the angles are exactly
// those), in increasing index order. recorded_twiddles.cpp is written by the
// vt_fft_twiddle_record tool of tests/fft, and a test there checks it against
// the C library of the Linux build.
#pragma once

#include <cstdint>
#include <span>

namespace veltrane::fft {

template <class T>
struct RecordedTwiddle {
  std::uint32_t index;
  T value;
};

template <class T>
struct RecordedTwiddles {
  std::uint64_t size;  // N
  std::span<const RecordedTwiddle<T>> cosines;
  std::span<const RecordedTwiddle<T>> sines;
};

RecordedTwiddles<double> recorded_twiddles_f64() noexcept;
RecordedTwiddles<float> recorded_twiddles_f32() noexcept;

}  // namespace veltrane::fft
