/*
 * Builds a sound with four added effects by driving the headless program's own widgets, proves
 * that it survives saving, undo and redo, and a trip through the library, then renders it and
 * stores the audio beside a record of digests. The create run works on one session whose state
 * each step inherits, so its order matters: the saved preset is the savepoint for the undo check,
 * and the expected adoption is computed before the library sound is applied. The replay run needs
 * only the folder: it reads the rate and digests from the create record, checks the stored bytes
 * against them, and renders everything again. Both runs compare audio and projects as bytes.
 */
#include "app/acceptance/areas/effects.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/record_checks.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/acceptance/recorded_fields.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/state/app_action.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/preset_file_error.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/fixtures/effects_fixture.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/preview/render_project.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using EffectsFailure = tl::unexpected<AcceptanceError>;
using TextFailure = tl::unexpected<std::string>;

// The create run writes under these names. The replay opens the preset, the PCM, the project and
// the create record by the same constants, so a renamed file makes older folders unreadable to it.
constexpr std::string_view kEffectsPlainFile = "plain.kzpatch";
constexpr std::string_view kEffectsPresetFile = "sound.kzpreset";
constexpr std::string_view kEffectsLibraryFolder = "sounds";
constexpr std::string_view kEffectsLibraryFile = "library.kzpreset";
constexpr std::string_view kEffectsPcmFile = "preview.f32le";
constexpr std::string_view kEffectsProjectFile = "preview.kzproj";
constexpr std::string_view kEffectsCreateFile = "create.json";
constexpr std::string_view kEffectsReplayFile = "replay.json";
constexpr std::string_view kEffectsLibraryTitle = "Complete effects sound";
constexpr std::string_view kEffectsAdoptionLabel = "Expected complete effects adoption";
// One strip event is far larger than the 1000-unit screen, so a single turn is meant to reach an
// end of the strip. The panel moves in small turns instead, because the reveal loop looks again
// after each one.
constexpr float kStripWheel = 20000.0f;
constexpr float kPanelWheel = 120.0f;

// Both views point at string literals in the tables below. A table built from temporary strings
// would leave them dangling.
struct TypedValue {
  std::string_view widget;
  std::string_view text;
};

// The number in each widget name is the effect's id, and ids follow the order in which the create
// run adds the effects: 1 equalizer, 2 echo, 3 reverb, 4 gain. The values carry about sixteen
// significant digits, more than a 32-bit float can hold, so any narrowing on the way changes the
// stored bits.
constexpr std::array<TypedValue, 3> kEqualizerValues{{
    {"effect-param:1:Frequency", "997.1234567890123"},
    {"effect-param:1:GainDb", "-3.01234567890123"},
    {"effect-param:1:Q", "0.9134567890123456"},
}};
// The echo's PingPong switch is absent because it is clicked, not typed.
constexpr std::array<TypedValue, 4> kEchoValues{{
    {"effect-param:2:DelayMs", "71.12345678901234"},
    {"effect-param:2:Feedback", "0.1234567890123456"},
    {"effect-param:2:Mix", "0.2134567890123456"},
    {"effect-param:2:DampingHz", "3800.1234567890123"},
}};
constexpr std::array<TypedValue, 1> kReverbValues{{{"effect-param:3:Decay", "0.7234567890123456"}}};
constexpr std::array<TypedValue, 2> kGainValues{{
    {"effect-param:4:Level", "0.3712345678901234"},
    {"effect-param:4:Pan", "-0.0"},
}};
// The bits of the double nearest to 0.3712345678901234, the text typed for Level. Change the two
// together.
constexpr std::uint64_t kLevelBits = 0x3FD7C24EA20EE5BBull;
// Only the sign bit is set. Minus zero compares equal to plain zero as a number, so a lost sign
// shows up only when the bits are compared.
constexpr std::uint64_t kNegativeZeroBits = 0x8000000000000000ull;

EffectsFailure effects_failure(std::string text) {
  return EffectsFailure(AcceptanceError(std::move(text)));
}
EffectsFailure effects_failure(std::string_view text) { return effects_failure(std::string(text)); }

// Matches the exact upper-case names only. Any other text gives nullopt, which the create run
// turns into a failure.
std::optional<synth::RenderQuality> effects_quality(std::string_view text) {
  if (text == "X1") return synth::RenderQuality::X1;
  if (text == "X2") return synth::RenderQuality::X2;
  if (text == "X4") return synth::RenderQuality::X4;
  return std::nullopt;
}

