// What every node of one voice sees in one sub-sample besides its own inputs
// and controls: the voice's musical clock and its frame inputs. Plain values;
// the voice builds a frame record fresh for each sub-sample.
#pragma once

#include <cstdint>

namespace veltrane::synth {

// Musical time of one voice. The position in beats is
// beat_base + frames * tempo_bpm / (rate * 60).
struct VoiceClock {
  unsigned __int128 frames = 0;
  double beat_base = 0.0;
  double tempo_bpm = 120.0;
  // The voice's internal rate: the output rate clamped to 8000..=384000 Hz
  // (48000 when not finite) and rounded to a whole number, times the
  // oversampling factor.
  double rate = 48000.0;
  bool running = true;
};

// A clock at frame 0 for an output rate and the program's oversampling
// index (0, 1 or 2 for 1, 2 or 4 sub-samples).
VoiceClock make_voice_clock(float output_rate, std::uint8_t oversampling_index) noexcept;

// Beats since the clock's origin.
double voice_clock_beats(const VoiceClock& clock) noexcept;

struct VoiceFrameInputs {
  const VoiceClock* clock = nullptr;
  // Hz after pitch bend, glide and offsets.
  float frequency = 0.0f;
  // Key plus detune / 100.
  float note = 0.0f;
  // 1 while the key is held, else 0.
  float gate = 0.0f;
  float velocity = 0.0f;
  float signal_1 = 0.0f;
  float signal_2 = 0.0f;
  // Pitch bend, in semitones.
  float signal_0 = 0.0f;
  float signal_3 = 0.0f;
};

}  // namespace veltrane::synth
