// A framed field of several lines of text: one editable row per line, Enter
// breaking the line at the end of its row into a new one below, Backspace in
// an empty row joining it to the row above. The text keeps its lines
// separated by line feeds. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "app/state/shell/frame_output.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Shows at least `rows` rows `width` wide, recorded as `name`; true when
// the text changed in this frame.
bool multi_line_field_show(ui::Ui& ui, std::string_view name, std::string& text, float width,
                           std::size_t rows, FrameOutput& output);

}  // namespace veltrane::app
