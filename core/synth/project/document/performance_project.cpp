/*
 * Validates, assembles, saves, loads and edits a performance: a cold scene, a recorded take and an
 * optional timeline of replacements made while it played. Validation replays the timeline in
 * order, tracking which source sits on each track and which effects setup is in force, so an entry
 * is judged against the state left by those before it. Encoding stores repeated snapshots once and
 * lets entries refer to them by index; decoding rebuilds the snapshots, then validates the result.
 * The composer records additions and removals against an unchanged base project and applies them
 * only when a new project is composed.
 */
#include "core/synth/project/document/performance_project.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effects_setup_json.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/project/document/project_file.hpp"
#include "core/synth/project/take/take_file.hpp"

namespace veltrane::synth {
namespace {

using E = PerformanceProjectError;

tl::unexpected<E> invalid_project() { return tl::unexpected(E{E::InvalidFile{}}); }
tl::unexpected<E> recording_error(RecordingError error) {
  return tl::unexpected(E{E::Recording{error}});
}
tl::unexpected<E> scene_error(SceneError error) {
  return tl::unexpected(E{E::Scene{std::move(error)}});
}
tl::unexpected<E> baseline_mismatch() { return tl::unexpected(E{E::BaselineMismatch{}}); }

// Only a recording fault carries its detail across. The two scene faults become plain scene errors
// of the matching kind. The return after the switch covers a kind value that no case matches.
tl::unexpected<E> from_fault(const ProjectFileFault& fault) {
  using K = ProjectFileFault::Kind;
  switch (fault.kind) {
    case K::InvalidFile:
      return invalid_project();
    case K::UnsupportedVersion:
      return tl::unexpected(E{E::UnsupportedVersion{}});
    case K::TooLarge:
      return tl::unexpected(E{E::TooLarge{}});
    case K::BaselineMismatch:
      return baseline_mismatch();
    case K::Recording:
      return recording_error(fault.recording);
    case K::SceneInvalid:
      return scene_error(SceneError::of(SceneError::Kind::InvalidFile));
    case K::SceneTooLarge:
      return scene_error(SceneError::of(SceneError::Kind::TooLarge));
  }
  return invalid_project();
}

// Command sequences must equal their positions, so a take numbered 0, 1, 3 fails at position 2.
// The status flags must match exactly: the replaced flag alone with a timeline, no flags without
// one.
bool take_complete(const RecordedTake& take, bool with_timeline) noexcept {
  const TakeMetadata& m = take.metadata();
  if (m.command_count != m.sequence_count || !m.sealed) return false;
  if (m.status_flags != (with_timeline ? kTakeStatusReplaced : 0u)) return false;
  for (std::size_t i = 0; i < take.commands().size(); ++i) {
    if (take.commands()[i].sequence != i) return false;
  }
  return true;
}

// The walk of validation: what plays on each track and on the buses when an
// entry takes effect.
struct ValidationWalk {
  std::vector<const SceneSourceSettings*> sources;
  const fx::EffectsSetup* effects = nullptr;
};

// Checks a track replacement and installs its sources in the walk one by one. A failure partway
// leaves the walk half updated, which is harmless because the caller stops at the first error.
ProjectResult<void> check_members(const ColdScene& scene, const ReplacementSnapshot& body,
                                  ValidationWalk& walk) {
  if (!scene.engine_settings.replacement) return invalid_project();
  const std::uint64_t slots = scene.engine_settings.replacement->tail_capacity;
  // The scene's tail capacity limits how many tracks one replacement may change: with a capacity
  // of 4, a group of 5 is refused and the error reports both numbers.
  if (body.tracks.size() > slots) {
    return tl::unexpected(E{E::Replacement{TrackReplacementError{
        TrackReplacementError::InvalidGroupSize{body.tracks.size(), slots}}}});
  }
  // Track numbers index walk.sources further down, so they are range checked before the first use.
  for (const std::uint32_t track : body.tracks) {
    if (track >= walk.sources.size()) return invalid_project();
  }
  // Sources pair with tracks by position, not by track number. For tracks {5, 2}, source 0 goes to
  // track 5 and source 1 to track 2, so the two lists must have equal length.
  if (!body.scene || body.scene->timeline.sources.size() != body.tracks.size()) {
    return invalid_project();
  }
  for (std::size_t i = 0; i < body.tracks.size(); ++i) {
    const SceneSourceSettings& next = body.scene->timeline.sources[i].settings;
    if (body.kind == SnapshotKind::PatchTracks) {
      const auto* current = std::get_if<ModularSceneSource>(walk.sources[body.tracks[i]]);
      const auto* target = std::get_if<ModularSceneSource>(&next);
      // A patch replacement rebinds a modular program that is already playing. Both sides must
      // therefore be modular sources with a program and the same mapping identity, and the
      // snapshot must hold controls for this position in the track list.
      if (current == nullptr || target == nullptr || !current->program || !target->program ||
          current->mapping_identity != target->mapping_identity ||
          i >= body.track_controls.size()) {
        return invalid_project();
      }
      const auto updates = authored_control_updates(body.track_controls[i].controls);
      // Admission is tested with the authored control values saved in the snapshot, against the
      // program that earlier entries left on this track rather than the one in the cold scene.
      auto admitted = admit_program_rebind(current->program, target->program, updates,
                                           body.track_controls[i].global_controls);
      if (!admitted) {
        return tl::unexpected(E{E::Replacement{
            TrackReplacementError{TrackReplacementError::Mapping{admitted.error()}}}});
      }
    }
    // Later entries, and later members of this one, now see the new source on this track. The
    // pointer leads into the snapshot's own scene, which the timeline keeps alive.
    walk.sources[body.tracks[i]] = &next;
  }
  return {};
}

ProjectResult<void> check_entry(const ColdScene& scene, const RecordedTake& take,
                                const SavedGraphReplacement& entry, ValidationWalk& walk) {
  // The snapshot must exist, and its frame and command index must name a position the take
  // accepts, before anything in it is read.
  if (!entry.snapshot || !check_project_take_position(take, entry.frame, entry.command_index)) {
    return invalid_project();
  }
  const ReplacementSnapshot& snapshot = *entry.snapshot;
  if (snapshot_sample_rate(snapshot) != scene.sample_rate) return baseline_mismatch();
  if (snapshot.kind == SnapshotKind::EffectSetup) {
    if (!snapshot.effects_setup) return invalid_project();
    // The prepared result is discarded. It is built to find out whether the setup can run at the
    // scene's sample rate and track count, and to get the error if it cannot.
    auto prepared =
        fx::prepare_effects_setup(*snapshot.effects_setup, static_cast<float>(scene.sample_rate),
                                  scene.timeline.sources.size());
    if (!prepared) return tl::unexpected(E{E::Effects{prepared.error()}});
    walk.effects = snapshot.effects_setup.get();
    return {};
  }
  if (snapshot.kind == SnapshotKind::TracksWithEffects) {
    if (!snapshot.effects || !snapshot.inner) return invalid_project();
    // The control batch is checked against the effects in force at this point, not against the
    // setup stored in the snapshot. The comparison that follows then requires the two setups to be
    // equal, so this kind of entry leaves walk.effects as it was.
    if (auto valid = validate_effect_control_batch(*walk.effects, snapshot.effects->controls);
        !valid) {
      return tl::unexpected(E{E::EffectControls{valid.error()}});
    }
    if (!(*walk.effects == snapshot.effects->setup)) return invalid_project();
  }
  return check_members(scene, snapshot_body(snapshot), walk);
}

// Identity of a stored definition, used as a map key by both the encoder and the decoder. The
// payload enters as a digest, which keeps keys small; the encoder still compares the bytes when
// two keys match.
struct DefinitionKey {
  SnapshotKind kind;
  std::uint32_t sample_rate;
  digest::Sha256Digest digest;
  std::vector<std::uint32_t> tracks;
  friend auto operator<=>(const DefinitionKey&, const DefinitionKey&) = default;
};

// A feature is set as soon as one track in one entry needs it. The encoder uses the result to
// choose the file version and the decoder uses it to check that version.
ProjectControlFeatures timeline_controls(const ReplacementTimeline& timeline) {
  ProjectControlFeatures features;
  for (const SavedGraphReplacement& entry : timeline.entries) {
    for (const TrackControls& track : snapshot_body(*entry.snapshot).track_controls) {
      features.parameter64 = features.parameter64 || track_controls_hold_parameter64(track);
      features.macro64 = features.macro64 || track_controls_hold_macro64(track);
    }
  }
  return features;
}

// The take is rebuilt through validation instead of being patched in place, so the new flags are
// checked together with the existing commands.
ProjectResult<RecordedTake> with_status(const RecordedTake& take, std::uint32_t status) {
  TakeMetadata metadata = take.metadata();
  metadata.status_flags = status;
  auto rebuilt = validate_recorded_take(metadata, take.commands());
  if (!rebuilt) return recording_error(rebuilt.error());
  return std::move(*rebuilt);
}

// Definition records hold track numbers as bytes, while snapshots and keys use 32-bit numbers.
std::vector<std::uint32_t> widen(std::span<const std::uint8_t> tracks) {
  return std::vector<std::uint32_t>(tracks.begin(), tracks.end());
}

// The first stage's definitions rebuilt as snapshots, in definition order.
ProjectResult<std::vector<SharedSnapshot>> build_project_definitions(
    const ProjectStructure& structure, SceneDecodeContext& context,
    std::vector<SharedSnapshot>& effect_slots) {
  // Effect setups are rebuilt here because they need no scene. Other kinds leave a null slot,
  // which tells the decoder what remains to be done.
  std::map<DefinitionKey, std::size_t> keys;
  effect_slots.assign(structure.definitions.size(), nullptr);
  for (std::size_t i = 0; i < structure.definitions.size(); ++i) {
    const ProjectDefinitionRecord& d = structure.definitions[i];
    DefinitionKey key{d.kind, d.sample_rate, digest::sha256(d.payload), widen(d.tracks)};
    // The encoder writes a repeated snapshot once, so two definitions with the same key make the
    // file invalid.
    if (!keys.emplace(std::move(key), i).second) return invalid_project();
    if (d.kind != SnapshotKind::EffectSetup) continue;
    const std::string_view text(reinterpret_cast<const char*>(d.payload.data()), d.payload.size());
    auto setup = fx::read_effects_setup_json(text);
    if (!setup) return invalid_project();
    auto snapshot = build_effects_replacement(std::move(*setup), d.sample_rate);
    if (!snapshot) return scene_error(snapshot.error());
    // The rebuilt snapshot must produce the stored bytes again. Text that parses to the same setup
    // but is written differently is refused, which leaves one accepted spelling per setup.
    if (!std::equal(d.payload.begin(), d.payload.end(), (*snapshot)->payload->begin(),
                    (*snapshot)->payload->end())) {
      return invalid_project();
    }
    effect_slots[i] = std::move(*snapshot);
  }
  (void)context;
  return effect_slots;
}

SceneResult<std::shared_ptr<const ColdScene>> decode_shared_scene(
    std::span<const std::uint8_t> bytes, SceneDecodeContext& context) {
  auto scene = decode_scene_document(bytes, context);
  if (!scene) return tl::unexpected(scene.error());
  return std::make_shared<const ColdScene>(std::move(*scene));
}

// These payloads embed a scene document. The scene bytes are located and decoded first, then the
// payload decoder receives the finished scene together with the whole payload to read the rest.
SceneResult<SharedSnapshot> rebuild_definition(const ProjectDefinitionRecord& d,
                                               SceneDecodeContext& context) {
  const std::vector<std::uint32_t> tracks = widen(d.tracks);
  switch (d.kind) {
    case SnapshotKind::SourceTracks: {
      auto scene = decode_shared_scene(d.payload, context);
      if (!scene) return tl::unexpected(scene.error());
      return snapshot_source_tracks(tracks, std::move(*scene));
    }
    case SnapshotKind::PatchTracks: {
      auto bytes = split_patch_tracks_payload(d.payload, tracks.size());
      if (!bytes) return tl::unexpected(bytes.error());
      auto scene = decode_shared_scene(*bytes, context);
      if (!scene) return tl::unexpected(scene.error());
      return decode_patch_tracks_payload(tracks, std::move(*scene), d.payload);
    }
    case SnapshotKind::TracksWithEffects: {
      auto split = split_tracks_with_effects_payload(d.payload, tracks.size());
      if (!split) return tl::unexpected(split.error());
      std::span<const std::uint8_t> scene_bytes = split->inner_payload;
      // Here the wrapped payload may itself be a patch payload, with its scene one level further
      // in, so it is split a second time. Otherwise the inner payload is the scene document.
      if (split->inner_kind == SnapshotKind::PatchTracks) {
        auto bytes = split_patch_tracks_payload(split->inner_payload, tracks.size());
        if (!bytes) return tl::unexpected(bytes.error());
        scene_bytes = *bytes;
      }
      auto scene = decode_shared_scene(scene_bytes, context);
      if (!scene) return tl::unexpected(scene.error());
      return decode_tracks_with_effects_payload(tracks, std::move(*scene), d.payload);
    }
    // Effect setups were already rebuilt in the first stage and their slots are skipped by the
    // caller, so reaching this case counts as an invalid file.
    case SnapshotKind::EffectSetup:
      break;
  }
  return tl::unexpected(SceneError::of(SceneError::Kind::InvalidFile));
}

}  // namespace

std::string fmt_performance_project_error(const PerformanceProjectError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::InvalidFile>) {
          return "performance project is invalid or its content binding differs";
        } else if constexpr (std::is_same_v<T, E::UnsupportedVersion>) {
          return "unsupported performance project version";
        } else if constexpr (std::is_same_v<T, E::TooLarge>) {
          return "performance project exceeds its byte limit";
        } else if constexpr (std::is_same_v<T, E::BaselineMismatch>) {
          return "performance must start at frame0 of the saved cold scene";
        } else if constexpr (std::is_same_v<T, E::Scene>) {
          return scene_error_message(e.error);
        } else if constexpr (std::is_same_v<T, E::Effects>) {
          return fx::fmt_effect_graph_error(e.error);
        } else if constexpr (std::is_same_v<T, E::EffectControls>) {
          return fmt_effect_control_error(e.error);
        } else if constexpr (std::is_same_v<T, E::Recording>) {
          return std::string(fmt_recording_error(e.error));
        } else if constexpr (std::is_same_v<T, E::Replacement>) {
          return fmt_track_replacement_error(e.error);
        } else if constexpr (std::is_same_v<T, E::Background>) {
          return e.message;
        } else {
          // The last branch takes whichever alternative is not named above and reads its error
          // member. A new error alternative ends up here unless it gets its own branch.
          return observation_error_text(e.error);
        }
      },
      error.kind);
}