// Edges that touch count as inside. A NaN edge makes its comparison false, so such a rectangle is
// reported as not inside.
bool inside(const ui::Rect& inner, const ui::Rect& outer) {
  return outer.min.x <= inner.min.x && inner.max.x <= outer.max.x && outer.min.y <= inner.min.y &&
         inner.max.y <= outer.max.y;
}

bool point_inside(ui::Vec2 point, const ui::Rect& rect) {
  return rect.min.x <= point.x && point.x <= rect.max.x && rect.min.y <= point.y &&
         point.y <= rect.max.y;
}

ui::Vec2 centre_of(const ui::Rect& rect) {
  return {(rect.min.x + rect.max.x) * 0.5f, (rect.min.y + rect.max.y) * 0.5f};
}

input::PointerButtonEvent primary_at(ui::Vec2 at, bool pressed) {
  return input::PointerButtonEvent{{at.x, at.y}, input::PointerButton::Primary, pressed, {}};
}

// The pointer move comes before the scroll in the same frame, so the wheel turn lands at this
// point and not where the pointer was left. The frames that settle afterwards let callers read the
// new layout straight away.
void wheel_at(HeadlessApp& app, ui::Vec2 at, ui::Vec2 delta) {
  acceptance_run_frame(
      app, {input::PointerMoved{{at.x, at.y}}, input::ScrollEvent{{delta.x, delta.y}, {}}},
      ui::Modifiers{});
  acceptance_settle_frames(app);
}

// What scrolling must leave alone: the document's identity and the editing
// session's revision and history.
struct SoundSnapshot {
  // The identity covers the document. The revision and the two counts also reveal an edit that was
  // made and then reverted, which would leave the document itself as it was.
  sound::SoundIdentity identity{};
  std::uint64_t revision = 0;
  std::size_t undo_steps = 0;
  std::size_t redo_steps = 0;
  friend bool operator==(const SoundSnapshot&, const SoundSnapshot&) = default;
};

// Reads through the sound and its history unconditionally, so a sound must already be open.
SoundSnapshot sound_snapshot(const AppState& state) {
  return SoundSnapshot{state.sound->current.identity(), state.sound->revision,
                       state.sound->history->entries.size(), state.sound->history->redo.size()};
}

// Needs a document that has an effects part, since the pointer is followed unchecked. The text
// serves as the comparison form of the effects: it is matched against the exported, expected and
// adopted sounds, and its digest goes into the record.
tl::expected<std::string, std::string> effects_json_of(const sound::SealedSoundDocument& document) {
  auto text = fx::write_effect_document_json(*document.effects());
  if (!text) return TextFailure(fx::fmt_effect_graph_error(text.error()));
  return std::move(*text);
}

tl::expected<std::string, std::string> patch_json_of(const sound::SealedSoundDocument& document) {
  auto text = synth::encode_patch_json(sound::program_patch(*document.patch()));
  if (!text) return TextFailure(synth::fmt_patch_document_error(text.error()));
  return std::move(*text);
}

