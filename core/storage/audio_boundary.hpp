// The audio callback's boundary. An internal error raised while rendering a
// block unwinds to here, not further: the block's output becomes silence and
// the error's fixed text goes to the control side, which reports it. Nothing
// on the way allocates, locks or waits (the exception object is the C++
// runtime's own), and no budgeted storage is released while unwinding: audio
// owners outlive the block and hand displaced handles back through
// `RetireSlot` (retire_slot.hpp), so unwinding destroys none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/storage/audio_thread.hpp"

namespace veltrane::storage {

// One internal error's text on its way from the audio side to the control
// side. Holds one fault at a time: while one waits, later ones are dropped
// (the first is the one worth reporting, and the audio side cannot wait).
class AudioFaultSlot {
 public:
  AudioFaultSlot() noexcept = default;
  AudioFaultSlot(const AudioFaultSlot&) = delete;
  AudioFaultSlot& operator=(const AudioFaultSlot&) = delete;

  // Audio side: keeps a copy of `text` (cut to an internal error's capacity)
  // unless a fault is already waiting; false when it was dropped. Never
  // allocates, locks or waits; any thread may post.
  bool post(std::string_view text) noexcept;

  // Control side: the waiting fault's text, once; nothing when none waits.
  std::optional<std::string> take();

 private:
  enum State : std::uint8_t { kVacant, kWriting, kFull };

  std::atomic<std::uint8_t> state_{kVacant};
  std::size_t length_ = 0;
  char text_[base::InternalError::kTextCapacity] = {};
};

// Runs `render()` for one block as the audio thread (an `AudioThreadScope`
// is open around it). An internal error ends the render: every sample of
// `output` is set to silence (a value-initialised `Sample`) and the error's
// text is posted to `faults`; the result is then false. Any other exception
// is a fault of the program itself and ends it with its text, as at every
// other boundary.
template <class Sample, class Render>
bool render_at_audio_boundary(std::span<Sample> output, AudioFaultSlot& faults,
                              Render&& render) noexcept {
  AudioThreadScope audio;
  try {
    std::forward<Render>(render)();
    return true;
  } catch (const base::InternalError& error) {
    for (Sample& sample : output) sample = Sample{};
    faults.post(error.text());
  } catch (const std::exception& error) {
    base::abort_with(error);
  }
  return false;
}

}  // namespace veltrane::storage