// The take is checked before the timeline. Order matters among entries: if the first puts a source
// that is not modular on track 2, a patch replacement of track 2 in the second is refused.
ProjectResult<void> validate_performance_project(const ColdScene& scene, const RecordedTake& take,
                                                 const ReplacementTimeline* timeline) {
  if (!take_complete(take, timeline != nullptr)) {
    return recording_error(RecordingError::IncompleteTake);
  }
  if (take.metadata().start_frame != 0 || take.metadata().sample_rate != scene.sample_rate) {
    return baseline_mismatch();
  }
  if (timeline == nullptr) return {};
  // No replacements is expressed by a null timeline. One that exists but is empty is an error, so
  // callers must turn it into null first.
  if (timeline->entries.empty()) return invalid_project();
  ValidationWalk walk;
  for (const SceneSource& source : scene.timeline.sources) walk.sources.push_back(&source.settings);
  walk.effects = &scene.engine_settings.effects;
  for (const SavedGraphReplacement& entry : timeline->entries) {
    if (auto checked = check_entry(scene, take, entry, walk); !checked) return checked;
  }
  return {};
}

// The timeline becomes shared and immutable only after validation succeeds; without one, the
// project's pointer stays null.
ProjectResult<PerformanceProject> assemble_validated_performance_project(
    std::shared_ptr<const ColdScene> scene, RecordedTake take,
    std::optional<ReplacementTimeline> timeline) {
  if (!scene) return invalid_project();
  if (auto valid = validate_performance_project(*scene, take, timeline ? &*timeline : nullptr);
      !valid) {
    return tl::unexpected(valid.error());
  }
  PerformanceProject project;
  project.cold_scene = std::move(scene);
  project.take = std::make_shared<const RecordedTake>(std::move(take));
  if (timeline)
    project.timeline = std::make_shared<const ReplacementTimeline>(std::move(*timeline));
  return project;
}

