/*
 * Each sample runs through three parallel band-pass filters, whose weighted sum joins the dry
 * input before a high-pass and then a low-pass in series. The filters carry state from tick to
 * tick, so the body rings on after its input falls silent until clear zeroes it.
 */
#include "core/synth/instruments/strings/guitar_body.hpp"

#include <algorithm>

namespace veltrane::synth {
namespace {

constexpr float kModeHz[3] = {110.0f, 205.0f, 435.0f};
constexpr float kModeQ[3] = {6.5f, 8.5f, 7.0f};
// Each mode's level over its Q, so that the band-pass peak (Q) gives the level.
constexpr float kModeMix[3] = {0.54f / 6.5f, 0.3f / 8.5f, 0.18f / 7.0f};

void clear_filter(filter::TptStateVariableFilter& f) noexcept {
  f.ic1eq = 0.0f;
  f.ic2eq = 0.0f;
}

}  // namespace

GuitarBody::GuitarBody(float sample_rate, float body_size) noexcept
    : modes_{filter::tpt_svf_f32_new(sample_rate), filter::tpt_svf_f32_new(sample_rate),
             filter::tpt_svf_f32_new(sample_rate)},
      highpass_(filter::tpt_svf_f32_new(sample_rate)),
      lowpass_(filter::tpt_svf_f32_new(sample_rate)) {
  set_size(body_size);
  filter::tpt_svf_f32_update_q(highpass_, 48.0f, 0.7f);
  // The 8500 Hz limit applies at high rates; at 16000 Hz the cut-off is 5120, which stays below
  // half the rate.
  filter::tpt_svf_f32_update_q(lowpass_, std::min(0.32f * lowpass_.sample_rate, 8500.0f), 0.7f);
}

// The size is a divisor and must be above zero: 1.25 lowers the 110 Hz mode to 88 Hz.
void GuitarBody::set_size(float body_size) noexcept {
  for (int i = 0; i < 3; ++i) {
    filter::tpt_svf_f32_update_q(modes_[i], kModeHz[i] / body_size, kModeQ[i]);
  }
}

float GuitarBody::tick(float x, float amount) noexcept {
  float modes = 0.0f;
  for (int i = 0; i < 3; ++i) modes += kModeMix[i] * filter::tpt_svf_tick(modes_[i], x).bp;
  const float mixed = amount * modes + 0.72f * x;
  const float high = filter::tpt_svf_tick(highpass_, mixed).hp;
  return filter::tpt_svf_tick(lowpass_, high).lp;
}

void GuitarBody::clear() noexcept {
  for (auto& mode : modes_) clear_filter(mode);
  clear_filter(highpass_);
  clear_filter(lowpass_);
}

}  // namespace veltrane::synth
