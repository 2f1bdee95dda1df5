// The sound editor's layout fragments: the library rail's width on wide
// workspaces and the effects strip's height under the graph.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "app/views/workspace/sound_editor_view.hpp"

namespace veltrane::app {
namespace sound_editor_layout_test {
namespace {

TEST(SoundEditorLayout, BrowserRailWidthFromTheDefaultOrTheStoredValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float width;
    std::optional<float> stored;
    float rail;
  } cases[] = {
      {1500.0f, std::nullopt, 224.0f},  // 240 capped
      {1320.0f, std::nullopt, 211.0f},  // 211.2 rounded
      {1500.0f, 300.0f, 250.0f},       {1500.0f, 100.0f, 176.0f}, {1500.0f, 230.0f, 230.0f},
      {1500.0f, nan, 224.0f},          {1500.0f, inf, 224.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(browser_rail_width(c.width, c.stored), c.rail)
        << c.width << " " << c.stored.value_or(-1.0f);
  }
}

TEST(SoundEditorLayout, EffectsStripFollowsTheBodyAndTheChainShape) {
  const struct {
    float height;
    bool serial;
    float effects;
    float graph;
  } cases[] = {
      {400.0f, true, 94.0f, 305.0f},
      {400.0f, false, 132.0f, 267.0f},
      // The graph keeps 120; the strip keeps only the remaining 29.
      {150.0f, true, 76.0f, 120.0f},
  };
  for (const auto& c : cases) {
    const EditorBodySplit split = editor_body_split(100.0f, 100.0f + c.height, c.serial);
    EXPECT_FLOAT_EQ(split.effects_height, c.effects) << c.height << " " << c.serial;
    EXPECT_FLOAT_EQ(split.graph_bottom - 100.0f, c.graph) << c.height << " " << c.serial;
  }
  EXPECT_FLOAT_EQ(100.0f + 150.0f - (editor_body_split(100.0f, 250.0f, true).graph_bottom + 1.0f),
                  29.0f);
}

}  // namespace
}  // namespace sound_editor_layout_test
}  // namespace veltrane::app