ProjectResult<PerformanceProject> compose_performance_project(
    std::shared_ptr<const ColdScene> scene, RecordedTake take,
    std::optional<ReplacementBinding> take_binding, ReplacementTimeline timeline) {
  // An empty timeline is dropped because validation would refuse it. The take must then carry no
  // status flags, so one marked as replaced still fails here.
  if (timeline.entries.empty()) {
    return assemble_validated_performance_project(std::move(scene), std::move(take), std::nullopt);
  }
  const bool replaced = take.metadata().status_flags == kTakeStatusReplaced;
  // A take marked as replaced needs a binding equal to the timeline's, which ties the two to each
  // other. An unmarked take is accepted only with a timeline that has no binding.
  const bool bound = replaced
                         ? take_binding && timeline.binding && *take_binding == *timeline.binding
                         : !timeline.binding;
  if (!bound) return recording_error(RecordingError::IncompleteTake);
  // Validation expects the replaced flag on a take with a timeline, so it is set here. For a take
  // that already has it, the value does not change.
  auto marked = with_status(take, take.metadata().status_flags | kTakeStatusReplaced);
  if (!marked) return tl::unexpected(marked.error());
  return assemble_validated_performance_project(std::move(scene), std::move(*marked),
                                                std::move(timeline));
}

ProjectResult<std::vector<std::uint8_t>> encode_performance_project(
    const PerformanceProject& project) {
  if (!project.cold_scene || !project.cold_scene->document || !project.take) {
    return invalid_project();
  }
  auto take_file = encode_performance_file(*project.take);
  if (!take_file) return recording_error(take_file.error());
  std::vector<ProjectDefinitionRecord> definitions;
  std::vector<ProjectEntryRecord> entries;
  std::vector<SnapshotKind> kinds;
  ProjectControlFeatures controls;
  const bool has_timeline = project.timeline != nullptr;
  if (has_timeline) {
    // Maps a snapshot's identity to its index in definitions. Entries using snapshots A, B, A
    // store two definitions and refer to them as 0, 1, 0.
    std::map<DefinitionKey, std::uint32_t> known;
    for (const SavedGraphReplacement& entry : project.timeline->entries) {
      const ReplacementSnapshot& s = *entry.snapshot;
      const auto tracks = resolve_track_source_slice(s);
      DefinitionKey key{s.kind, snapshot_sample_rate(s), digest::sha256(*s.payload),
                        std::vector<std::uint32_t>(tracks.begin(), tracks.end())};
      auto [at, inserted] =
          known.emplace(std::move(key), static_cast<std::uint32_t>(definitions.size()));
      if (inserted) {
        // The record starts with rate 0 and no tracks. Effect setups fill in the rate, other kinds
        // the tracks.
        ProjectDefinitionRecord record{s.kind, 0, *s.payload, {}};
        if (s.kind == SnapshotKind::EffectSetup) {
          record.sample_rate = s.effects_sample_rate;
        } else {
          record.tracks.assign(tracks.begin(), tracks.end());
        }
        definitions.push_back(std::move(record));
        kinds.push_back(s.kind);
      } else if (!std::equal(definitions[at->second].payload.begin(),
                             definitions[at->second].payload.end(), s.payload->begin(),
                             s.payload->end())) {
        // Equal keys with different payload bytes would make an entry point at the wrong
        // definition, so encoding stops instead.
        return invalid_project();
      }
      entries.push_back({entry.frame, entry.command_index, at->second});
    }
    controls = timeline_controls(*project.timeline);
  }
  // The version depends on whether there is a timeline, on the kinds of the distinct definitions
  // and on the control features in use.
  const std::uint32_t version = choose_project_version(has_timeline, kinds, controls);
  auto bytes = write_project_file(
      {version, *project.cold_scene->document, *take_file, definitions, entries});
  if (!bytes) return from_fault(bytes.error());
  return std::move(*bytes);
}

