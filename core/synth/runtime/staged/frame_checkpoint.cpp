/*
 * Copies voice state between a host and its twin, so that a frame can be saved and put back.
 * Saving notes which voices sounded, and restoring goes by that note, so the same voices travel
 * both ways. Silent voices hand over at most their clock, which keeps the copy small.
 */
#include "core/synth/runtime/staged/frame_checkpoint.hpp"

#include <fmt/format.h>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

// Runs before the loops, which use one count to index both pools and the sounding flags.
void check_frame_voice_counts(std::size_t host, std::size_t twin) {
  if (host != twin || host > kMaxFrameVoices) {
    base::internal_error(fmt::format("{} ({} and {})", kColdFrameVoiceCountsText, host, twin));
  }
}

void copy_voice_state(ModularVoice& into, const ModularVoice& from) {
  // A refused copy is an internal error, because carrying on would leave the frame partly copied.
  base::ensure(copy_checkpoint_node_states(into, from), kPrivateTwinResourcesText);
}

}  // namespace

bool frame_voice_sounding(const ModularVoice& voice) noexcept { return voice.is_sounding(); }

void save_frame_twin(const ModularVoicePool& host, ModularVoicePool& twin,
                     FrameSoundingFlags& sounding, bool copy_clocks) {
  const auto from = host.voices();
  const auto into = twin.voices();
  check_frame_voice_counts(from.size(), into.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    // Written for silent voices too, so a restore never reads a flag left from an earlier frame. A
    // silent voice's twin keeps older state apart from the clock.
    sounding[i] = frame_voice_sounding(from[i]);
    if (sounding[i]) {
      copy_voice_state(into[i], from[i]);
    } else if (copy_clocks) {
      into[i].clock = from[i].clock;
    }
  }
}

void restore_frame_twin(ModularVoicePool& host, const ModularVoicePool& twin,
                        const FrameSoundingFlags& sounding, bool copy_clocks) {
  const auto into = host.voices();
  const auto from = twin.voices();
  check_frame_voice_counts(into.size(), from.size());
  for (std::size_t i = 0; i < into.size(); ++i) {
    // Asks the saved flag, not the host voice: one that fell silent since the save still gets its
    // state back.
    if (sounding[i]) {
      copy_voice_state(into[i], from[i]);
    } else if (copy_clocks) {
      into[i].clock = from[i].clock;
    }
  }
}

// Only the voice travels here; held keys, current note, configuration and pedal stay as they are,
// unlike in copy_mono_checkpoint. The result must be passed to restore_mono_frame_twin as
// `sounding`.
bool save_mono_frame_twin(const mono::MonoVoiceSlot& host, mono::MonoVoiceSlot& twin,
                          bool copy_clocks) {
  const bool sounding = frame_voice_sounding(host.voice());
  if (sounding) {
    copy_voice_state(twin.voice(), host.voice());
  } else if (copy_clocks) {
    twin.voice().clock = host.voice().clock;
  }
  return sounding;
}

void restore_mono_frame_twin(mono::MonoVoiceSlot& host, const mono::MonoVoiceSlot& twin,
                             bool sounding, bool copy_clocks) {
  if (sounding) {
    copy_voice_state(host.voice(), twin.voice());
  } else if (copy_clocks) {
    host.voice().clock = twin.voice().clock;
  }
}

void copy_pool_checkpoint(ModularVoicePool& into, const ModularVoicePool& from) {
  into.checkpoint_copy(from);
}

bool pool_checkpoint_compatible(const ModularVoicePool& a, const ModularVoicePool& b) {
  return a.checkpoint_compatible(b);
}

void copy_mono_checkpoint(mono::MonoVoiceSlot& into, const mono::MonoVoiceSlot& from) {
  into.checkpoint_copy(from);
}

}  // namespace veltrane::synth
