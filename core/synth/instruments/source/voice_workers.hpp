// What a source and the engine's background voice workers share: the pool
// seen as an interface (built above the engine, on a work-stealing pool),
// the voices of one source as the pool sees them, and the per-voice scratch
// a parallel chunk renders into.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::synth {

// A parallel block is cut into chunks of this many frames.
inline constexpr std::size_t kVoiceWorkerChunkFrames = 256;

// One voice's share of a chunk, written by exactly one worker job.
struct VoiceWorkerScratch {
  std::array<float, kVoiceWorkerChunkFrames> left{};
  std::array<float, kVoiceWorkerChunkFrames> right{};
  std::uint64_t frames = 0;
};

// The voice slots of one source. `render_voice` may run on any worker
// thread, but for one slot on one thread at a time; the rest run on the
// calling thread.
class VoiceWorkerVoices {
 public:
  virtual ~VoiceWorkerVoices() = default;
  virtual std::size_t voice_capacity() const noexcept = 0;
  // Sounding, or holding work still to render.
  virtual bool voice_busy(std::size_t slot) const noexcept = 0;
  virtual std::size_t busy_voices() const noexcept = 0;
  // Adds the slot's next frames into both slices.
  virtual void render_voice(std::size_t slot, std::span<float> left, std::span<float> right) = 0;
  // The source's ordinary voice-by-voice render, adding into both slices.
  virtual void render_serial(std::span<float> left, std::span<float> right) = 0;
};

// The engine's background voice workers, shared by reference counting
// between the engine's slot and every source holding it.
class VoiceWorkerPool {
 public:
  virtual ~VoiceWorkerPool() = default;
  virtual std::uint64_t thread_count() const noexcept = 0;
  // Adds the block's voices into both slices; returns once every worker job
  // has finished. `scratch` holds one record per voice slot.
  virtual void render_voices(VoiceWorkerVoices& voices, std::span<VoiceWorkerScratch> scratch,
                             std::span<float> left, std::span<float> right) = 0;
};

}  // namespace veltrane::synth