ProjectResult<PerformanceProject> decode_performance_project(
    std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  auto structure = read_project_structure(bytes);
  if (!structure) return from_fault(structure.error());
  // One context, carrying the caller's budget, is passed to each scene decode below: first the
  // cold scene, then the scenes inside definitions.
  SceneDecodeContext context;
  context.budget = pool;
  std::vector<SharedSnapshot> slots;
  if (auto built = build_project_definitions(*structure, context, slots); !built) {
    return tl::unexpected(built.error());
  }
  auto scene = decode_shared_scene(structure->scene, context);
  if (!scene) return scene_error(scene.error());
  for (std::size_t i = 0; i < structure->definitions.size(); ++i) {
    if (slots[i]) continue;
    auto snapshot = rebuild_definition(structure->definitions[i], context);
    if (!snapshot) return scene_error(snapshot.error());
    slots[i] = std::move(*snapshot);
  }
  std::optional<ReplacementTimeline> timeline;
  // From version 2 the timeline is created even if the file lists no entries. An empty one is then
  // refused by the checks below instead of being taken for a plain recording.
  if (structure->version >= 2) {
    timeline.emplace();
    for (const ProjectEntryRecord& e : structure->entries) {
      // The loop above either filled each empty slot or returned an error, so a null slot here is
      // an internal error and not bad input.
      base::ensure(slots[e.definition] != nullptr, "every validated definition is resolved");
      timeline->entries.push_back({slots[e.definition], e.frame, e.command_index});
    }
  }
  // The declared version must agree with what the rebuilt timeline holds, which is known only
  // after its snapshots have been decoded.
  if (!project_version_matches_controls(
          structure->version, timeline && !timeline->entries.empty(),
          timeline ? timeline_controls(*timeline) : ProjectControlFeatures{})) {
    return invalid_project();
  }
  return assemble_validated_performance_project(std::move(*scene), std::move(*structure->take),
                                                std::move(timeline));
}

