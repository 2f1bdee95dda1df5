// Voices whose state a test sets and reads directly, logging every start,
// release and stop into a list reserved in advance (so that logging does not
// allocate inside an allocation check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/synth/voice/note.hpp"

namespace veltrane::synth::test {

// Events compare by value, so a test can match a whole expected log. Only starts fill in the key:
// a release or stop is logged with key 0 and no id, and the voice index tells which voice it hit.
struct VoiceEvent {
  enum class Kind : std::uint8_t { StartKey, StartIdentified, Release, Stop };
  Kind kind = Kind::StartKey;
  std::size_t voice = 0;
  std::uint8_t key = 0;
  std::optional<NoteId> id;
  friend bool operator==(const VoiceEvent&, const VoiceEvent&) = default;
};

// The log must be set before a start, release or stop, since each writes through it unchecked.
// Fields such as sounding are plain, so a test can put a voice in a state without adding an event.
struct FakeVoice {
  std::size_t index = 0;
  std::vector<VoiceEvent>* log = nullptr;
  bool sounding = false;
  bool gated = false;
  NoteStart started;
  ExpressionValues targets{};
  ExpressionValues channel{};
  bool channel_snapped = false;
  ExpressionValues global{};
  int renders = 0;
  int shape = 0;
  bool admits_checkpoint = true;

  bool is_sounding() const { return sounding; }
  bool is_gated() const { return gated; }
  // Leaves started alone, so after a key start it still holds the last identified start, if there
  // was one.
  void start_key(std::uint8_t key, float, float) {
    sounding = gated = true;
    log->push_back({VoiceEvent::Kind::StartKey, index, key, std::nullopt});
  }
  void start_identified(const NoteStart& start) {
    sounding = gated = true;
    started = start;
    log->push_back({VoiceEvent::Kind::StartIdentified, index, start.pitch, start.id});
  }
  // Only the gate closes. The voice goes on sounding, as in a release tail, until stop() or the
  // test clears it.
  void release() {
    gated = false;
    log->push_back({VoiceEvent::Kind::Release, index, 0, std::nullopt});
  }
  void stop() {
    sounding = gated = false;
    log->push_back({VoiceEvent::Kind::Stop, index, 0, std::nullopt});
  }
  // Adds to the buffers instead of overwriting them, so the output counts the voices mixed: two
  // voices over silence give 2.0 left and 4.0 right.
  void render(std::span<float> left, std::span<float> right, std::size_t frames) {
    ++renders;
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] += 1.0f;
      right[i] += 2.0f;
    }
  }
  void set_expression_targets(const ExpressionValues& values) { targets = values; }
  void apply_channel_expression(const ExpressionValues& values, bool snap) {
    channel = values;
    channel_snapped = snap;
  }
  void set_expression(const ExpressionValues& values) { global = values; }
  bool checkpoint_admits(const FakeVoice&) const { return admits_checkpoint; }
  // A refusal changes nothing. Otherwise just the two state flags are copied; index, log,
  // expressions and counters stay this voice's own.
  bool copy_checkpoint_node_states(const FakeVoice& from) {
    if (!admits_checkpoint) return false;
    sounding = from.sounding;
    gated = from.gated;
    return true;
  }
  bool same_shape(const FakeVoice& other) const { return shape == other.shape; }
};

// Every voice keeps a pointer to the caller's log, which must outlive them and stay at its
// address. Nothing is reserved here.
inline std::vector<FakeVoice> fake_voices(std::size_t count, std::vector<VoiceEvent>& log) {
  std::vector<FakeVoice> voices(count);
  for (std::size_t i = 0; i < count; ++i) {
    voices[i].index = i;
    voices[i].log = &log;
  }
  return voices;
}

}  // namespace veltrane::synth::test
