/*
 * Tests the effects acceptance area at two levels. The first group drives an application without a
 * window through its widgets, scrolling effect rows into view and typing values, and then reads
 * the sound document to see what changed. The second group creates one acceptance folder for the
 * suite and replays or damages copies of it. Frames have to settle after a change of screen size
 * or a click, because widgets are found by name in what was last laid out.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/acceptance/areas/effects.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/workbench/effects/effect_edits.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that line ends come back unchanged on every platform. A file that cannot
// be opened reads as an empty string.
std::string effects_contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The stream closes on return, so a replay started afterwards sees the
// new bytes.
void effects_overwrite(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The program without a window on a device-free output, its first sound
// given an echo (node 1) through the effects page.
HeadlessApp app_with_echo(ui::Vec2 screen) {
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  // The screen size is set before the frames settle, so the clicks below use positions from the
  // final layout.
  app.ui.screen = screen;
  acceptance_settle_frames(app);
  // The function returns a value, where a fatal assertion would not compile, so a failed click is
  // reported and the function carries on.
  EXPECT_TRUE(ui::acceptance_click_widget_center(app.ui, "effect-add"));
  EXPECT_TRUE(ui::acceptance_click_widget_center(app.ui, "effect-context-add:echo"));
  acceptance_settle_frames(app);
  return app;
}

// A newly added effect stands at the end of the node list, so this is the id of the echo after
// app_with_echo. The list must not be empty.
std::uint32_t last_node(const HeadlessApp& app) {
  return workbench::effect_document_of(*app.state->sound).nodes.back().id;
}

// The part that takes input must cover the whole widget, and the widget must lie between the top
// and the bottom of the screen. A row from y 440 to 470 on a screen 460 high fails the last
// comparison. A name that no widget has counts as not visible.
bool fully_visible(const HeadlessApp& app, std::string_view name) {
  auto widget = ui::acceptance_find_named_entry(app.ui, name);
  if (!widget) return false;
  const ui::Rect& r = widget->rect;
  const ui::Rect& hit = widget->interact_rect;
  return hit.min.x <= r.min.x && r.max.x <= hit.max.x && hit.min.y <= r.min.y &&
         r.max.y <= hit.max.y && r.min.y >= 0.0f && r.max.y <= app.ui.screen.y;
}

TEST(EffectParameterReveal, ARowBelowThePanelComesIntoViewAndTheSoundStaysAsItWas) {
  HeadlessApp app = app_with_echo({1000.0f, 460.0f});
  const auto node = static_cast<std::int32_t>(last_node(app));
  ASSERT_TRUE(open_effect_detail(app, node));
  const std::string name = "effect-param:" + std::to_string(node) + ":PingPong";
  ASSERT_TRUE(ui::acceptance_find_named_entry(app.ui, name)) << "the row is laid out";
  ASSERT_FALSE(fully_visible(app, name)) << "the screen is short enough to hide the last row";
  // Identity and revision are both noted before the scrolling. Comparing the two afterwards shows
  // that bringing a row into view made no edit.
  const sound::SoundIdentity identity = app.state->sound->current.identity();
  const std::uint64_t revision = app.state->sound->revision;
  auto steps = reveal_effect_parameter(app, name);
  ASSERT_TRUE(steps) << steps.error();
  EXPECT_GE(*steps, 1u);
  EXPECT_LE(*steps, kEffectRevealSteps);
  EXPECT_TRUE(fully_visible(app, name));
  EXPECT_EQ(app.state->sound->current.identity(), identity);
  EXPECT_EQ(app.state->sound->revision, revision);
  auto again = reveal_effect_parameter(app, name);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u) << "a visible row needs no step";
}

// A screen made too short for the open panel: at 180 points the panel keeps
// the least of itself that shows, which still holds a whole row (the rows
// are as tall as the kit's fields), so a few steps bring the last one in; at
// 160 it has no visible viewport left at all.
TEST(EffectParameterReveal, UnreachableRowsAndNodesAreNamedInTheFailure) {
  HeadlessApp app = app_with_echo({1000.0f, 650.0f});
  const auto node = static_cast<std::int32_t>(last_node(app));
  // The echo is node 1, so no node has the id 77 and the strip offers nothing to open.
  auto absent = open_effect_detail(app, 77);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "effect 77 is not reachable through the output strip");
  ASSERT_TRUE(open_effect_detail(app, node));
  const std::string name = "effect-param:" + std::to_string(node) + ":PingPong";
  const sound::SoundIdentity identity = app.state->sound->current.identity();
  app.ui.screen = {1000.0f, 180.0f};
  // The panel was opened at full height. The frames must settle again so that its rows are laid
  // out for the short screen before the search starts.
  acceptance_settle_frames(app);
  auto steps = reveal_effect_parameter(app, name);
  ASSERT_TRUE(steps) << steps.error();
  EXPECT_GE(*steps, 1u);
  EXPECT_LE(*steps, kEffectRevealSteps);
  EXPECT_EQ(app.state->sound->current.identity(), identity) << "scrolling changed nothing";
  app.ui.screen = {1000.0f, 160.0f};
  acceptance_settle_frames(app);
  auto hidden = reveal_effect_parameter(app, name);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), kEffectsNoViewportText);
  // The screen is still 160 high here, yet a name that no widget has gets its own message. The
  // lookup is therefore reported ahead of the missing viewport.
  auto missing = reveal_effect_parameter(app, "effect-param:99:Mix");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "widget unavailable: effect-param:99:Mix");
}

// Typed texts keep every bit of their binary64 value, negative zero
// included, and the ping-pong toggle stores 1.0 after one click.
TEST(EffectParameterReveal, TypedValuesKeepTheirBitsAndOneClickSwitchesPingPongOn) {
  HeadlessApp app = app_with_echo({1000.0f, 650.0f});
  const auto node = static_cast<std::int32_t>(last_node(app));
  ASSERT_TRUE(open_effect_detail(app, node));
  const std::string prefix = "effect-param:" + std::to_string(node) + ":";
  // The text has 16 significant digits, more than binary32 can hold, so a detour through a float
  // would change the bits checked below.
  ASSERT_TRUE(set_effect_parameter_text(app, prefix + "Mix", "0.3712345678901234"));
  // Negative zero compares equal to zero, so only its bits can show that the sign was kept: the
  // top bit set and the rest clear.
  ASSERT_TRUE(set_effect_parameter_text(app, prefix + "Feedback", "-0.0"));
  // The toggle may lie below the visible part of the panel, so it is brought into view before the
  // click at its centre.
  ASSERT_TRUE(reveal_effect_parameter(app, prefix + "PingPong"));
  ASSERT_TRUE(ui::acceptance_click_widget_center(app.ui, prefix + "PingPong"));
  acceptance_settle_frames(app);
  const fx::EffectNodeSpec& echo = workbench::effect_document_of(*app.state->sound).nodes.back();
  // A parameter that is not stored gives 0. None of the three expected patterns is 0, so a missing
  // entry fails the comparison.
  const auto bits = [&](fx::EffectParameterId key) {
    const auto found = echo.parameters.find(key);
    return found == echo.parameters.end() ? 0 : std::bit_cast<std::uint64_t>(found->second);
  };
  EXPECT_EQ(bits(fx::EffectParameterId::Mix), 0x3FD7C24EA20EE5BBull);
  EXPECT_EQ(bits(fx::EffectParameterId::Feedback), 0x8000000000000000ull);
  EXPECT_EQ(bits(fx::EffectParameterId::PingPong), std::bit_cast<std::uint64_t>(1.0));
}

// One created folder shared by the tests that replay or damage copies.
class EffectsAreaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The pattern must be a buffer that can be written to, because the call puts the real folder
    // name in it. It is read back as the root just below.
    std::string pattern = (fs::temp_directory_path() / "vt-effects-XXXXXX").string();
    ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
    root_ = pattern;
    // Tests leave this folder as it was made and replay copies of it. A replay adds its own
    // record, which would make a second replay of the same folder fail.
    auto created = acceptance_effects_create(root_ / "made", 8000, "X1");
    ASSERT_TRUE(created) << created.error().debug_form();
    created_ = new json::Value(std::move(*created));
  }
  static void TearDownTestSuite() {
    delete created_;
    created_ = nullptr;
    fs::remove_all(root_);
  }
  // Give a name that no other test in the suite uses: copying onto files that exist already
  // throws.
  static fs::path copy_of_created(std::string_view name) {
    const fs::path copy = root_ / std::string(name);
    fs::copy(root_ / "made", copy, fs::copy_options::recursive);
    return copy;
  }

  static fs::path root_;
  static json::Value* created_;
};

fs::path EffectsAreaTest::root_;
json::Value* EffectsAreaTest::created_ = nullptr;

TEST_F(EffectsAreaTest, TheCreateKeepsEveryEffectAndItsCapturesInTheFolder) {
  ASSERT_NE(created_, nullptr);
  const json::Value& record = *created_;
  EXPECT_EQ(record.find("effect_nodes")->as_unsigned(), 5u);
  // Four seconds at rate 8000 make 32000 frames.
  EXPECT_EQ(record.find("frames")->as_unsigned(), 4u * 8000);
  const json::Value* live = record.find("live");
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(live->items().size(), 2u);
  EXPECT_EQ(live->items()[0].find("name")->as_string(), "live-single");
  EXPECT_EQ(live->items()[1].find("name")->as_string(), "live-mpe");
  for (const json::Value& capture : live->items()) {
    // The sum is worked out in integers from left to right: 24 times 8000 is 192000, a tenth of
    // that is 19200, and with 4064 added the capture has 23264 frames.
    EXPECT_EQ(capture.find("frames")->as_unsigned(), 24u * 8000 / 10 + 4064);
  }
  // The file must hold exactly the text of the returned record, so the caller and a later replay
  // work from the same facts.
  EXPECT_EQ(effects_contents(root_ / "made" / "create.json"),
            acceptance::record_text(record, acceptance::RecordLayout::Pretty));
  EXPECT_TRUE(fs::exists(root_ / "made" / "plain.kzpatch"));
  EXPECT_TRUE(fs::exists(root_ / "made" / "library.kzpreset"));
}

TEST_F(EffectsAreaTest, AReplayProvesTheFolderOnce) {
  const fs::path folder = copy_of_created("replayed");
  auto replayed = acceptance_effects_replay(folder);
  ASSERT_TRUE(replayed) << replayed.error().debug_form();
  EXPECT_EQ(replayed->find("rate")->as_unsigned(), 8000u);
  EXPECT_EQ(replayed->find("quality")->as_string(), "X1");
  // The first replay wrote replay.json, and the second one fails because that file exists.
  // Removing it is enough to make the folder replayable again.
  auto again = acceptance_effects_replay(folder);
  ASSERT_FALSE(again);
  ASSERT_NE(again.error().os_error(), nullptr);
  EXPECT_EQ(again.error().os_error()->code, EEXIST);
  fs::remove(folder / "replay.json");
  EXPECT_TRUE(acceptance_effects_replay(folder)) << "repeatable once the record is gone";
}

TEST_F(EffectsAreaTest, ARecordWithoutAUsableRateOrLiveNameIsRefusedFirst) {
  const std::string record = effects_contents(root_ / "made" / "create.json");
  const std::string rate = "\"rate\": 8000";
  // The lambda below replaces the text at the position found. Without this check a changed layout
  // of the record would make the replacement throw.
  ASSERT_NE(record.find(rate), std::string::npos);
  const auto with_rate = [&](std::string_view text) {
    std::string edited = record;
    edited.replace(edited.find(rate), rate.size(), std::string(text));
    return edited;
  };
  const std::string live = "\"name\": \"live-single\"";
  ASSERT_NE(record.find(live), std::string::npos);
  std::string nameless = record;
  nameless.replace(nameless.find(live), live.size(), "\"name\": 7");
  struct Case {
    std::string name;
    std::string text;
    std::string_view message;
  };
  // The value 4294975296 is 2 to the power of 32 plus 8000, so cutting it to 32 bits would yield a
  // plausible 8000. Renaming the key to "rated" keeps the JSON valid but leaves no rate. The last
  // case keeps a good rate, so it gets past that check and fails on the live name.
  const Case cases[] = {
      {"no-rate", with_rate("\"rated\": 8000"), kEffectsMissingRateText},
      {"negative", with_rate("\"rate\": -8000"), kEffectsMissingRateText},
      {"fraction", with_rate("\"rate\": 48000.5"), kEffectsMissingRateText},
      {"wide", with_rate("\"rate\": 4294975296"), kEffectsMissingRateText},
      {"array", "[]", kEffectsMissingRateText},
      {"nameless", nameless, kEffectsMissingLiveNameText},
  };
  for (const Case& c : cases) {
    const fs::path folder = copy_of_created("bad-" + c.name);
    // The other files of the copy stay intact, so the refusal can come from nothing but the edited
    // record.
    effects_overwrite(folder / "create.json", c.text);
    auto replayed = acceptance_effects_replay(folder);
    ASSERT_FALSE(replayed) << c.name;
    ASSERT_NE(replayed.error().text(), nullptr) << c.name;
    EXPECT_EQ(*replayed.error().text(), c.message) << c.name;
    EXPECT_FALSE(fs::exists(folder / "replay.json")) << c.name;
  }
}

TEST_F(EffectsAreaTest, AQualityOutsideTheThreeFailsAfterTheFolderIsMade) {
  int n = 0;
  // Matching is exact: "x1" differs from a valid name by case alone, and "X10" starts with one.
  for (const std::string_view quality : {"x1", "X3", "X10"}) {
    const fs::path folder = root_ / ("quality-" + std::to_string(++n));
    auto created = acceptance_effects_create(folder, 8000, quality);
    ASSERT_FALSE(created) << quality;
    ASSERT_NE(created.error().text(), nullptr);
    EXPECT_EQ(*created.error().text(), kEffectsQualityText);
    EXPECT_TRUE(fs::is_directory(folder)) << quality;
    // The folder is there but empty, so the quality is judged after the folder is made and before
    // a file is written.
    EXPECT_TRUE(fs::is_empty(folder)) << quality;
  }
  // With a valid quality, a folder that exists already is what ends the run, and the caller gets
  // the system error instead of a text.
  auto existing = acceptance_effects_create(root_ / "made", 8000, "X1");
  ASSERT_FALSE(existing);
  ASSERT_NE(existing.error().os_error(), nullptr);
  EXPECT_EQ(existing.error().os_error()->code, EEXIST);
}

}  // namespace
}  // namespace veltrane::app
