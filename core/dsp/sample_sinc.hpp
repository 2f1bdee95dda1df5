// Band-limited reading of stereo binary32 sample data at a fractional
// position: a 64-tap Kaiser-windowed sinc whose cutoff follows the read step
// between 1 and 2, in two deterministic arithmetic modes.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/dsp/sinc_kernels.hpp"
#include "core/dsp/sinc_table.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::dsp {

// How a read adds up its 64 products. Samples name them "ordered_f64" (taps
// in order) and "balanced_f64" (a fixed tree over eight lanes).
enum class SincReduction { Ordered, Balanced };

// One arithmetic mode bound to the table, with the kernels chosen for the
// processor. Immutable; shared by every thread.
struct SincReader {
  const SincCoefficientTable* table;
  SincReadKernel read_one;
  SincReadKernel read_four;
  SincReadKernel read_eight;
  std::string_view label;          // kernel level of read_one and read_four
  std::string_view batch_label;    // kernel level of read_eight
  SincAddressEight address_eight;  // null unless the processor has AVX-512F
};

struct SincReadRequest {
  std::span<const float> left;
  std::span<const float> right;  // at least as long as left
  double position;               // in source samples
  double step;                   // source samples per output sample; selects the cutoff
};

// The process-wide readers, built (with the table) on the first call, which
// allocates: force them before audio starts. Later calls are audio-safe.
const SincReader& ordered_sinc_reader();
const SincReader& balanced_sinc_reader();

// A reader with the kernels of `level` (lowered to what this machine
// supports), for comparing kernel levels; builds the table if needed.
SincReader sinc_reader_for(SincReduction reduction, cpu::VectorLevel level);

// Reads at request.position. `periodic` reads each channel as one period of
// a repeating signal; otherwise the first and last samples extend beyond the
// ends. A non-finite position gives NaN in both channels. Each channel must
// hold at least one sample and right must be at least as long as left
// (an internal error otherwise). Audio-safe: no allocation, no lock.
SincPair sinc_window_read(const SincReader& reader, const SincReadRequest& request, bool periodic);

// Exactly the results of reading the requests one by one, in request order.
// Audio-safe.
std::array<SincPair, 4> sinc_read_four(const SincReader& reader,
                                       const std::array<SincReadRequest, 4>& requests,
                                       bool periodic);
std::array<SincPair, 8> sinc_read_eight(const SincReader& reader,
                                        const std::array<SincReadRequest, 8>& requests,
                                        bool periodic);

}  // namespace veltrane::dsp
