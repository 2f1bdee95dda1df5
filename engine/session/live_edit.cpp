/*
 * Decides how an edit of a playing sound reaches the engine: as value changes, or as prepared
 * replacements of the tracks, the effects or both. plan_live_sound_edit makes that choice,
 * prepare_live_sound_edit builds what the plan asks for, and seal_live_edit stamps the result with
 * the edit's request identity and joins both parts into one group where it can. Preparation reads
 * the generations installed at that moment, so prepared_live_edit_fits compares a sealed edit with
 * the channel again before it is used.
 */
#include "engine/session/live_edit.hpp"

#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/sound/live/live_value_changes.hpp"

namespace veltrane::engine {
namespace {

// Most value updates one edit may send; the effect updates count towards the same limit as the
// instrument's.
constexpr std::uint64_t kLiveEditBudget = 256;

// Indexed by track number. Without an engine identity the list is empty, so the callers' range
// checks turn down every track.
std::vector<std::uint64_t> live_edit_generations(const AcceptedAudioSound& channel) {
  return channel.engine.engine_identity
             ? installed_track_generations(*channel.engine.engine_identity)
             : std::vector<std::uint64_t>();
}

bool live_edit_session_closed(const AcceptedAudioSound& channel) {
  const auto& tracks = channel.engine.track_mailbox.producer;
  const auto& effects = channel.effect_channel.producer;
  return tracks == nullptr || tracks->is_closed() || effects == nullptr || effects->is_closed();
}

// Updates the instrument difference sends as commands, or none when it is
// not a difference of values alone.
std::optional<std::uint64_t> live_edit_value_count(const synth::SharedProgram& from,
                                                   const synth::SharedProgram& to) {
  const sound::LivePatchChange change = sound::plan_live_patch_change(from, to);
  const auto* values = std::get_if<sound::LivePatchChange::ValueUpdates>(&change.change);
  if (values == nullptr) return std::nullopt;
  return values->updates.size();
}

bool live_edit_values_fit(std::optional<std::uint64_t> count, std::uint64_t tracks,
                          const std::optional<std::vector<sound::EffectValueUpdate>>& effects) {
  if (!count) return false;
  // Each update is counted once per track: 100 updates on 3 tracks make 300 and do not fit.
  // Saturating keeps a huge product from wrapping round to a small number that would pass.
  const std::uint64_t updates = base::saturating_mul<std::uint64_t>(*count, tracks);
  if (updates > kLiveEditBudget) return false;
  // 200 instrument updates and 100 effect updates fit singly but not together, and the program is
  // then the part replaced. An effect list over the budget is left out of the sum, because
  // live_edit_effects_fit already has the effects replaced and they no longer compete for room.
  if (updates != 0 && effects && effects->size() <= kLiveEditBudget &&
      updates + effects->size() > kLiveEditBudget) {
    return false;
  }
  return true;
}

// A bound channel's engine takes only what its recording holds.
bool recorded_as_channel_binds(const synth::StampedSnapshot& recording,
                               const AcceptedAudioSound& channel) {
  return channel.graph_binding == nullptr || recorded_in_binding(recording, channel.graph_binding);
}

// An absent list does not fit, while an empty one does: nothing has to be sent.
bool live_edit_effects_fit(const std::optional<std::vector<sound::EffectValueUpdate>>& effects) {
  return effects && effects->size() <= kLiveEditBudget;
}

}  // namespace

bool same_live_document(const sound::SealedSoundDocument& a, const sound::SealedSoundDocument& b) {
  return a.patch().same_record(b.patch()) && *a.effects() == *b.effects();
}

tl::expected<void, std::string> check_live_edit_channel(const AcceptedAudioSound& channel,
                                                        const sound::SealedSoundDocument& next) {
  if (live_edit_session_closed(channel)) {
    return tl::unexpected(std::string("Audio editing session has closed"));
  }
  // Only the error matters here. Changed topology or too many values give an empty batch without
  // an error and pass, since the plan answers those with a replacement.
  auto batch = effect_control_batch_for(*channel.document->effects(), *next.effects());
  if (!batch) return tl::unexpected(std::move(batch.error()));
  return {};
}

// An edit without replacements fits as soon as its document matches.
bool prepared_live_edit_fits(const PreparedLiveEdit& edit, const AcceptedAudioSound& channel,
                             const sound::SealedSoundDocument& next) {
  if (!same_live_document(edit.document, next)) return false;
  if (edit.track_replacement != nullptr) {
    const synth::PreparedReplacement* group = edit.track_replacement->group.get();
    if (group == nullptr || group->members.size() != channel.tracks.size()) return false;
    const std::vector<std::uint64_t> installed = live_edit_generations(channel);
    for (std::size_t i = 0; i < channel.tracks.size(); ++i) {
      const synth::PreparedMember& member = group->members[i];
      // Members must follow the channel's tracks in the same order. The range test has to come
      // before the lookup in the installed list. A member prepared against generation 4 no longer
      // fits once its track is at 5.
      if (member.handle != channel.engine.track_mailbox.handle ||
          member.track != channel.tracks[i] || member.track >= installed.size() ||
          member.expected_generation != installed[member.track]) {
        return false;
      }
    }
    // Effects joined to the group by seal_live_edit are not in effect_replacement, so their stream
    // and recording are checked here.
    if (group->effects && group->effects->stream != channel.effect_channel.stream) return false;
    if (!recorded_as_channel_binds(group->recording, channel)) return false;
    if (group->effects && !recorded_as_channel_binds(group->effects->recording, channel)) {
      return false;
    }
  }
  if (edit.effect_replacement != nullptr) {
    const synth::EffectReplacement* effects = edit.effect_replacement->replacement.get();
    if (effects == nullptr || effects->stream != channel.effect_channel.stream) return false;
    if (!recorded_as_channel_binds(effects->recording, channel)) return false;
  }
  return true;
}

// The next sound is measured against both the channel's document and the previous one; values are
// enough only if they fit from both. A channel design below a revision forces that replacement
// whatever the values: design 7 with program revision 8 replaces the program, design 8 does not.
LiveEditPlan plan_live_sound_edit(const AcceptedAudioSound& channel,
                                  const sound::SealedSoundDocument& previous,
                                  const sound::SealedSoundDocument& next,
                                  const LiveEditRevisions& revisions) {
  const fx::EffectDocument& running_effects = *channel.document->effects();
  const auto effects_from_channel =
      sound::plan_live_effect_change(running_effects, *next.effects());
  const auto effects_from_previous =
      sound::plan_live_effect_change(*previous.effects(), *next.effects());
  const std::uint64_t tracks = channel.tracks.size();
  LiveEditPlan plan;
  plan.replace_program =
      !live_edit_values_fit(live_edit_value_count(channel.document->patch(), next.patch()), tracks,
                            effects_from_channel) ||
      !live_edit_values_fit(live_edit_value_count(previous.patch(), next.patch()), tracks,
                            effects_from_previous) ||
      channel.design < revisions.program;
  plan.replace_effects = !live_edit_effects_fit(effects_from_channel) ||
                         !live_edit_effects_fit(effects_from_previous) ||
                         channel.design < revisions.effects;
  return plan;
}

// Both results stay null when the plan asks for nothing. If the effects fail, the track group
// already built is released with the local result.
tl::expected<LiveEditReplacements, std::string> prepare_live_sound_edit(
    const AcceptedAudioSound& channel, const sound::SealedSoundDocument& next,
    const LiveEditPlan& plan) {
  LiveEditReplacements prepared;
  if (plan.replace_program) {
    const std::shared_ptr<const synth::ReplacementHandle>& handle =
        channel.engine.track_mailbox.handle;
    if (handle == nullptr || channel.engine.engine_identity == nullptr) {
      return tl::unexpected(std::string("Live source editing channel is unavailable"));
    }
    const std::vector<std::uint64_t> installed = live_edit_generations(channel);
    for (const std::uint64_t track : channel.tracks) {
      if (track >= installed.size()) return tl::unexpected(std::string("Audio track unavailable"));
      // The largest 64-bit generation has no successor, so such a track is refused before a group
      // is prepared.
      if (installed[track] == std::numeric_limits<std::uint64_t>::max()) {
        return tl::unexpected(std::string("Audio generation identities exhausted"));
      }
    }
    // The same forms the control graph would choose: a continuation of the
    // installed program when the change keeps its shape, else a fresh one.
    const sound::LivePatchChange change =
        sound::plan_live_patch_change(channel.document->patch(), next.patch());
    // Points into the change above, which must outlive the group's preparation. A change of values
    // alone that still needs replacing leaves this null, so the program is compiled fresh.
    const auto* update = std::get_if<sound::LivePatchChange::ProgramUpdate>(&change.change);
    auto targets = track_targets(installed, channel.tracks);
    if (!targets) return tl::unexpected(std::move(targets.error()));
    // A recording session's graph keeps the group in its recording.
    auto group = prepare_track_group(channel.engine.track_mailbox, channel.installed_patch,
                                     next.patch(), update != nullptr ? &update->plan : nullptr,
                                     *targets, 0, channel.graph_binding);
    if (!group) return tl::unexpected(synth::fmt_replacement_recording_error(group.error()));
    prepared.tracks = std::move(*group);
  }
  if (plan.replace_effects) {
    const fx::EffectsSetup setup = fx::effects_setup_from_master_document(*next.effects());
    // Request 0 holds only until seal_live_edit writes the real identity, as with the track group.
    auto effects = prepare_graph_effects(channel.effect_channel, 0, setup, channel.graph_binding);
    if (!effects) return tl::unexpected(std::move(effects.error()));
    prepared.effects = std::move(*effects);
  }
  return prepared;
}

PreparedLiveEdit seal_live_edit(LiveEditReplacements replacements, std::uint64_t request_id,
                                sound::SealedSoundDocument document) {
  // Stamped before the join below, which moves this pointer away.
  if (replacements.effects) replacements.effects->request = request_id;
  if (replacements.tracks) {
    for (synth::PreparedMember& member : replacements.tracks->members) member.stream = request_id;
  }
  // A group that already carries effects or controls takes no more, and the effects then stay a
  // separate replacement with the same request identity. After a join the effects pointer is
  // empty, so only the track replacement is filled in.
  if (replacements.tracks && replacements.effects && !replacements.tracks->effects &&
      !replacements.tracks->controls) {
    synth::set_replacement_effects(*replacements.tracks, std::move(replacements.effects));
  }
  PreparedLiveEdit edit{nullptr, nullptr, request_id, std::move(document)};
  if (replacements.effects) {
    edit.effect_replacement = std::make_shared<PreparedEffectReplacement>(
        PreparedEffectReplacement{std::move(replacements.effects)});
  }
  if (replacements.tracks) {
    edit.track_replacement = std::make_shared<PreparedTrackReplacement>(
        PreparedTrackReplacement{std::move(replacements.tracks)});
  }
  return edit;
}

}  // namespace veltrane::engine
