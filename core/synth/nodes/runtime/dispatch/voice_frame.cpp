/*
 * Turns an output rate into a voice's clock and reads that clock's position in beats.
 */
#include "core/synth/nodes/runtime/dispatch/voice_frame.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::synth {

VoiceClock make_voice_clock(float output_rate, std::uint8_t oversampling_index) noexcept {
  double rate = 48000.0;
  if (std::isfinite(output_rate)) {
    rate = std::round(std::clamp(static_cast<double>(output_rate), 8000.0, 384000.0));
  }
  const double factor = oversampling_index == 2 ? 4.0 : oversampling_index == 1 ? 2.0 : 1.0;
  VoiceClock clock;
  clock.rate = rate * factor;
  return clock;
}

double voice_clock_beats(const VoiceClock& clock) noexcept {
  // At 120 bpm and 48000 Hz, 24000 frames past a zero base give 24000 * 120 / 2880000 = 1 beat.
  return clock.beat_base +
         static_cast<double>(clock.frames) * clock.tempo_bpm / (clock.rate * 60.0);
}

}  // namespace veltrane::synth