// The result points into the given document, so it is valid only while that document lives and its
// node list is unchanged. An unknown id gives null, which parameter_bits accepts.
const fx::EffectNodeSpec* node_with_id(const fx::EffectDocument& document, std::uint32_t id) {
  for (const fx::EffectNodeSpec& node : document.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

std::optional<std::uint64_t> parameter_bits(const fx::EffectNodeSpec* node,
                                            fx::EffectParameterId key) {
  if (node == nullptr) return std::nullopt;
  const auto found = node->parameters.find(key);
  if (found == node->parameters.end()) return std::nullopt;
  return std::bit_cast<std::uint64_t>(found->second);
}

tl::expected<void, AcceptanceError> driven(ui::DriverResult result) {
  if (!result) return EffectsFailure(AcceptanceError(std::move(result.error())));
  return {};
}

// Waits for the library or authoring job the last action started.
tl::expected<void, AcceptanceError> wait_for_job(HeadlessApp& app) {
  acceptance_settle_frames(app);
  return driven(wait_for_authoring_job(app));
}

std::string render_error_text(const engine::PreviewRenderError& error) {
  return engine::fmt_preview_render_error(error);
}

// The replay reads name, pcm_sha256 and project_sha256 back from this object, and rebuilds both
// file names from the name.
json::Value live_object(std::string_view name, std::uint64_t commands, std::uint64_t frames,
                        std::string_view pcm, std::string_view project) {
  return RecordBuilder()
      .unsigned_integer("commands", commands)
      .boolean("exact_direct_pcm", true)
      .unsigned_integer("frames", frames)
      .text("name", name)
      .text("pcm_sha256", pcm)
      .text("project_sha256", project)
      .build();
}

// Borrows the vector's storage without copying, so the vector must outlive the view and must not
// be resized meanwhile.
std::string_view effects_bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

EffectsFailure project_error(const synth::PerformanceProjectError& error) {
  return effects_failure(synth::fmt_performance_project_error(error));
}

// The typed rows of one effect after its detail panel is open.
tl::expected<std::uint64_t, AcceptanceError> type_values(HeadlessApp& app, std::int32_t node,
                                                         std::span<const TypedValue> values) {
  // The parameter rows are looked up by name in the detail panel, so the panel has to be opened
  // before the first value is typed.
  if (auto opened = open_effect_detail(app, node); !opened) {
    return EffectsFailure(AcceptanceError(std::move(opened.error())));
  }
  // Counts wheel turns, not typed values: three rows that are already visible add 0, and one that
  // needs four turns adds 4.
  std::uint64_t steps = 0;
  for (const TypedValue& value : values) {
    auto typed = set_effect_parameter_text(app, value.widget, value.text);
    if (!typed) return EffectsFailure(AcceptanceError(std::move(typed.error())));
    steps += *typed;
  }
  return steps;
}

}  // namespace

// Drives the strip to one end, tries a double click on the node, and repeats from the other end if
// that did not open the panel. The strip and the node are looked up afresh on each pass because
// scrolling moves them.
tl::expected<void, std::string> open_effect_detail(HeadlessApp& app, std::int32_t node) {
  const std::string name = "effect-preview-node:" + std::to_string(node);
  for (const float direction : {1.0f, -1.0f}) {
    auto strip = ui::acceptance_find_named_entry(app.ui, "effect-chain");
    if (!strip) return TextFailure(std::move(strip.error()));
    wheel_at(app, centre_of(strip->rect), {direction * kStripWheel, 0.0f});
    // The node's centre must lie in the part that takes input. A node scrolled out of the strip
    // may still be listed by name, but a click at its centre would land on something else.
    if (auto found = ui::acceptance_find_named_entry(app.ui, name);
        found && point_inside(centre_of(found->rect), found->interact_rect)) {
      const ui::Vec2 at = centre_of(found->rect);
      // Press, release, press, release, one per frame: this is the double click. Sending the
      // pointer position with each event keeps all four on the same spot.
      for (const bool pressed : {true, false, true, false}) {
        acceptance_run_frame(app, {input::PointerMoved{{at.x, at.y}}, primary_at(at, pressed)},
                             ui::Modifiers{});
      }
      acceptance_settle_frames(app);
      // Only a panel opened by this node's double click counts: one left
      // open by another effect says nothing about this one.
      if (ui::acceptance_find_named_entry(app.ui, "effect-details-panel")) return {};
    }
  }
  return TextFailure("effect " + std::to_string(node) +
                     " is not reachable through the output strip");
}

// Turns the wheel over the detail panel until the named row is wholly visible, and returns how
// many turns that took. A row that is visible at once returns 0 and sends no event.
tl::expected<std::uint64_t, std::string> reveal_effect_parameter(HeadlessApp& app,
                                                                 std::string_view name) {
  // Taken once, before any scrolling, so each later comparison covers all the turns so far.
  const SoundSnapshot before = sound_snapshot(*app.state);
  const ui::Vec2 screen = app.ui.screen;
  for (std::uint64_t step = 0;; ++step) {
    auto widget = ui::acceptance_find_named_entry(app.ui, name);
    if (!widget) return TextFailure(std::move(widget.error()));
    const ui::Rect& rect = widget->rect;
    // The whole row must be visible, both within its clickable area and on the screen, because a
    // row cut by the panel edge could take the click in the wrong place.
    if (inside(rect, widget->interact_rect) && 0.0f <= rect.min.x && rect.max.x <= screen.x &&
        0.0f <= rect.min.y && rect.max.y <= screen.y) {
      return step;
    }
    // Tested after the visibility check, so the last permitted turn still gets its result
    // examined: the loop sends at most kEffectRevealSteps turns and looks one time more than that.
    if (step == kEffectRevealSteps) {
      std::string text("effect parameter ");
      text.append(name);
      text.append(" is not reachable through normal panel scrolling");
      return TextFailure(std::move(text));
    }
    auto panel = ui::acceptance_find_named_entry(app.ui, "effect-details-panel");
    if (!panel) return TextFailure(std::move(panel.error()));
    const ui::Rect& area = panel->rect;
    // Clips the panel to the screen, so that the wheel is aimed at a point that is really on it.
    const float left = std::max(area.min.x, 0.0f);
    const float top = std::max(area.min.y, 0.0f);
    // An edge that is not yet a number has to be caught by name: std::min(NaN, screen.x) returns
    // its first argument, the NaN. The screen edge stands in for it.
    const float right = std::isnan(area.max.x) ? screen.x : std::min(area.max.x, screen.x);
    const float bottom = std::isnan(area.max.y) ? screen.y : std::min(area.max.y, screen.y);
    // Written as a negation so that a NaN left or top edge is refused too, along with an empty or
    // inverted area.
    if (!(right > left && bottom > top)) return TextFailure(std::string(kEffectsNoViewportText));
    const ui::Vec2 middle{(left + right) * 0.5f, (top + bottom) * 0.5f};
    // A row above the middle needs a positive turn, one below it a negative turn. With the middle
    // at y 325 and the row's centre at y 600, 325 > 600 is false and the turn is -120.
    const float delta = middle.y > centre_of(rect).y ? kPanelWheel : -kPanelWheel;
    wheel_at(app, middle, {0.0f, delta});
    // Checked after each turn, since the pointer rests over the panel's controls and a wheel event
    // taken by one of them would edit the sound instead of scrolling.
    if (!(sound_snapshot(*app.state) == before)) {
      return TextFailure(std::string(kEffectsScrollChangedText));
    }
  }
}

// Reveals the row first, because the click goes to the row's centre. Returns the number of wheel
// turns so that callers can total them.
tl::expected<std::uint64_t, std::string> set_effect_parameter_text(HeadlessApp& app,
                                                                   std::string_view name,
                                                                   std::string_view text) {
  auto steps = reveal_effect_parameter(app, name);
  if (!steps) return steps;
  if (auto typed = ui::acceptance_click_type_and_enter(app.ui, name, text); !typed) {
    return TextFailure(std::move(typed.error()));
  }
  return steps;
}

// Runs the whole authoring path in one session and returns the record it wrote. Any failed step
// returns at once, leaving the files written so far in the folder.
tl::expected<json::Value, AcceptanceError> acceptance_effects_create(
    const std::filesystem::path& requested, std::uint32_t rate, std::string_view quality_text) {
  if (auto made = acceptance::create_fixture_folder(requested); !made) {
    return EffectsFailure(made.error());
  }
  // The folder is resolved only after it has been made, because canonical fails on a path that
  // does not exist. The error code form reports that failure as a value, not an exception.
  std::error_code resolved_error;
  const std::filesystem::path folder = std::filesystem::canonical(requested, resolved_error);
  if (resolved_error)
    return EffectsFailure(AcceptanceError(acceptance::OsError{resolved_error.value()}));

  HeadlessApp app = acceptance_headless_app_new();
  // Set before the first frame, so that every layout in this run uses this size. The record's
  // minimum_size field refers to it.
  app.ui.screen = {1000.0f, 650.0f};
  AppState& state = *app.state;

  synth::Patch patch = synth::build_preset_modular_warm_poly();
  const std::optional<synth::RenderQuality> quality =
      quality_text.size() == 2 ? effects_quality(quality_text) : std::nullopt;
  if (!quality) return effects_failure(kEffectsQualityText);
  // Has to be set before the patch is admitted, because the session and the later renders work
  // from the admitted document.
  patch.quality = *quality;
  auto admitted = sound::admit_patch_as_sound_document(patch, sound::kSessionHistoryEntries,
                                                       sound::kSessionHistoryBytes,
                                                       sound::Reservations{}, state.budget);
  if (!admitted) return effects_failure(sound::fmt_authoring_error(admitted.error()));
  install_opened_sound(state, std::move(*admitted), engine::OpenSoundFile{},
                       SoundDocumentKind::Patch);
  acceptance_settle_frames(app);

  // Saved while the sound is still a patch without the four added effects.
  if (auto saved = save_sound_document_to_path(state, folder / std::string(kEffectsPlainFile));
      !saved) {
    return effects_failure(engine::fmt_preset_file_error(saved.error()));
  }
  acceptance_settle_frames(app);

  // The order fixes the ids 1 to 4 that the typed widget names contain, so reordering this list
  // sends values to the wrong effects. Each effect takes two clicks: one opens the menu, the next
  // picks the kind.
  for (const std::string_view kind : {"equalizer", "echo", "reverb", "gain"}) {
    if (auto added = driven(ui::acceptance_click_widget_center(app.ui, "effect-add")); !added) {
      return EffectsFailure(added.error());
    }
    if (auto added = driven(
            ui::acceptance_click_widget_center(app.ui, "effect-context-add:" + std::string(kind)));
        !added) {
      return EffectsFailure(added.error());
    }
    acceptance_settle_frames(app);
  }

  std::uint64_t steps = 0;
  auto equalizer = type_values(app, 1, kEqualizerValues);
  if (!equalizer) return EffectsFailure(equalizer.error());
  steps += *equalizer;
  auto echo = type_values(app, 2, kEchoValues);
  if (!echo) return EffectsFailure(echo.error());
  steps += *echo;
  // A switch is revealed like a typed row but then clicked. One click flips it, and the check
  // below expects it to end up on, stored as 1.0.
  auto ping_pong = reveal_effect_parameter(app, "effect-param:2:PingPong");
  if (!ping_pong) return effects_failure(std::move(ping_pong.error()));
  steps += *ping_pong;
  if (auto clicked = driven(ui::acceptance_click_widget_center(app.ui, "effect-param:2:PingPong"));
      !clicked) {
    return EffectsFailure(clicked.error());
  }
  auto reverb = type_values(app, 3, kReverbValues);
  if (!reverb) return EffectsFailure(reverb.error());
  steps += *reverb;
  auto gain = type_values(app, 4, kGainValues);
  if (!gain) return EffectsFailure(gain.error());
  steps += *gain;

  // Held as a local because library-apply later replaces the session's current document. The
  // effects reference below points into this copy, and the preview and live renders use it as the
  // sound that was authored.
  const sound::SealedSoundDocument snapshot = state.sound->current;
  auto effects_text = effects_json_of(snapshot);
  if (!effects_text) return effects_failure(std::move(effects_text.error()));
  const fx::EffectDocument& effects = *snapshot.effects();
  if (parameter_bits(node_with_id(effects, 2), fx::EffectParameterId::PingPong) !=
      std::bit_cast<std::uint64_t>(1.0)) {
    return effects_failure(kEffectsPingPongText);
  }
  // The gain is looked up by position, with one node expected ahead of the four added ones, so it
  // sits at index 4. A shorter list gives null, and the next check then fails.
  const fx::EffectNodeSpec* fifth = effects.nodes.size() >= 5 ? &effects.nodes[4] : nullptr;
  if (parameter_bits(fifth, fx::EffectParameterId::Level) != kLevelBits) {
    return effects_failure(kEffectsPrecisionText);
  }
  if (parameter_bits(fifth, fx::EffectParameterId::Pan) != kNegativeZeroBits) {
    return effects_failure(kEffectsSignedZeroText);
  }

  // This save also sets the session's savepoint, which the undo and redo checks compare against.
  const std::filesystem::path preset_path = folder / std::string(kEffectsPresetFile);
  if (auto saved = save_sound_document_to_path(state, preset_path); !saved) {
    return effects_failure(engine::fmt_preset_file_error(saved.error()));
  }
  // Success here is the failure: the plain patch reader must refuse a sound preset.
  if (engine::read_patch_file(preset_path)) return effects_failure(kEffectsLoaderText);

  // The last edit was the gain's Pan, so one undo must move the sound off the savepoint and one
  // redo must bring it back to the saved identity. Saving has to come first, or there would be no
  // such point to return to.
  undo_sound_edit(state);
  if (state.sound->current.identity() == state.sound->saved.identity()) {
    return effects_failure(kEffectsUndoText);
  }
  redo_sound_edit(state);
  if (state.sound->current.identity() != state.sound->saved.identity()) {
    return effects_failure(kEffectsRedoText);
  }
  acceptance_settle_frames(app);

  const std::filesystem::path library = folder / std::string(kEffectsLibraryFolder);
  std::error_code made_library;
  std::filesystem::create_directory(library, made_library);
  if (made_library)
    return EffectsFailure(AcceptanceError(acceptance::OsError{made_library.value()}));
  // Starts a background job, so the wait comes before the library window is used.
  point_library_at_chosen_folder(state, library);
  if (auto waited = wait_for_job(app); !waited) return EffectsFailure(waited.error());
  // Opens the window directly through the state. The frames that follow let its widgets be laid
  // out, since the next step finds them by name.
  state.views.library.window_open = true;
  acceptance_settle_frames(app);
  if (auto typed = driven(
          ui::acceptance_click_type_and_enter(app.ui, "library-title", kEffectsLibraryTitle));
      !typed) {
    return EffectsFailure(typed.error());
  }
  if (auto clicked = driven(ui::acceptance_click_widget_center(app.ui, "library-save-current"));
      !clicked) {
    return EffectsFailure(clicked.error());
  }
  if (auto waited = wait_for_job(app); !waited) return EffectsFailure(waited.error());

  const std::filesystem::path exported = folder / std::string(kEffectsLibraryFile);
  // Replaces the save dialog with an answer that is always the same path, so the export runs
  // without a person. The path is captured by value, so the stored callback does not depend on the
  // local variable.
  state.save_dialog = [exported](const desktop::SaveDialogRequest&) {
    return desktop::SaveDialogAnswer{std::optional<std::filesystem::path>(exported)};
  };
  apply_library_dialog_action(state, app_action(AppActionKind::ExportPresetFile));
  if (auto waited = wait_for_job(app); !waited) return EffectsFailure(waited.error());
  auto exported_bytes = acceptance::read_artifact(folder, kEffectsLibraryFile);
  if (!exported_bytes) return EffectsFailure(std::move(exported_bytes.error()));
  auto exported_preset = sound::load_sound_preset(*exported_bytes, state.budget);
  if (!exported_preset) {
    return effects_failure(sound::fmt_sound_design_error(exported_preset.error()));
  }
  auto exported_effects = effects_json_of(exported_preset->sound);
  if (!exported_effects) return effects_failure(std::move(exported_effects.error()));
  // The exported file has passed through the library, so equal text shows that saving and
  // exporting there kept every effect value of the authored sound.
  if (*exported_effects != *effects_text) return effects_failure(kEffectsLibraryCaptureText);

  // Works out what applying the library sound must produce, using the session as it stands now. It
  // has to run before the click: afterwards the session has a different document and different
  // reservations, and the prediction would start from the wrong place.
  auto expected = sound::renumber_sound_fresh_identities(
      sound::begin_sound_edit_transaction(*state.sound, std::string(kEffectsAdoptionLabel)),
      exported_preset->sound);
  if (!expected) return effects_failure(sound::fmt_authoring_error(expected.error()));
  auto expected_patch = patch_json_of(expected->document);
  if (!expected_patch) return effects_failure(std::move(expected_patch.error()));
  auto expected_effects = effects_json_of(expected->document);
  if (!expected_effects) return effects_failure(std::move(expected_effects.error()));
  const sound::Reservations expected_reservations = expected->result.allocations;
  if (auto clicked = driven(ui::acceptance_click_widget_center(app.ui, "library-apply"));
      !clicked) {
    return EffectsFailure(clicked.error());
  }
  if (auto waited = wait_for_job(app); !waited) return EffectsFailure(waited.error());
  auto adopted_patch = patch_json_of(state.sound->current);
  auto adopted_effects = effects_json_of(state.sound->current);
  // The two failure tests come first, so the dereferences after them are reached only with both
  // texts present. The reservations are compared as well, because the session must have claimed
  // the same ids as the prediction and not merely hold equal content.
  if (!adopted_patch || !adopted_effects || *adopted_patch != *expected_patch ||
      *adopted_effects != *expected_effects ||
      !(state.sound->reservations == expected_reservations)) {
    return effects_failure(kEffectsLibraryApplyText);
  }

  // Renders the authored sound and the adopted one at the same rate. Adoption assigns fresh ids,
  // so equal PCM shows that the numbering has no effect on what is heard.
  auto preview = engine::compile_document_to_render_project(snapshot, rate);
  if (!preview) return effects_failure(render_error_text(preview.error()));
  auto adopted = engine::compile_document_to_render_project(state.sound->current, rate);
  if (!adopted) return effects_failure(render_error_text(adopted.error()));
  const std::string preview_pcm = acceptance::f32le_bytes(preview->pcm.samples);
  if (acceptance::f32le_bytes(adopted->pcm.samples) != preview_pcm) {
    return effects_failure(kEffectsAdoptionPcmText);
  }
  auto pcm_digest = acceptance::write_new_artifact_file(folder, kEffectsPcmFile, preview_pcm);
  if (!pcm_digest) return EffectsFailure(std::move(pcm_digest.error()));
  auto preview_project = synth::encode_performance_project(preview->project);
  if (!preview_project) return project_error(preview_project.error());
  auto project_digest = acceptance::write_new_artifact_file(folder, kEffectsProjectFile,
                                                            effects_bytes_text(*preview_project));
  if (!project_digest) return EffectsFailure(std::move(project_digest.error()));

  std::vector<json::Value> live;
  // Captures the same sound twice, without and with MPE. The names become both file stems and
  // record entries, and the replay finds the files through those entries.
  for (const bool mpe : {false, true}) {
    const std::string name = mpe ? "live-mpe" : "live-single";
    auto capture = engine::run_effects_fixture(snapshot, rate, mpe);
    if (!capture) return effects_failure(std::move(capture.error()));
    auto live_pcm = acceptance::write_new_artifact_file(folder, name + ".f32le",
                                                        acceptance::f32le_bytes(capture->pcm));
    if (!live_pcm) return EffectsFailure(std::move(live_pcm.error()));
    auto encoded = synth::encode_performance_project(capture->project);
    if (!encoded) return project_error(encoded.error());
    auto live_project =
        acceptance::write_new_artifact_file(folder, name + ".kzproj", effects_bytes_text(*encoded));
    if (!live_project) return EffectsFailure(std::move(live_project.error()));
    // A project without a take counts as zero commands.
    const std::uint64_t commands =
        capture->project.take != nullptr ? capture->project.take->commands().size() : 0;
    live.push_back(
        live_object(name, commands, acceptance::frames_of(capture->pcm), *live_pcm, *live_project));
  }

  // The digest is taken from the bytes on disk, which are the ones the replay will read.
  auto stored_preset = acceptance::read_artifact(folder, kEffectsPresetFile);
  if (!stored_preset) return EffectsFailure(std::move(stored_preset.error()));
  json::Value record = RecordBuilder()
                           .boolean("actual_widgets", true)
                           .unsigned_integer("effect_nodes", effects.nodes.size())
                           .boolean("effect_parameter_scroll_preserves_sound", true)
                           .text("effects_sha256", acceptance::sha256_hex(*effects_text))
                           .boolean("f64_bits", true)
                           .unsigned_integer("frames", acceptance::frames_of(preview->pcm.samples))
                           .boolean("joint_savepoint", true)
                           .boolean("library_effects", true)
                           .set("live", json::Value::array(live))
                           .boolean("minimum_size", true)
                           .unsigned_integer("parameter_scroll_events", steps)
                           .text("pcm_sha256", *pcm_digest)
                           .boolean("physical_device", false)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .text("preset_sha256", acceptance::sha256_hex(*stored_preset))
                           .text("project_sha256", *project_digest)
                           .text("quality", quality_text)
                           .unsigned_integer("rate", rate)
                           .boolean("signed_zero", true)
                           .build();
  // Written last, after all the checks, so a run that failed earlier leaves no create record for
  // the replay to start from.
  if (auto written = acceptance::write_json_artifact(folder, kEffectsCreateFile, record);
      !written) {
    return EffectsFailure(std::move(written.error()));
  }
  return record;
}

// Trusts nothing it has not checked against the create record, then rebuilds the audio along two
// paths: by compiling the preset again and by replaying the stored project.
tl::expected<json::Value, AcceptanceError> acceptance_effects_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / std::string(kEffectsCreateFile));
  if (!created) return EffectsFailure(std::move(created.error()));
  // Members are looked up only on an object, so a record of another kind takes the missing-rate
  // failure below.
  const bool object = created->type() == json::Value::Type::Object;
  const json::Value* rate_value = object ? created->find("rate") : nullptr;
  // The range is tested before the value is narrowed: 4294967296 would otherwise turn into 0 in 32
  // bits.
  if (rate_value == nullptr || rate_value->type() != json::Value::Type::Unsigned ||
      rate_value->as_unsigned() > std::numeric_limits<std::uint32_t>::max()) {
    return effects_failure(kEffectsMissingRateText);
  }
  if (std::optional<std::string> refused =
          acceptance::render_rate_refusal(rate_value->as_unsigned())) {
    return EffectsFailure(acceptance::recorded_field_error("rate", *refused));
  }
  const auto rate = static_cast<std::uint32_t>(rate_value->as_unsigned());
  // The quality is reported again, so it must be one the create run takes.
  if (auto checked =
          acceptance::check_recorded_text(*created, "quality", quality_check(kEffectsQualityText));
      !checked) {
    return EffectsFailure(std::move(checked.error()));
  }

  auto preset = acceptance::read_artifact(folder, kEffectsPresetFile);
  if (!preset) return EffectsFailure(std::move(preset.error()));
  // Checked before parsing, so a changed file is reported as changed and not as a format error.
  if (!acceptance::artifact_digest_matches(*created, "preset_sha256", *preset)) {
    return effects_failure(kEffectsPresetChangedText);
  }
  // The bytes whose digest was checked, never the file read a second time.
  auto loaded = engine::read_preset_bytes(*preset, nullptr);
  if (!loaded) return effects_failure(engine::fmt_preset_file_error(loaded.error()));
  // The recorded digest was made from the effects in memory before they were saved. Writing the
  // loaded effects out again and matching it proves that the preset file kept every value, down to
  // the sign of zero.
  auto effects_text = effects_json_of(loaded->document);
  if (!effects_text) return effects_failure(std::move(effects_text.error()));
  if (!acceptance::artifact_digest_matches(*created, "effects_sha256", *effects_text)) {
    return effects_failure(kEffectsAuthoringBitsText);
  }

  auto pcm = acceptance::read_artifact(folder, kEffectsPcmFile);
  if (!pcm) return EffectsFailure(std::move(pcm.error()));
  auto project_bytes = acceptance::read_artifact(folder, kEffectsProjectFile);
  if (!project_bytes) return EffectsFailure(std::move(project_bytes.error()));
  // Both stored files must be unchanged before they can serve as the standard for the fresh render
  // below.
  if (!acceptance::artifact_digest_matches(*created, "pcm_sha256", *pcm) ||
      !acceptance::artifact_digest_matches(*created, "project_sha256", *project_bytes)) {
    return effects_failure(kEffectsAudioBytesText);
  }

  // First path: compile the loaded preset anew. Both the PCM and the encoded project must equal
  // the stored bytes.
  auto fresh = engine::compile_document_to_render_project(loaded->document, rate);
  if (!fresh) return effects_failure(render_error_text(fresh.error()));
  auto fresh_project = synth::encode_performance_project(fresh->project);
  if (!fresh_project) return project_error(fresh_project.error());
  if (acceptance::f32le_bytes(fresh->pcm.samples) != *pcm ||
      effects_bytes_text(*fresh_project) != *project_bytes) {
    return effects_failure(kEffectsFreshSoundText);
  }

  // The artifact is held as characters while the decoder is given unsigned bytes, hence the copy.
  const std::vector<std::uint8_t> stored(project_bytes->begin(), project_bytes->end());
  auto decoded = synth::decode_performance_project(stored);
  if (!decoded) return project_error(decoded.error());
  // Second path: play the stored project by itself, without the preset. It must give the same PCM
  // as the compile did.
  auto replayed = engine::replay_preview_pcm(*decoded);
  if (!replayed) return effects_failure(std::move(replayed.error().text));
  if (acceptance::f32le_bytes(replayed->samples) != *pcm) {
    return effects_failure(kEffectsFreshProjectText);
  }

  const json::Value* live = created->find("live");
  if (live == nullptr || live->type() != json::Value::Type::Array) {
    return effects_failure(kEffectsMissingLiveText);
  }
  // A pass over all the entries before any file is read. It is what allows the next loop to follow
  // find("name") without testing it again.
  for (const json::Value& capture : live->items()) {
    const json::Value* name =
        capture.type() == json::Value::Type::Object ? capture.find("name") : nullptr;
    if (name == nullptr || name->type() != json::Value::Type::String) {
      return effects_failure(kEffectsMissingLiveNameText);
    }
  }
  for (const json::Value& capture : live->items()) {
    const std::string name(capture.find("name")->as_string());
    auto live_pcm = acceptance::read_artifact(folder, name + ".f32le");
    if (!live_pcm) return EffectsFailure(std::move(live_pcm.error()));
    auto live_project = acceptance::read_artifact(folder, name + ".kzproj");
    if (!live_project) return EffectsFailure(std::move(live_project.error()));
    // These digests come from the capture's own entry, not from the top level of the record, where
    // the same two field names describe the preview.
    if (!acceptance::artifact_digest_matches(capture, "pcm_sha256", *live_pcm) ||
        !acceptance::artifact_digest_matches(capture, "project_sha256", *live_project)) {
      return effects_failure(kEffectsLiveChangedText);
    }
    const std::vector<std::uint8_t> live_bytes(live_project->begin(), live_project->end());
    auto live_decoded = synth::decode_performance_project(live_bytes);
    if (!live_decoded) return project_error(live_decoded.error());
    auto live_replayed = engine::replay_preview_pcm(*live_decoded);
    if (!live_replayed) return effects_failure(std::move(live_replayed.error().text));
    // The live captures are proved through their projects alone: each decoded project must
    // reproduce its stored PCM byte for byte.
    if (acceptance::f32le_bytes(live_replayed->samples) != *live_pcm) {
      return effects_failure(kEffectsLiveDiffersText);
    }
  }

  const json::Value* quality = created->find("quality");
  // Reached only when every comparison above has held, which is what the three exact fields state.
  // The frame count comes from this run's own render, not from the create record.
  json::Value record = RecordBuilder()
                           .boolean("exact_fresh_pcm", true)
                           .boolean("exact_preset_effects", true)
                           .boolean("exact_project_pcm", true)
                           .unsigned_integer("frames", acceptance::frames_of(fresh->pcm.samples))
                           .boolean("physical_device", false)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .set("quality", quality != nullptr ? *quality : json::Value::null())
                           .unsigned_integer("rate", rate)
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kEffectsReplayFile, record);
      !written) {
    return EffectsFailure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app
