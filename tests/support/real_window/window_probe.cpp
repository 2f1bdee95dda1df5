// The window probe: the program's own entry and shell in a real window, with
// a frame dump written after every frame the native loop draws, so a test
// that drives the window through the X server can read what the frame
// showed (named widgets, menu areas, the status line, the sounding voices).
// Built only with the tests; the program itself has no such output.
//   veltrane_window_probe --frame-dump PATH [--open-my-sounds] [--record-texts]
//                         [program arguments...]
// With --record-texts the dump also lists every text the kit's controls and
// the program's own painting drew.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/program/entry/program_main.hpp"
#include "app/program_shell/shell_app.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/views/menu_bar/menu_titles.hpp"
#include "app/workbench/effects/effect_edits.hpp"
#include "app/workbench/graph/geometry.hpp"
#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/menu/menu_navigation.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "tests/support/real_window/frame_dump.hpp"

namespace veltrane::test::real_window {
namespace {

PointRect point_rect(const ui::Rect& rect) {
  return {rect.min.x, rect.min.y, rect.max.x, rect.max.y};
}

class FrameDumpApp : public ui::NativeApp {
 public:
  FrameDumpApp(std::unique_ptr<app::ShellApp> shell, std::filesystem::path path, bool texts)
      : shell_(std::move(shell)), path_(std::move(path)), texts_(texts) {}

  void update(ui::Context& context) override {
    if (texts_ && !context.records_drawn_texts()) context.set_records_drawn_texts(true);
    shell_->update(context);
  }
  void save(ui::KeyValueStore& store) override { shell_->save(store); }

  // Asked once after each drawn frame: the moment the frame is on screen.
  std::vector<window::HitRect> hit_regions(const ui::Context& context) override {
    std::vector<window::HitRect> regions = shell_->hit_regions(context);
    write_dump(context);
    return regions;
  }

 private:
  void write_dump(const ui::Context& context) {
    const app::AppState& state = shell_->state();
    FrameDump dump;
    dump.frame = ++frames_;
    dump.time = context.time();
    if (state.shell->view.installed()) {
      const app::CommittedFrame& frame = state.shell->view.snapshot();
      dump.status = frame.status_message;
      dump.voices = frame.session.voices;
      dump.audio_running = frame.session.audio_running;
      dump.sounding = engine::output_sounding(frame.session);
    }
    dump.sound = app::open_sound_shown_name(state);
    if (auto effects =
            fx::write_effect_document_json(workbench::effect_document_of(*state.sound))) {
      dump.effects = std::move(*effects);
    }
    if (const std::optional<ui::Vec2> pointer = context.pointer_position()) {
      dump.pointer = FrameDump::Point{pointer->x, pointer->y};
    }
    dump.editing = context.wants_keyboard_input();
    const std::optional<ui::Id> focused = context.focused();
    for (const ui::NamedWidgetRecord& record : context.named_widgets()) {
      dump.widgets[record.name] = point_rect(record.rect);
      if (focused && record.id == *focused && dump.focus.empty()) dump.focus = record.name;
    }
    // The graph's whole module cards, as the canvas lays them out (in canvas
    // points from its top-left corner): a named widget covers only a card's
    // header.
    const workbench::GraphCanvasState& canvas = state.sound_editor->view.body_canvas;
    const synth::Program* program = state.sound->current.patch().get();
    const synth::Patch shown = program != nullptr ? synth::program_patch(*program) : synth::Patch{};
    for (const synth::NodeSpec& node : shown.nodes) {
      if (!canvas.module_positions.contains(node.id)) continue;
      dump.widgets["graph-card:" + std::to_string(node.id)] =
          point_rect(workbench::module_screen_rect(node, canvas, {0.0f, 0.0f}));
    }
    for (const app::MenuTitle& title : app::kMenuTitles) {
      const auto heading = std::find_if(
          context.named_widgets().begin(), context.named_widgets().end(),
          [&](const ui::NamedWidgetRecord& record) { return record.name == title.name; });
      if (heading == context.named_widgets().end()) continue;
      const ui::Id popup = kit::kit_menu_heading_popup_id(heading->id);
      MenuDump menu;
      menu.open = ui::is_menu_popup_open(context, popup);
      if (auto area = ui::menu_area_rect(context, popup)) menu.area = point_rect(*area);
      dump.menus[std::string(title.name)] = menu;
    }
    for (const ui::DrawnTextRecord& record : context.drawn_texts()) {
      dump.texts.push_back(DrawnText{record.text, record.drawn_width, record.shortened,
                                     point_rect(record.control), point_rect(record.visible),
                                     record.scroll_up, record.scroll_down, record.scroll_left,
                                     record.scroll_right});
    }
    const std::filesystem::path partial = path_.string() + ".partial";
    {
      std::ofstream file(partial, std::ios::binary | std::ios::trunc);
      file << frame_dump_text(dump);
      if (!file.flush()) {
        std::fprintf(stderr, "window probe: cannot write %s\n", partial.c_str());
        return;
      }
    }
    std::error_code error;
    std::filesystem::rename(partial, path_, error);
    if (error) std::fprintf(stderr, "window probe: cannot replace %s\n", path_.c_str());
  }

  std::unique_ptr<app::ShellApp> shell_;
  std::filesystem::path path_;
  bool texts_ = false;
  std::uint64_t frames_ = 0;
};

}  // namespace
}  // namespace veltrane::test::real_window

int main(int argc, char** argv) {
  using namespace veltrane;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() < 2 || arguments[0] != "--frame-dump") {
    std::fprintf(stderr, "usage: veltrane_window_probe --frame-dump PATH [program arguments...]\n");
    return 2;
  }
  const std::filesystem::path dump = arguments[1];
  arguments.erase(arguments.begin(), arguments.begin() + 2);
  // The library window has no menu row; a case that looks at it asks the
  // probe to open it on the first frame.
  const bool my_sounds = !arguments.empty() && arguments[0] == "--open-my-sounds";
  if (my_sounds) arguments.erase(arguments.begin());
  const bool texts = !arguments.empty() && arguments[0] == "--record-texts";
  if (texts) arguments.erase(arguments.begin());
  try {
    return app::program_main(
        arguments, [&dump, my_sounds, texts](std::unique_ptr<app::ShellApp> shell) {
          if (my_sounds) shell->state().views.library.window_open = true;
          return std::make_unique<test::real_window::FrameDumpApp>(std::move(shell), dump, texts);
        });
  } catch (const std::exception& error) {
    base::abort_with(error);
  }
}
