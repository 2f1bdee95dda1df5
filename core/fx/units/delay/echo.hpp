// The echo: a stereo delay whose two lines share one write index, with a
// gliding delay time (at most half a frame per frame, so a change bends the
// pitch rather than clicking), an L/R offset, damped feedback, ping-pong and
// the shared wet output stage. The unit remembers the values it last applied
// so that it acts only on a change, wherever the change came from.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/fx/units/common/delay_lines.hpp"
#include "core/fx/units/common/wet_stages.hpp"

namespace veltrane::fx {

// Values in the kind's descriptor order.
inline constexpr std::size_t kEchoValueCount = 10;

struct EchoUnit {
  double rate = 48000;
  double delay = 1;
  double delay_target = 1;
  double delay_factor = 1;
  double feedback = 0.35;
  double feedback_target = 0.35;
  double feedback_factor = 1;
  double mix = 0.25;
  double mix_target = 0.25;
  double mix_factor = 1;
  double damping_factor = 1;
  double damping_left = 0;
  double damping_right = 0;
  // Pushed in step, so their write indices stay equal.
  HistoryLine left;
  HistoryLine right;
  double frames_per_ms = 48;
  double offset_factor = 1;
  double offset = 0;
  double offset_target = 0;
  bool offset_running = false;
  WetOutputStage wet;
  bool ping_pong = false;
  bool running = false;
  // The values as last applied, for change detection.
  std::array<double, kEchoValueCount> applied{};
};

// Lines of `line_length` frames each; the six values are delay ms, feedback,
// mix, damping Hz, time constant ms and ping-pong.
EchoUnit echo_new(std::uint64_t line_length, double rate, std::span<const double, 6> values);
// All ten values: the six above, then the L/R offset ms, wet low cut, wet
// high cut and width.
EchoUnit echo_build(std::uint64_t line_length, double rate, std::span<const double> values);
void echo_set_parameters(EchoUnit& unit, std::span<const double, 6> values);
// A non-finite offset is ignored.
void echo_set_offset(EchoUnit& unit, double offset_ms) noexcept;
// Applies only the groups whose values changed since they were last applied.
void echo_update(EchoUnit& unit, std::span<const double> values);
std::array<float, 2> echo_process_frame(EchoUnit& unit, float left, float right) noexcept;
// `frames` interleaved stereo frames in place, each as `echo_process_frame`
// gives it. While every glide rests and the wet filters and width are
// neutral, the read positions hold, so the reads walk the lines in step with
// the writes and nothing is searched per frame.
void echo_process_block(EchoUnit& unit, float* interleaved, std::size_t frames) noexcept;
void echo_reset(EchoUnit& unit) noexcept;
bool echo_is_silent(const EchoUnit& unit) noexcept;

}  // namespace veltrane::fx