// Nothing is copied from the take. The composer shares the project and keeps one removal flag per
// original command, so indices given to it refer to the original take throughout.
PerformanceComposer open_performance_composer(std::shared_ptr<const PerformanceProject> project) {
  PerformanceComposer composer;
  composer.removed.assign(project->take->commands().size(), false);
  composer.live_base_count = project->take->commands().size();
  composer.base = std::move(project);
  return composer;
}

void composer_remove_command(PerformanceComposer& composer, std::size_t index) {
  // Ignoring an index that is out of range or already removed keeps live_base_count exact:
  // removing command 3 twice lowers it once.
  if (index >= composer.removed.size() || composer.removed[index]) return;
  composer.removed[index] = true;
  --composer.live_base_count;
  composer.changed = true;
}

tl::expected<void, RecordingError> composer_add_keyed_command(PerformanceComposer& composer,
                                                              std::uint64_t frame,
                                                              std::uint64_t order_key,
                                                              const EngineCommand& command) {
  // The take's end frame itself is allowed; the first refused frame is the one after it.
  if (frame > composer.base->take->metadata().end_frame) {
    return tl::unexpected(RecordingError::FrameOutOfRange);
  }
  // Removed commands do not count towards the limit, so a removal makes room for an addition in a
  // full take.
  if (composer.added.size() + composer.live_base_count >= kMaxTakeCommands) {
    return tl::unexpected(RecordingError::TooLarge);
  }
  composer.added.push_back({command, frame, order_key});
  composer.changed = true;
  return {};
}

