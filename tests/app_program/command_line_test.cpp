/*
 * Pins how the argument list picks between opening the editor and running an acceptance command,
 * and the fixed options of the program's window. A small set of exact shapes opens the editor, and
 * the other lists tried here go to the acceptance side, which answers with a usage error when they
 * name no area. The tests call the decision functions directly, so no window is opened.
 */
#include "app/program/entry/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program/entry/acceptance.hpp"
#include "app/program/entry/program_main.hpp"
#include "platform/window/png_icon.hpp"

namespace veltrane::app {
namespace {

TEST(CommandLineTest, EditorShapesAndEverythingElse) {
  using Args = std::vector<std::string>;
  // Holds a two-byte UTF-8 letter and then the byte FF, which cannot occur in UTF-8. The path must
  // come through byte for byte, without being checked or repaired as text.
  const std::string bytes = "caf\xC3\xA9 \xFF.kzpreset";
  struct Case {
    Args arguments;
    LaunchDecision expected;
  };
  // A single argument is a sound path unless it starts with a dash, and even an empty one counts.
  // After --open the next argument is taken as it stands, so "-dash" is a path there while "-x"
  // alone is not. Flags match by exact case, --library is accepted after --open but not after
  // --open-performance, and one argument too many or too few rules the editor out.
  const Case cases[] = {
      {{}, EditorLaunch{}},
      {{"sound.kzpreset"}, EditorLaunch{OpenSoundRequest{"sound.kzpreset", std::nullopt}}},
      {{""}, EditorLaunch{OpenSoundRequest{"", std::nullopt}}},
      {{bytes}, EditorLaunch{OpenSoundRequest{bytes, std::nullopt}}},
      {{"--open", "a.kzpreset"}, EditorLaunch{OpenSoundRequest{"a.kzpreset", std::nullopt}}},
      {{"--open", "-dash"}, EditorLaunch{OpenSoundRequest{"-dash", std::nullopt}}},
      {{"--open-performance", "p.kzproj"}, EditorLaunch{OpenPerformanceRequest{"p.kzproj"}}},
      {{"--open", "a.kzpreset", "--library", "lib"},
       EditorLaunch{OpenSoundRequest{"a.kzpreset", std::string("lib")}}},
      {{"-x"}, AcceptanceLaunch{}},
      {{"--help"}, AcceptanceLaunch{}},
      {{"--OPEN", "a.kzpreset"}, AcceptanceLaunch{}},
      {{"--open"}, AcceptanceLaunch{}},
      {{"--open-performance", "p", "--library", "lib"}, AcceptanceLaunch{}},
      {{"--open", "a", "--Library", "lib"}, AcceptanceLaunch{}},
      {{"--open", "a", "--library"}, AcceptanceLaunch{}},
      {{"a", "b"}, AcceptanceLaunch{}},
      {{"--open", "a", "--library", "lib", "x"}, AcceptanceLaunch{}},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets keep an empty argument visible in a failure: it shows as [] where an empty list
    // shows nothing.
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(decide_launch(c.arguments), c.expected) << shown;
  }
}

TEST(CommandLineTest, OnlyTheLibraryShapeKeepsTheDefaultFolderAlone) {
  EXPECT_TRUE(command_line_names_library({"--open", "a", "--library", "lib"}));
  EXPECT_FALSE(command_line_names_library({"--open", "a"}));
  EXPECT_FALSE(command_line_names_library({}));
  EXPECT_FALSE(command_line_names_library({"--open-performance", "a", "--library", "lib"}));
}

TEST(CommandLineTest, AcceptanceListsWithoutAnAreaFailWithTheUsageError) {
  // The loop takes its element type from the first list, which is why that one alone spells it
  // out.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-x"}, {"--acceptance-replay"}, {"--open"}}) {
    auto result = run_acceptance_command(arguments);
    ASSERT_FALSE(result);
    ASSERT_NE(result.error().text(), nullptr);
    EXPECT_EQ(*result.error().text(),
              "expected --help, --acceptance-create or --acceptance-replay");
  }
}

TEST(ProgramWindowTest, FixedOptionsAndTheBuiltInIcon) {
  auto options = program_native_options();
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->window.title, "Veltrane");
  EXPECT_EQ(options->window.app_id, "com.ostrimsoftware.veltrane");
  EXPECT_FALSE(options->window.decorated);
  EXPECT_EQ(options->window.inner_size.x, 1440.0f);
  EXPECT_EQ(options->window.inner_size.y, 900.0f);
  EXPECT_EQ(options->window.min_size.x, 1000.0f);
  EXPECT_EQ(options->window.min_size.y, 650.0f);
  EXPECT_EQ(options->save_interval_seconds, 30.0);
  ASSERT_TRUE(options->window.icon);
  const window::RgbaImage& icon = *options->window.icon;
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  // Transparent corners around an opaque middle.
  EXPECT_EQ(icon.pixels[3], 0);
  // Pixels are stored row by row with four bytes each, alpha last. Row 128, column 128 is pixel
  // 32896, so its alpha is byte 131587.
  EXPECT_EQ(icon.pixels[(128 * 256 + 128) * 4 + 3], 255);
}

}  // namespace
}  // namespace veltrane::app
