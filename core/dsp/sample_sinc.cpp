/*
 * Reads stereo sample pairs at fractional positions with a 64-tap windowed kernel, one, four or
 * eight requests at a time. A reader bundles the coefficient table with the kernels chosen for a
 * vector level. Each read checks its channels, folds far positions into range, turns position and
 * step into a table address, gathers the taps and then calls the kernel. Single and batched reads
 * share these helpers, and in both a non-finite position yields NaN.
 */
#include "core/dsp/sample_sinc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::dsp {
namespace {

constexpr double kFarPosition = 0x1p63;

// A read's 64 left and then 64 right samples, when they cannot be read in place.
struct WindowCopy {
  float samples[2 * kSincTaps];
};

// Relies on VectorLevel values being ordered from narrow to wide. Ordered reads keep the AVX
// kernels for one and four requests even with AVX-512 and switch only for eight, which is why
// label and batch_label can differ.
SincReader make_reader(SincReduction reduction, cpu::VectorLevel level) {
  namespace k = sinc_kernels;
  const bool avx512f = level >= cpu::VectorLevel::Avx512f;
  const bool avx = level >= cpu::VectorLevel::Avx;
  SincReader reader{};
  reader.table = &sinc_coefficient_table();
  reader.address_eight = avx512f ? &k::address_eight_avx512 : nullptr;
  switch (reduction) {
    case SincReduction::Balanced:
      if (avx512f) {
        reader.read_one = &k::balanced_one_avx512;
        reader.read_four = &k::balanced_four_avx512;
        reader.read_eight = &k::balanced_eight_avx512;
        reader.label = reader.batch_label = "avx512f-balanced";
      } else if (avx) {
        reader.read_one = &k::balanced_one_avx;
        reader.read_four = &k::balanced_four_avx;
        reader.read_eight = &k::balanced_eight_avx;
        reader.label = reader.batch_label = "avx-balanced";
      } else {
        reader.read_one = &k::balanced_one_sse2;
        reader.read_four = &k::balanced_four_sse2;
        reader.read_eight = &k::balanced_eight_sse2;
        reader.label = reader.batch_label = "sse2-balanced";
      }
      break;
    case SincReduction::Ordered:
      if (avx) {
        reader.read_one = &k::ordered_one_avx;
        reader.read_four = &k::ordered_four_avx;
        reader.label = "avx";
        reader.read_eight = avx512f ? &k::ordered_eight_avx512 : &k::ordered_eight_avx;
        reader.batch_label = avx512f ? "avx512f" : "avx";
      } else {
        reader.read_one = &k::ordered_one_sse2;
        reader.read_four = &k::ordered_four_sse2;
        reader.read_eight = &k::ordered_eight_sse2;
        reader.label = reader.batch_label = "sse2";
      }
      break;
  }
  return reader;
}

// An empty channel would make the later modulo divide by zero and give the clamp an upper bound of
// -1. The left length is used for both channels, so extra right samples are ignored.
void check_channels(const SincReadRequest& request) {
  base::ensure(!request.left.empty(), "sinc read channel holds no samples");
  base::ensure(request.right.size() >= request.left.size(),
               "sinc read right channel is shorter than the left channel");
}

// Brings a finite position of magnitude 2^63 or more back to where the
// integer addressing can follow it.
double normalise_far_position(double position, std::size_t length, bool periodic) {
  // The negated comparison also lets NaN through unchanged.
  if (!(std::fabs(position) >= kFarPosition) || !std::isfinite(position)) return position;
  const double n = static_cast<double>(length);
  if (periodic) {
    double remainder = std::fmod(position, n);
    // fmod keeps the sign of the position: -2^63 with 1000 samples leaves -808, which becomes 192.
    if (remainder < 0.0) remainder += n;
    return remainder;
  }
  // Far enough out that all 64 taps fall past the edge: -64 starts the window at -95 and ends it
  // at -32, so each tap takes the first sample.
  return position < 0.0 ? -64.0 : n + 64.0;
}

// The position must be finite and below 2^63 in magnitude.
SincAddress address_read(double position, double step) {
  const double floor = std::floor(position);
  SincAddress address;
  // Puts the sample at floor(position) on tap 31, with 31 taps before it and 32 after.
  address.start = base::saturating_cast<std::int64_t>(floor) - 31;
  const double e = (position - floor) * 512.0;
  // Position 100.75 gives e = 384, so phase 384 and t = 0. A tiny negative position can round e up
  // to 512; the cap then keeps phase at 511 with t = 1.
  address.phase = e >= 511.0 ? 511u : (e > 0.0 ? static_cast<std::uint32_t>(e) : 0u);
  address.t = e - address.phase;
  // Steps below 1 and NaN count as 1, and steps above 2 count as 2. Step 1.25 gives level 8 with u
  // = 0; step 2 gives level 31 with u = 1.
  const double s = std::clamp((step != step ? 1.0 : std::max(step, 1.0)) - 1.0, 0.0, 1.0);
  const double f = s * 32.0;
  address.level = f >= 31.0 ? 31u : (f > 0.0 ? static_cast<std::uint32_t>(f) : 0u);
  address.u = f - address.level;
  return address;
}

// Points the read at the channels in place when its 64 taps lie inside them,
// else fills `copy` by the edge rule and points at that.
void assemble_windows(const SincReadRequest& request, bool periodic, PreparedSincRead& read,
                      WindowCopy& copy) {
  const std::int64_t n = static_cast<std::int64_t>(request.left.size());
  const std::int64_t start = read.address.start;
  if (start >= 0 && start + kSincTaps <= n) {
    read.left = request.left.data() + start;
    read.right = request.right.data() + start;
    return;
  }
  const float* channels[2] = {request.left.data(), request.right.data()};
  for (int channel = 0; channel < 2; ++channel) {
    const float* source = channels[channel];
    float* window = copy.samples + channel * kSincTaps;
    if (periodic) {
      // The remainder can be negative: start -5 with 100 samples becomes index 95. The loop copies
      // 5 samples, wraps to 0 and copies 59 more; a channel shorter than the window wraps several
      // times.
      std::int64_t index = start % n;
      if (index < 0) index += n;
      std::int64_t copied = 0;
      while (copied < kSincTaps) {
        const std::int64_t run = std::min<std::int64_t>(n - index, kSincTaps - copied);
        std::memcpy(window + copied, source + index, static_cast<std::size_t>(run) * sizeof(float));
        copied += run;
        index = 0;
      }
    } else {
      for (int i = 0; i < kSincTaps; ++i) {
        window[i] = source[std::clamp<std::int64_t>(start + i, 0, n - 1)];
      }
    }
  }
  read.left = copy.samples;
  read.right = copy.samples + kSincTaps;
}

// Reads several requests with one kernel call. Non-finite positions are read
// at position 0 (the result is replaced by NaN) so the kernel never sees
// index arithmetic on them.
template <std::size_t kCount>
std::array<SincPair, kCount> read_batch(const SincReader& reader,
                                        const std::array<SincReadRequest, kCount>& requests,
                                        bool periodic, SincReadKernel kernel) {
  double positions[kCount];
  double steps[kCount];
  bool finite[kCount];
  // The vector address routine is used only if all eight requests qualify; one position or step
  // out of range, or a NaN step, sends the whole batch through address_read().
  bool vector_addressable = reader.address_eight != nullptr && kCount == 8;
  for (std::size_t i = 0; i < kCount; ++i) {
    check_channels(requests[i]);
    finite[i] = std::isfinite(requests[i].position);
    positions[i] =
        finite[i] ? normalise_far_position(requests[i].position, requests[i].left.size(), periodic)
                  : 0.0;
    steps[i] = requests[i].step;
    vector_addressable = vector_addressable && positions[i] >= 0.0 && positions[i] < 0x1p31 &&
                         steps[i] >= 0.0 && steps[i] <= 2.0;
  }

  PreparedSincRead reads[kCount];
  SincAddress addresses[kCount];
  if (vector_addressable) {
    reader.address_eight(positions, steps, addresses);
  } else {
    for (std::size_t i = 0; i < kCount; ++i) addresses[i] = address_read(positions[i], steps[i]);
  }
  // Declared outside the loop because the prepared reads may point into these copies during the
  // kernel call.
  WindowCopy copies[kCount];
  for (std::size_t i = 0; i < kCount; ++i) {
    reads[i].address = addresses[i];
    assemble_windows(requests[i], periodic, reads[i], copies[i]);
  }

  std::array<SincPair, kCount> out;
  kernel(reader.table->values.data(), reads, out.data());
  for (std::size_t i = 0; i < kCount; ++i) {
    if (!finite[i]) {
      out[i] = SincPair{std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::quiet_NaN()};
    }
  }
  return out;
}

}  // namespace

