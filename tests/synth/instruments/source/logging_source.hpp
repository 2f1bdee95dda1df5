// A test instrument that records the note, pedal and reset calls it receives
// in a log reserved up front (so recording allocates nothing) and keeps the
// note identities it plays in a fixed table.
#pragma once

#include <bitset>
#include <cstdint>
#include <ostream>
#include <vector>

#include "core/base/overloaded.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"

namespace veltrane::synth::test {

enum class Call : std::uint8_t {
  NoteOn,
  NoteOff,
  Pedal,
  IdOn,
  IdOff,
  IdOther,
  AllNotesOff,
  AllSoundOff,
  Reset
};

struct Logged {
  Call call;
  std::uint64_t value = 0;
  friend bool operator==(const Logged&, const Logged&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Logged& logged) {
    constexpr const char* kNames[] = {"NoteOn",  "NoteOff",     "Pedal",       "IdOn", "IdOff",
                                      "IdOther", "AllNotesOff", "AllSoundOff", "Reset"};
    return out << kNames[static_cast<int>(logged.call)] << "(" << logged.value << ")";
  }
};

class LoggingSource : public InstrumentSource {
 public:
  static constexpr std::size_t kIds = 1024;

  explicit LoggingSource(bool handles_pedal = false) : handles_pedal_(handles_pedal) {
    log.reserve(4096);
  }

  std::vector<Logged> log;
  // Identities below kIds that sound.
  std::bitset<kIds> active;
  bool refuse_starts = false;

  void note_on(std::uint8_t key, float, float) override { log.push_back({Call::NoteOn, key}); }
  void note_off(std::uint8_t key) override { log.push_back({Call::NoteOff, key}); }
  void set_sustain_pedal(bool down) override { log.push_back({Call::Pedal, down ? 1u : 0u}); }
  bool handles_sustain_pedal() const override { return handles_pedal_; }
  bool supports_identified_notes() const override { return true; }
  bool is_note_id_active(NoteId id) const override { return id < kIds && active[id]; }
  bool identified_note(const IdentifiedNoteEvent& event) override {
    return std::visit(base::Overloaded{
                          [&](const IdentifiedNoteEvent::On& on) { return start(on.start); },
                          [&](const IdentifiedNoteEvent::OnChannel& on) { return start(on.start); },
                          [&](const IdentifiedNoteEvent::Off& off) {
                            log.push_back({Call::IdOff, off.id});
                            if (!is_note_id_active(off.id)) return false;
                            active[off.id] = false;
                            return true;
                          },
                          [&](const auto&) {
                            log.push_back({Call::IdOther, 0});
                            return true;
                          },
                      },
                      event.event);
  }
  void all_notes_off() override { log.push_back({Call::AllNotesOff, 0}); }
  void all_sound_off() override { log.push_back({Call::AllSoundOff, 0}); }
  void apply_settings(const InstrumentSettings&) override {}
  void render(std::span<float> left, std::span<float> right) override {
    rendered_frames = std::min(left.size(), right.size());
  }
  void render_with_workers(std::span<float> left, std::span<float> right) override {
    render(left, right);
  }
  bool is_idle() const override { return active.none(); }
  std::uint64_t active_voices() const override { return active.count(); }
  bool is_key_sounding(std::uint8_t) const override { return false; }
  void reset_voices() override { log.push_back({Call::Reset, 0}); }

  std::size_t rendered_frames = 0;

 private:
  bool start(const NoteStart& note) {
    log.push_back({Call::IdOn, note.id});
    if (refuse_starts || note.id >= kIds) return false;
    active[note.id] = true;
    return true;
  }

  bool handles_pedal_;
};

inline IdentifiedNoteEvent id_on(NoteId id, float velocity = 0.8f) {
  NoteStart start;
  start.id = id;
  start.pitch = 60;
  start.velocity = velocity;
  return {IdentifiedNoteEvent::On{start}};
}

inline IdentifiedNoteEvent id_off(NoteId id) { return {IdentifiedNoteEvent::Off{id}}; }

}  // namespace veltrane::synth::test