tl::expected<void, RecordingError> composer_add_command(PerformanceComposer& composer,
                                                        std::uint64_t frame,
                                                        const EngineCommand& command) {
  std::vector<ComposerEntryPoint> points;
  if (composer.base->timeline) {
    for (const auto& e : composer.base->timeline->entries)
      points.push_back({e.frame, e.command_index});
  }
  // The key is counted over the original take, removed commands included, because the merge
  // numbers positions the same way.
  const std::uint64_t key = composer_order_key(composer.base->take->commands(), points, frame);
  return composer_add_keyed_command(composer, frame, key, command);
}

ProjectResult<PerformanceProject> compose_performance_timeline(
    const PerformanceComposer& composer,
    const std::shared_ptr<storage::SynthesisBudget>& scene_pool) {
  const PerformanceProject& base = *composer.base;
  // The result gets its own copy of the cold scene made with scene_pool, while timeline snapshots
  // are shared with the base. With no edits, the base take and timeline are reused without another
  // validation.
  auto copied = copy_cold_scene(*base.cold_scene, scene_pool);
  if (!copied) return scene_error(copied.error());
  auto scene = std::make_shared<const ColdScene>(std::move(*copied));
  if (!composer.changed) return PerformanceProject{std::move(scene), base.take, base.timeline};
  std::vector<ComposerEntryPoint> points;
  if (base.timeline) {
    for (const auto& e : base.timeline->entries) points.push_back({e.frame, e.command_index});
  }
  // The merge takes a span of bool, which needs contiguous bool objects, so the flags are copied
  // into a plain array that lives until the merge returns.
  std::unique_ptr<bool[]> removed(new bool[composer.removed.size()]);
  std::copy(composer.removed.begin(), composer.removed.end(), removed.get());
  ComposerMerge merge = merge_composed_commands(
      base.take->commands(), std::span<const bool>(removed.get(), composer.removed.size()),
      composer.added, points);
  const TakeMetadata& old = base.take->metadata();
  const std::uint64_t count = merge.commands.size();
  // The merge numbers commands from 0 without gaps, so one count serves as both command and
  // sequence count. The flags start at 0, and composing with a timeline adds the replaced flag
  // later.
  auto take = validate_recorded_take(
      {0, old.end_frame, count, count, base.cold_scene->sample_rate, 0, true},
      std::move(merge.commands));
  if (!take) return recording_error(take.error());
  if (!base.timeline) {
    return assemble_validated_performance_project(std::move(scene), std::move(*take), std::nullopt);
  }
  // The recomposed take mirrors no live stream, so neither it nor its
  // timeline carries a binding.
  ReplacementTimeline timeline;
  for (std::size_t i = 0; i < merge.entries.size(); ++i) {
    const ComposerEntryPoint& point = merge.entries[i];
    // Replacements must keep their order in the merged take. Equal indices are fine, but an index
    // lower than the one before it makes the take invalid.
    if (i > 0 && point.command_index < merge.entries[i - 1].command_index) {
      return recording_error(RecordingError::InvalidTake);
    }
    timeline.entries.push_back(
        {base.timeline->entries[i].snapshot, point.frame, point.command_index});
  }
  return compose_performance_project(std::move(scene), std::move(*take), std::nullopt,
                                     std::move(timeline));
}

