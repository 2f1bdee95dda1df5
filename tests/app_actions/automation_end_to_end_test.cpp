// The Automation window through the headless program on the running engine
// (its worker on the null device), driven by clicks on its named widgets: a
// performance recorded and saved as a compiled project, "New lane" on its
// saved sound, a point added, "Apply changes" as one background edit, Undo
// restoring the document, and an edited curve applied while the performance
// replays, whose values the replay then plays past the frame it had reached.
// Between frames the test polls the engine or the task with a generous
// limit, as a window sleeps until the engine wakes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/performance/automation_curve_editor.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/views/automation/automation_editor.hpp"
#include "core/sound/performance/performance_automation.hpp"
#include "core/synth/automation/automation_model.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/performance/saved_playback.hpp"
#include "engine/performance/saved_update.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

template <class Done>
bool frames_until(HeadlessApp& app, Done done) {
  return test::poll_until([&] {
    if (done()) return true;
    acceptance_run_frame_with_input(app, {});
    return false;
  });
}

// The lanes of the open performance's automation document; none without one.
std::optional<std::size_t> document_lanes(const AppState& state) {
  const auto& session = state.performance->tasks.performance;
  if (!session || !session->current.document) return std::nullopt;
  const sound::PerformanceAutomation* automation =
      sound::performance_entry_automation(*session->current.document);
  if (automation == nullptr) return std::nullopt;
  return automation->opened().lanes.size();
}

// The project at `from` with its take's end moved `seconds` later; its
// commands, scene and replacements as they were.
void write_longer_take(const fs::path& from, const fs::path& to, std::uint64_t seconds = 20) {
  std::ifstream in(from, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto project = synth::decode_performance_project(bytes);
  ASSERT_TRUE(project) << synth::fmt_performance_project_error(project.error());
  synth::TakeMetadata metadata = project->take->metadata();
  metadata.end_frame += seconds * metadata.sample_rate;
  auto take = synth::validate_recorded_take(metadata, project->take->commands());
  ASSERT_TRUE(take);
  std::optional<synth::ReplacementTimeline> timeline;
  if (project->timeline) timeline = *project->timeline;
  auto longer = synth::assemble_validated_performance_project(project->cold_scene, std::move(*take),
                                                              std::move(timeline));
  ASSERT_TRUE(longer) << synth::fmt_performance_project_error(longer.error());
  auto encoded = synth::encode_performance_project(*longer);
  ASSERT_TRUE(encoded);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(encoded->data()),
            static_cast<std::streamsize>(encoded->size()));
  ASSERT_TRUE(out.good());
}

class AutomationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("vt-automation-end-to-end-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    state().save_dialog = [this](const desktop::SaveDialogRequest&) -> desktop::SaveDialogAnswer {
      return std::optional<fs::path>{folder_ / "take.kzproj"};
    };
    app_.ui.screen = {1440.0f, 900.0f};
    acceptance_settle_frames(app_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  AppState& state() { return *app_.state; }
  engine::PlaybackSessionState session() { return state().client().snapshot_session_state(); }
  const AutomationEditorState& editor() {
    return dynamic_cast<AutomationCurveEditor&>(*state().performance->curves).state();
  }
  void click(const char* name) {
    const auto clicked = ui::acceptance_click_widget_center(app_.ui, name);
    ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
  }
  bool idle() {
    const engine::PlaybackSessionState s = session();
    return !s.audio_running && !s.transition_pending && !state().client().session_is_busy();
  }
  // Why the edit cannot reach the replay any more, once the replay no longer
  // takes curve changes: where it stopped and how far the edit had come.
  std::optional<std::string> replay_ended_before(const char* step) {
    const engine::PlaybackSessionState s = session();
    if (engine::saved_replay_matches(performance_status(state()), s)) return std::nullopt;
    std::string reason = "the replay stopped taking curve changes (frame ";
    reason.append(std::to_string(s.replay_position))
        .append(" of ")
        .append(std::to_string(s.replay_length))
        .append(", headless clock at ")
        .append(std::to_string(app_.ui.time))
        .append(" s) before ")
        .append(step);
    return reason;
  }
  bool status_is(const std::string& text) {
    return frames_until(app_, [&] { return state().status_message == text; });
  }

  HeadlessApp app_ = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  fs::path folder_;
};

