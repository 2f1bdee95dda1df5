// The GUI half of one frame: the hosted editor run through the GUI toolkit
// and drawn by the CPU renderer into the attachment's pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plugin/view/hosted_frame.hpp"
#include "platform/input/input_event.hpp"

namespace veltrane::plugin::view {

struct FramePass;
struct FramePassDeleter {
  void operator()(FramePass* pass) const noexcept;
};
using FramePassPtr = std::unique_ptr<FramePass, FramePassDeleter>;

// A fresh context and renderer for an attachment: pixels as an X11 window
// takes them (blue, green, red, alpha bytes), or with `rgba` in red, green,
// blue, alpha byte order for a frame surface.
FramePassPtr frame_pass_new(bool rgba = false);

struct FrameRun {
  bool pixels_changed = false;
  std::optional<std::string> copied_text;
  std::optional<double> repaint_after;
  HostedFrameOutcome outcome;
  // The vertices the frame's meshes drew.
  std::size_t vertices = 0;
  // The pointer's shape as a frame surface's cursor code.
  std::uint32_t cursor_code = 0;
};

struct FrameRunInput {
  std::vector<input::InputEvent> events;
  input::Modifiers modifiers;
  bool focused = true;
  double time = 0.0;
  float scale = 1.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

FrameRun frame_pass_run(FramePass& pass, FrameRunInput input, const HostedFrameData& data,
                        std::vector<std::uint32_t>& pixels);

// The theme the next frames draw in (dark at first), kept in the GUI's memory.
void frame_pass_set_dark(FramePass& pass, bool dark);
// The interface language (`kit::Language`'s index) from the next frame on,
// kept in the GUI's memory.
void frame_pass_set_language(FramePass& pass, std::uint8_t language);
// Whether the Live signals window is open; opened or closed as the Design
// menu and its Close would.
bool frame_pass_signals_open(const FramePass& pass);
void frame_pass_set_signals_open(FramePass& pass, bool open);
// What became of the window's last Watch request: empty when accepted, else
// the refusal, which the window shows.
void frame_pass_watch_answer(FramePass& pass, std::string text);

// The widget with the keyboard focus after the last frame; 0 for none.
std::uint64_t frame_pass_focused(const FramePass& pass);

// The rectangle of a widget the last frame named, in points; none when the
// frame did not draw it.
struct NamedRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<NamedRect> frame_pass_named(const FramePass& pass, const std::string& name);
// Every widget the last frame named whose name starts with `prefix`, in the
// order they were drawn.
std::vector<std::pair<std::string, NamedRect>> frame_pass_named_all(const FramePass& pass,
                                                                    std::string_view prefix);

}  // namespace veltrane::plugin::view
