// What the window probe writes after each frame it draws, and its reader.
// One line per fact, fields separated by single spaces, the status text
// last on its line:
//   frame N
//   time T                           (seconds of the native loop's clock at the frame's start)
//   voices N
//   audio 0|1
//   status TEXT
//   sound TEXT                       (the open sound's name as the name field shows it)
//   effects JSON                     (the open sound's output effects, on one line)
//   focus NAME                       (the named widget holding the keyboard focus, if any)
//   editing                          (a text field is being edited: typed keys go to it)
//   sounding                         (sound flows out of the running output: the last
//                                    block the device played, as the frame drew it, is
//                                    not silent)
//   pointer X Y                      (window points: where the frame saw the pointer, if in)
//   widget NAME X0 Y0 X1 Y1          (window points; one per named widget)
//   menu NAME open|closed [X0 Y0 X1 Y1]  (a heading's popup and its area, once laid out)
//   text W 0|1 X0 Y0 X1 Y1 VX0 VY0 VX1 VY1 UP DOWN LEFT RIGHT TEXT
//                                    (a text a control or the program drew: its drawn
//                                    width, whether it was shortened with an ellipsis,
//                                    the room of its control, the visible part of its
//                                    pane and how far that pane can still scroll each
//                                    way; only when the probe records texts)
// The probe replaces the file atomically, so a reader never sees half a
// frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::test::real_window {

// A rectangle in window points, min inclusive and max exclusive.
struct PointRect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  float center_x() const { return (x0 + x1) / 2.0f; }
  float center_y() const { return (y0 + y1) / 2.0f; }
};

struct MenuDump {
  bool open = false;
  std::optional<PointRect> area;
};

// One text a control drew, as the kit recorded it.
struct DrawnText {
  std::string text;
  float drawn_width = 0.0f;
  bool shortened = false;
  PointRect control;
  PointRect visible;
  // How far the pane can still scroll: up, down, left, right.
  float scroll_up = 0.0f;
  float scroll_down = 0.0f;
  float scroll_left = 0.0f;
  float scroll_right = 0.0f;
};

struct FrameDump {
  std::uint64_t frame = 0;
  // When the frame started on the loop's own clock (seconds from its start).
  double time = 0.0;
  // The status line's message and the engine's sounding voices as the frame
  // drew them.
  std::string status;
  // The open sound's name as the program shows it.
  std::string sound;
  std::uint32_t voices = 0;
  bool audio_running = false;
  // The open sound's effect document as its JSON text, line breaks as
  // spaces; empty when the frame had no sound.
  std::string effects;
  // The named widget that holds the keyboard focus; empty when none does.
  std::string focus;
  // A text field is being edited, so the keys typed next go to it (and the
  // computer keyboard plays none of them).
  bool editing = false;
  // Sound flows out of the running output as the frame drew it: the last
  // block the device played holds a sample above silence.
  bool sounding = false;
  // Where the frame's input left the pointer; none while it is outside the
  // window. The frame has read every motion up to one that ends there.
  struct Point {
    float x = 0.0f;
    float y = 0.0f;
  };
  std::optional<Point> pointer;
  std::map<std::string, PointRect, std::less<>> widgets;
  // By the heading's widget name.
  std::map<std::string, MenuDump, std::less<>> menus;
  std::vector<DrawnText> texts;

  std::optional<PointRect> widget(std::string_view name) const;
};

// Errors: a line that does not read as one of the forms above.
tl::expected<FrameDump, std::string> parse_frame_dump(std::string_view text);
// Errors: no file yet, or what parse_frame_dump refuses.
tl::expected<FrameDump, std::string> read_frame_dump(const std::filesystem::path& path);

// The text the probe writes (a line break in the status becomes a space).
std::string frame_dump_text(const FrameDump& dump);

}  // namespace veltrane::test::real_window