TEST_F(AutomationEndToEnd, ANewLaneAppliesAsOneEditThatUndoTakesBack) {
  click("menu-perform");
  click("performances-open");
  click("performance-record");
  ASSERT_TRUE(frames_until(app_, [&] {
    const engine::PlaybackSessionState s = session();
    return s.recording && s.recording->frames >= 144000;
  })) << state().status_message;
  click("performance-finish");
  const std::string lost = "Recording could not be saved: take contains an explicit recording gap";
  ASSERT_TRUE(frames_until(app_, [&] {
    return state().status_message == "Recording finished; save the performance to keep it" ||
           state().status_message.rfind(lost, 0) == 0;
  })) << state().status_message;
  if (state().status_message.rfind(lost, 0) == 0) {
    GTEST_SKIP() << state().status_message << " (the output fell behind on a loaded machine)";
  }
  ASSERT_TRUE(frames_until(app_, [&] { return idle(); }));
  click("performance-save");
  ASSERT_TRUE(status_is("Saved performance " + (folder_ / "take.kzproj").string()))
      << state().status_message;
  EXPECT_EQ(document_lanes(state()), 0u);

  click("performance-automation");
  ASSERT_TRUE(editor().open);
  acceptance_settle_frames(app_);
  click("automation-new");
  ASSERT_TRUE(editor().lane) << state().status_message;
  EXPECT_TRUE(editor().dirty);
  click("automation-add-point");
  ASSERT_EQ(editor().lane->rows.size(), 2u);
  EXPECT_EQ(editor().lane->rows[1].frame_text, "64");

  click("automation-apply");
  ASSERT_TRUE(status_is("Edit performance curves applied")) << state().status_message;
  EXPECT_EQ(document_lanes(state()), 1u);
  EXPECT_FALSE(editor().dirty);
  EXPECT_EQ(editor().draft_lane_kind, 1u);
  EXPECT_EQ(editor().draft_lane_index, 0u);
  ASSERT_TRUE(editor().lane);
  EXPECT_EQ(editor().lane->selected, 1u);
  EXPECT_TRUE(performance_status(state()).unsaved);

  acceptance_settle_frames(app_);
  click("automation-undo");
  ASSERT_TRUE(frames_until(app_, [&] { return document_lanes(state()) == 0u; }))
      << state().status_message;
  acceptance_settle_frames(app_);
  EXPECT_FALSE(editor().lane);
  EXPECT_FALSE(ui::acceptance_find_named_entry(app_.ui, "automation-lane:0").has_value());

  // While the performance replays, an edited curve reaches upcoming audio.
  ASSERT_TRUE(frames_until(app_, [&] { return idle(); }));
  // The Automation window lies over the Performances window.
  click("automation-close");
  ASSERT_FALSE(editor().open);
  // The replay plays the recorded take with its end moved out, so that it
  // still takes changes once even a slow machine has drawn the editing
  // steps below.
  const fs::path longer = folder_ / "longer.kzproj";
  ASSERT_NO_FATAL_FAILURE(write_longer_take(folder_ / "take.kzproj", longer));
  const std::optional<std::string> refused = open_performance_file(state(), longer.string());
  ASSERT_FALSE(refused) << *refused;
  ASSERT_TRUE(frames_until(app_, [&] { return !performance_status(state()).task_running; }));
  ASSERT_TRUE(performance_status(state()).open) << state().status_message;
  click("performance-replay");
  bool started = false;
  ASSERT_TRUE(frames_until(app_, [&] {
    const engine::PlaybackSessionState s = session();
    started |= s.replay_active;
    return started && (!s.replay_active || !s.transition_pending);
  })) << state().status_message;
  if (auto ended = replay_ended_before("the edit")) GTEST_SKIP() << *ended;
  // Each step of the edit takes effect only while the replay takes curve
  // changes; once it has played its take (a loaded machine draws the frames
  // slowly), the window turns inert and the check cannot run.
  click("performance-automation");
  click("automation-new");
  if (!editor().lane) {
    if (auto ended = replay_ended_before("the new lane")) GTEST_SKIP() << *ended;
  }
  ASSERT_TRUE(editor().lane) << state().status_message;
  // Values every 4096 frames keep the curve's commands over the longer take
  // within what one live change may replace.
  ASSERT_TRUE(ui::acceptance_click_type_and_settle(app_.ui, "automation-quantum", "4096"));
  if (editor().sampling_step_text != "4096") {
    if (auto ended = replay_ended_before("the sampling step")) GTEST_SKIP() << *ended;
  }
  ASSERT_EQ(editor().sampling_step_text, "4096");
  click("automation-add-point");
  if (editor().lane->rows.size() != 2) {
    if (auto ended = replay_ended_before("the new point")) GTEST_SKIP() << *ended;
  }
  ASSERT_EQ(editor().lane->rows.size(), 2u);
  // The new point moves to the end of the sound at a value far from the
  // first one, which then slides towards it.
  const AutomationView view =
      automation_document_view(performance_status(state()), state().performance->tasks);
  ASSERT_NE(view.timeline, nullptr);
  const synth::LaneAddress target = editor().lane->target;
  const auto* parameter = std::get_if<synth::AutomationTarget::Parameter>(&target.target.kind);
  ASSERT_NE(parameter, nullptr) << "the saved sound's first control is a module parameter";
  const std::optional<LaneMapping> mapping =
      lane_mapping(*view.timeline, target, editor().lane->binary64, view.sample_rate);
  ASSERT_TRUE(mapping);
  const auto first = parse_automation_point_value(editor().lane->rows[0], mapping->binary64);
  ASSERT_TRUE(first) << first.error();
  const double from = first->value.widened();
  synth::AutomationPoint last;
  last.frame = mapping->range.end;
  last.value =
      lane_value_from_unit(*mapping, lane_value_to_unit(*mapping, first->value) < 0.5 ? 0.9 : 0.1);
  const PointRow typed = format_automation_point_fields(last);
  ASSERT_EQ(editor().lane->selected, 1u);
  ASSERT_TRUE(ui::acceptance_click_type_and_settle(app_.ui, "automation-frame", typed.frame_text));
  ASSERT_TRUE(ui::acceptance_click_type_and_settle(app_.ui, "automation-value", typed.value_text));
  if (editor().lane->rows[1].frame_text != typed.frame_text ||
      editor().lane->rows[1].value_text != typed.value_text) {
    if (auto ended = replay_ended_before("the typed point")) GTEST_SKIP() << *ended;
  }
  ASSERT_EQ(editor().lane->rows[1].frame_text, typed.frame_text);
  ASSERT_EQ(editor().lane->rows[1].value_text, typed.value_text);
  click("automation-point-row:0");
  click("automation-curve");
  // The inert window opens no list of curves to choose from.
  const auto linear = ui::acceptance_click_widget_center(app_.ui, "automation-curve:Linear");
  if (!linear || editor().lane->rows[0].curve != 1) {
    if (auto ended = replay_ended_before("the Linear curve")) GTEST_SKIP() << *ended;
  }
  ASSERT_TRUE(linear) << linear.error();
  ASSERT_EQ(editor().lane->rows[0].curve, static_cast<std::uint8_t>(1));
  const double to = last.value.widened();

  const std::uint64_t position = session().replay_position;
  click("automation-apply");
  // An accepted Apply marks its task running before the click returns; a
  // click the inert window ignored leaves the draft as it was.
  const auto applied = [&] {
    return state().status_message.rfind("Edit performance curves applied", 0) == 0;
  };
  ASSERT_TRUE(frames_until(app_, [&] {
    return applied() || !performance_status(state()).task_running;
  })) << state().status_message;
  if (!applied()) {
    if (auto ended = replay_ended_before("Apply")) {
      GTEST_SKIP() << *ended << " (status: " << state().status_message << ")";
    }
  }
  ASSERT_TRUE(applied()) << state().status_message;
  EXPECT_EQ(document_lanes(state()), 1u);
  const std::string ahead = "Edit performance curves applied; buffered audio plays first";
  if (state().status_message != ahead) {
    if (auto ended = replay_ended_before("the edit reached it")) GTEST_SKIP() << *ended;
  }
  EXPECT_EQ(state().status_message, ahead);
  ASSERT_TRUE(performance_status(state()).applied_boundary);

  // The replay plays the session's new document: past the frame it had
  // reached when the edit was applied, its commands set the new curve's
  // values, moving from the first point's value towards the new one.
  engine::EngineSavedPlayback& playback = *state().performance->playback;
  const auto matches = [&] {
    return engine::saved_replay_matches(
        engine::describe_saved_replay_update_state(state().performance->tasks),
        playback.snapshot_playback_session_state());
  };
  const char* ended = "the replay ended before its document could be read";
  ASSERT_TRUE(frames_until(app_, [&] { return matches() || !session().replay_active; }));
  if (!matches()) GTEST_SKIP() << ended;
  const auto& current = state().performance->tasks.performance->current;
  auto reservation = playback.request_saved_control_plan(
      state().performance->tasks.identity, state().performance->tasks.performance->revision);
  if (!reservation && !session().replay_active) GTEST_SKIP() << ended;
  ASSERT_TRUE(reservation) << reservation.error();
  std::optional<engine::ReserveReply> reply;
  ASSERT_TRUE(frames_until(app_, [&] {
    auto polled = reservation->reply.poll();
    if (auto* got = std::get_if<engine::ReserveReply>(&polled)) reply = std::move(*got);
    return reply.has_value() || std::holds_alternative<engine::ReplyAbandoned>(polled);
  }));
  const auto* plan = reply ? std::get_if<engine::SavedControlPlan>(&reply->reply) : nullptr;
  if ((!reply || plan == nullptr) && !session().replay_active) GTEST_SKIP() << ended;
  ASSERT_TRUE(reply);
  ASSERT_NE(plan, nullptr) << std::get<engine::ReserveReply::Failed>(reply->reply).text;
  const engine::SharedPerformanceProject replayed =
      engine::BufferedSavedControlPreparation().plan_document(*plan);
  ASSERT_NE(replayed, nullptr);
  EXPECT_EQ(replayed.get(), current.document->performance.get());
  std::vector<double> values;
  for (const synth::RecordedCommand& recorded : replayed->take->commands()) {
    if (recorded.frame <= position) continue;
    const auto* params = std::get_if<synth::engine_command::Params>(&recorded.command);
    if (params == nullptr || params->track != target.track) continue;
    const auto* modular = std::get_if<synth::ModularParamChange>(&params->params);
    if (modular == nullptr) continue;
    if (const auto* change = std::get_if<synth::ParameterChange>(modular)) {
      if (change->key == parameter->key) values.push_back(change->value);
    } else if (const auto* wide = std::get_if<synth::ParameterChange64>(modular)) {
      if (wide->key == parameter->key) values.push_back(wide->value);
    }
  }
  ASSERT_GE(values.size(), 2u) << "from frame " << position;
  const double low = std::min(from, to);
  const double high = std::max(from, to);
  const double slack = (high - low) * 1e-6;
  for (const double value : values) {
    EXPECT_GE(value, low - slack);
    EXPECT_LE(value, high + slack);
  }
  EXPECT_EQ(values.front() < values.back(), from < to);
  EXPECT_NEAR(values.back(), to, (high - low) * 1e-3);
}

}  // namespace
}  // namespace veltrane::app
