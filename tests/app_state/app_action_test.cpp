#include "app/state/app_action.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/state/app_records.hpp"

namespace veltrane::app {
namespace {

sound::DesignEdit rename_edit(std::string name) {
  return sound::DesignEdit{sound::DesignEdit::Rename{std::move(name)}};
}

TEST(AppActionTest, KindBytesAndNone) {
  AppAction none;
  EXPECT_TRUE(none.is_none());
  EXPECT_EQ(none.kind_byte(), 68);
  EXPECT_EQ(app_action(AppActionKind::CloseWindow).kind_byte(), 2);
  EXPECT_EQ(labelled_design_action("Rename", rename_edit("a"), 3).kind_byte(), 21);
  EXPECT_EQ(labelled_edit_list_action("Move", {}, 7).kind_byte(), 25);
  EXPECT_EQ(gesture_stamped_action(std::nullopt).kind_byte(), 27);
  EXPECT_EQ(midi_routing_action({1, 9, 0}).kind_byte(), 40);
  EXPECT_EQ(app_action(AppActionKind::ExportPreview).kind_byte(), 51);
}

TEST(AppActionTest, EqualityComparesEveryField) {
  const AppAction base = labelled_design_action("Rename", rename_edit("a"), 3);
  struct Case {
    AppAction other;
    bool equal;
  };
  const Case cases[] = {
      {labelled_design_action("Rename", rename_edit("a"), 3), true},
      {labelled_design_action("Rename", rename_edit("b"), 3), false},
      {labelled_design_action("Rename", rename_edit("a"), 4), false},
      {labelled_design_action("Name", rename_edit("a"), 3), false},
      {labelled_edit_list_action("Rename", {rename_edit("a")}, std::nullopt), false},
      {app_action(AppActionKind::LabelledDesignEdit), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base == c.other, c.equal);
  }
  EXPECT_EQ(midi_routing_action({2, 3, 4}), midi_routing_action({2, 3, 4}));
  EXPECT_NE(midi_routing_action({2, 3, 4}), midi_routing_action({2, 4, 3}));
  EXPECT_NE(gesture_stamped_action(5), gesture_stamped_action(std::nullopt));
}

TEST(AppActionTest, GestureStamps) {
  EXPECT_EQ(app_action_gesture_stamp(labelled_edit_list_action("Move", {}, 9)), 9u);
  EXPECT_EQ(app_action_gesture_stamp(gesture_stamped_action(4)), 4u);
  EXPECT_EQ(app_action_gesture_stamp(app_action(AppActionKind::Undo)), std::nullopt);
}

TEST(AppRecordsTest, InitialValues) {
  AppSettings settings;
  const std::uint8_t expected[8] = {1, 0, 2, 1, 0, 0, 0, 5};
  EXPECT_EQ(std::memcmp(&settings, expected, 8), 0);
  EXPECT_EQ(preferences_status_text(5), "");
  EXPECT_EQ(preferences_status_text(1),
            "Saved settings use another version. The original settings are kept.");
}

}  // namespace
}  // namespace veltrane::app