namespace {

// Stops at the first asset that does not match and returns that result. Source kinds not tested
// here do not affect it.
PreparedAssetMatch scene_assets_match(const ColdScene& scene,
                                      const storage::SynthesisBudget* pool) noexcept {
  // Membership means the sample's reservation points to this very budget object. A missing sample
  // or reservation counts as not in the pool.
  const auto in_pool = [pool](const SceneSample& sample) {
    return sample && sample->reservation && sample->reservation->budget().get() == pool;
  };
  for (const SceneSource& source : scene.timeline.sources) {
    if (const auto* modular = std::get_if<ModularSceneSource>(&source.settings)) {
      const PreparedAssetMatch match = match_prepared_assets(modular->program, pool);
      if (match != PreparedAssetMatch::SameGeneration) return match;
    } else if (const auto* sampler = std::get_if<SamplerInstrumentSpec>(&source.settings)) {
      if (!in_pool(sampler->sample)) return PreparedAssetMatch::Foreign;
    } else if (const auto* piano = std::get_if<PianoInstrumentSpec>(&source.settings)) {
      // A piano without a bank or layers has no samples to check, so it is passed over.
      if (!piano->bank || !piano->bank->layers) continue;
      for (const PianoLayer& layer : *piano->bank->layers) {
        if (!in_pool(layer.sample)) return PreparedAssetMatch::Foreign;
      }
    }
  }
  return PreparedAssetMatch::SameGeneration;
}

}  // namespace

// The cold scene is checked first, then the scenes in the timeline's snapshots, since those bring
// samples and programs of their own. A project without a cold scene is reported as foreign.
PreparedAssetMatch verify_scene_assets_admitted(
    const PerformanceProject& project, const std::shared_ptr<storage::SynthesisBudget>& pool) {
  if (!project.cold_scene) return PreparedAssetMatch::Foreign;
  PreparedAssetMatch match = scene_assets_match(*project.cold_scene, pool.get());
  if (match != PreparedAssetMatch::SameGeneration || !project.timeline) return match;
  for (const SavedGraphReplacement& entry : project.timeline->entries) {
    if (!entry.snapshot) continue;
    const ReplacementSnapshot& body = snapshot_body(*entry.snapshot);
    // Effect setups have no scene.
    if (!body.scene) continue;
    match = scene_assets_match(*body.scene, pool.get());
    if (match != PreparedAssetMatch::SameGeneration) return match;
  }
  return match;
}

}  // namespace veltrane::synth
