// The guitar's body resonator: three band-pass modes of the top plate mixed
// onto the dry string, then a high-pass against rumble and a low-pass that
// rounds the top.
#pragma once

#include "core/filter/state_variable.hpp"

namespace veltrane::synth {

class GuitarBody {
 public:
  // The modes sit at 110, 205 and 435 Hz divided by `body_size`.
  GuitarBody(float sample_rate, float body_size) noexcept;

  void set_size(float body_size) noexcept;
  // `amount` scales the modes against the dry string.
  float tick(float x, float amount) noexcept;
  void clear() noexcept;

 private:
  filter::TptStateVariableFilter modes_[3];
  filter::TptStateVariableFilter highpass_;
  filter::TptStateVariableFilter lowpass_;
};

}  // namespace veltrane::synth
