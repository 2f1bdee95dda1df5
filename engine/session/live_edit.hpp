// Live sound edits admitted before they are published: what a new sound
// document needs of the running engine (value changes only, a new
// instrument program, new effects or both) and, when something must be
// compiled, the replacements prepared on the calling thread so that the
// engine worker only publishes them. Nothing here touches the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tl/expected.hpp>

#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/replacement/track/track_replacement.hpp"
#include "engine/session/control_graph.hpp"

namespace veltrane::engine {

struct PreparedEffectReplacement {
  std::unique_ptr<synth::EffectReplacement> replacement;
};

// One prepared member per engine track of the live sound.
struct PreparedTrackReplacement {
  std::unique_ptr<synth::PreparedReplacement> group;
};

// What admission leaves in the prepared-edit slot for the publication of
// the very document it was prepared for.
struct PreparedLiveEdit {
  std::shared_ptr<PreparedEffectReplacement> effect_replacement;
  std::shared_ptr<PreparedTrackReplacement> track_replacement;
  std::uint64_t request_id = 0;
  sound::SealedSoundDocument document;
};

// The same patch storage and an equal effects setup.
bool same_live_document(const sound::SealedSoundDocument& a, const sound::SealedSoundDocument& b);

// Whether the running engine's editing sessions are still open, and whether
// an effect change of 1 to 256 values forms a valid batch.
tl::expected<void, std::string> check_live_edit_channel(const AcceptedAudioSound& channel,
                                                        const sound::SealedSoundDocument& next);

// A stored edit for `next` that the running engine can still take as it is.
bool prepared_live_edit_fits(const PreparedLiveEdit& edit, const AcceptedAudioSound& channel,
                             const sound::SealedSoundDocument& next);

struct LiveEditPlan {
  bool replace_program = false;
  bool replace_effects = false;
};

// The service's highest revisions published with prepared replacements.
struct LiveEditRevisions {
  std::uint64_t program = 0;
  std::uint64_t effects = 0;
};

// Compares the running and the previous document with the next one.
LiveEditPlan plan_live_sound_edit(const AcceptedAudioSound& channel,
                                  const sound::SealedSoundDocument& previous,
                                  const sound::SealedSoundDocument& next,
                                  const LiveEditRevisions& revisions);

struct LiveEditReplacements {
  std::unique_ptr<synth::EffectReplacement> effects;
  std::unique_ptr<synth::PreparedReplacement> tracks;
};

// Compiles what the plan asks for against the running engine (the slow part
// of an admission).
tl::expected<LiveEditReplacements, std::string> prepare_live_sound_edit(
    const AcceptedAudioSound& channel, const sound::SealedSoundDocument& next,
    const LiveEditPlan& plan);

// Stamps the request identity and folds the effect replacement into the
// track group when the group carries no effects of its own, so that the
// edit is a single replacement.
PreparedLiveEdit seal_live_edit(LiveEditReplacements replacements, std::uint64_t request_id,
                                sound::SealedSoundDocument document);

}  // namespace veltrane::engine
