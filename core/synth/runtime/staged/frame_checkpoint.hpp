// Voice checkpoints of a modular instance: the frame save and restore that
// let the staged render undo one frame of every voice through a cold twin,
// and the whole-pool and mono-slot copies between two banks of one shape.
// Saves and restores run on the audio thread and never allocate; every
// refusal guards an invariant of the twin's construction and is fatal.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/runtime/mono_slot/mono_slot.hpp"
#include "core/synth/voice/voice_pool.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxFrameVoices = 64;
inline constexpr std::string_view kColdFrameVoiceCountsText = "cold frame voice counts";
inline constexpr std::string_view kPrivateTwinResourcesText =
    "private frame twins retain exact resources";

using ModularVoicePool = VoicePool<ModularVoice>;
// One flag per voice: set when the save copied the voice's whole state.
using FrameSoundingFlags = std::array<bool, kMaxFrameVoices>;

// A voice whose envelope is not idle or whose return still holds a tail.
bool frame_voice_sounding(const ModularVoice& voice) noexcept;

// Sounding voices are copied whole into the twin; the others copy only
// their clock, and only when `copy_clocks` is set. Both pools have the same
// voice count (at most 64).
void save_frame_twin(const ModularVoicePool& host, ModularVoicePool& twin,
                     FrameSoundingFlags& sounding, bool copy_clocks);
// The mirror of the save with the flags it wrote.
void restore_frame_twin(ModularVoicePool& host, const ModularVoicePool& twin,
                        const FrameSoundingFlags& sounding, bool copy_clocks);

// The same for the one voice of a mono slot; answers whether it sounded.
bool save_mono_frame_twin(const mono::MonoVoiceSlot& host, mono::MonoVoiceSlot& twin,
                          bool copy_clocks);
void restore_mono_frame_twin(mono::MonoVoiceSlot& host, const mono::MonoVoiceSlot& twin,
                             bool sounding, bool copy_clocks);

// Every voice and the pool's bookkeeping; every voice pair is admitted
// before any state is copied.
void copy_pool_checkpoint(ModularVoicePool& into, const ModularVoicePool& from);
bool pool_checkpoint_compatible(const ModularVoicePool& a, const ModularVoicePool& b);
void copy_mono_checkpoint(mono::MonoVoiceSlot& into, const mono::MonoVoiceSlot& from);

}  // namespace veltrane::synth
