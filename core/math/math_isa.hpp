// The block forms of each instruction set, as the dispatch in math.cpp
// calls them (count values from in to out).
#pragma once

#include <cstddef>

namespace veltrane::math {

struct BlockForms {
  void (*exp_f64)(const double* in, double* out, std::size_t count);
  void (*expm1_f64)(const double* in, double* out, std::size_t count);
  void (*tanh_f64)(const double* in, double* out, std::size_t count);
  void (*exp_f32)(const float* in, float* out, std::size_t count);
  void (*expm1_f32)(const float* in, float* out, std::size_t count);
  void (*tanh_f32)(const float* in, float* out, std::size_t count);
};

extern const BlockForms kScalarForms;
extern const BlockForms kSse2Forms;
extern const BlockForms kAvx2Forms;
extern const BlockForms kAvx512Forms;

}  // namespace veltrane::math