const SincReader& ordered_sinc_reader() {
  // Chosen once, on the first call, so a later change of the active level does not affect this
  // reader.
  static const SincReader reader = make_reader(SincReduction::Ordered, cpu::active_vector_level());
  return reader;
}

const SincReader& balanced_sinc_reader() {
  static const SincReader reader = make_reader(SincReduction::Balanced, cpu::active_vector_level());
  return reader;
}

SincReader sinc_reader_for(SincReduction reduction, cpu::VectorLevel level) {
  // Capped at the detected level, so asking for more than the processor has falls back to a
  // narrower kernel.
  return make_reader(reduction, std::min(level, cpu::detected_vector_level()));
}

SincPair sinc_window_read(const SincReader& reader, const SincReadRequest& request, bool periodic) {
  // Runs before the non-finite test, so a bad channel is caught whatever the position.
  check_channels(request);
  // Infinite positions would saturate the index arithmetic and overflow it.
  if (!std::isfinite(request.position)) {
    return SincPair{std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::quiet_NaN()};
  }
  PreparedSincRead read;
  read.address = address_read(
      normalise_far_position(request.position, request.left.size(), periodic), request.step);
  WindowCopy copy;
  assemble_windows(request, periodic, read, copy);
  SincPair out;
  reader.read_one(reader.table->values.data(), &read, &out);
  return out;
}

std::array<SincPair, 4> sinc_read_four(const SincReader& reader,
                                       const std::array<SincReadRequest, 4>& requests,
                                       bool periodic) {
  return read_batch(reader, requests, periodic, reader.read_four);
}

std::array<SincPair, 8> sinc_read_eight(const SincReader& reader,
                                        const std::array<SincReadRequest, 8>& requests,
                                        bool periodic) {
  return read_batch(reader, requests, periodic, reader.read_eight);
}

}  // namespace veltrane::dsp
