/*
 * Keeps one GUI alive between frames and turns a frame's input into pixels. The toolkit context,
 * renderer, scratch buffers and workbench live together in one heap object, so widget state
 * carries over from one run to the next. A run converts the pixel size to points, lets the
 * workbench draw through the context, then rasterises the output into the caller's vector and
 * gathers what the view needs to know. The named-widget and focus queries read what the context
 * holds at the time of the call.
 */
#include "app/plugin/view/frame_pass.hpp"

#include <utility>

#include "app/plugin/view/frame_surface.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "kit/raster/gui/render_frame.hpp"
#include "kit/raster/renderer/raster_types.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::plugin::view {

// Members are destroyed in reverse order, so the workbench goes before the context it was drawn
// in.
struct FramePass {
  ui::Context context;
  raster::RasterRenderer renderer = raster::raster_renderer_new(false);
  raster::GuiFrameScratch scratch;
  HostedWorkbenchPtr workbench = hosted_workbench_new();
  // Set by the first run and not reset, so a later resize or theme change gets no second layout
  // pass.
  bool laid_out = false;
};

// Defined here because delete needs the complete type, which other sources do not see.
void FramePassDeleter::operator()(FramePass* pass) const noexcept { delete pass; }

FramePassPtr frame_pass_new(bool rgba) {
  FramePassPtr pass(new FramePass());
  if (rgba) pass->renderer = raster::raster_renderer_new(true);
  kit::install_kit_fonts(pass->context);
  kit::install_kit_theme(pass->context, kit::kit_dark_theme());
  return pass;
}

void frame_pass_set_dark(FramePass& pass, bool dark) {
  kit::install_kit_theme(pass.context, dark ? kit::kit_dark_theme() : kit::kit_light_theme());
}

void frame_pass_set_language(FramePass& pass, std::uint8_t language) {
  // The range check comes before the cast: an index equal to kLanguageCount or above falls back to
  // language 0.
  app::store_interface_language(
      pass.context, static_cast<kit::Language>(language < kit::kLanguageCount ? language : 0));
}

bool frame_pass_signals_open(const FramePass& pass) { return hosted_signals_open(*pass.workbench); }

void frame_pass_set_signals_open(FramePass& pass, bool open) {
  hosted_signals_set_open(*pass.workbench, open);
}

void frame_pass_watch_answer(FramePass& pass, std::string text) {
  hosted_watch_answer(*pass.workbench, std::move(text));
}

FrameRun frame_pass_run(FramePass& pass, FrameRunInput input, const HostedFrameData& data,
                        std::vector<std::uint32_t>& pixels) {
  ui::FrameInput frame;
  const float scale = input.scale;
  // Points are pixels divided by scale, so scale must not be zero: 1024 × 720 at scale 2 gives 512
  // × 360 points.
  const ui::Vec2 points{static_cast<float>(input.width) / scale,
                        static_cast<float>(input.height) / scale};
  frame.screen_rect = {{0.0f, 0.0f}, points};
  frame.time = input.time;
  frame.events = std::move(input.events);
  frame.modifiers = input.modifiers;
  frame.pixels_per_point = scale;
  frame.viewport.focused = input.focused;
  frame.viewport.inner_size = points;
  frame.viewport.pixels_per_point = scale;
  FrameRun run;
  if (!pass.laid_out) {
    // The toolkit sizes new windows in their first frame and shows them from
    // the next: a layout pass without input first, so the first frame an
    // attachment presents is already whole.
    ui::FrameInput layout = frame;
    // The copy still carries the events; left in, they would reach the workbench twice, here and
    // in the real run below.
    layout.events.clear();
    (void)pass.context.run_frame(std::move(layout), [&](ui::Context& context) {
      (void)hosted_frame(context, *pass.workbench, data);
    });
    pass.laid_out = true;
  }
  const ui::FrameOutput output = pass.context.run_frame(
      std::move(frame),
      [&](ui::Context& context) { run.outcome = hosted_frame(context, *pass.workbench, data); });
  run.copied_text = output.copied_text;
  run.repaint_after = output.repaint_after;
  run.cursor_code = frame_surface_cursor_code(output.cursor);
  run.pixels_changed = raster::raster_render_frame(pass.renderer, pixels, pass.context, output,
                                                   input.width, input.height, pass.scratch);
  // Counts from the scratch passed to the render call, so this must follow it.
  for (const raster::RasterPrimitive& primitive : pass.scratch.primitives) {
    run.vertices += primitive.mesh.vertices.size();
  }
  return run;
}

std::uint64_t frame_pass_focused(const FramePass& pass) {
  const std::optional<ui::Id> focused = pass.context.focused();
  // 0 stands for no focused widget.
  return focused ? focused->value() : 0;
}

std::optional<NamedRect> frame_pass_named(const FramePass& pass, const std::string& name) {
  for (const ui::NamedWidgetRecord& record : pass.context.named_widgets()) {
    // The first record wins when several share a name.
    if (record.name == name) {
      return NamedRect{record.rect.min.x, record.rect.min.y, record.rect.max.x, record.rect.max.y};
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, NamedRect>> frame_pass_named_all(const FramePass& pass,
                                                                    std::string_view prefix) {
  std::vector<std::pair<std::string, NamedRect>> found;
  for (const ui::NamedWidgetRecord& record : pass.context.named_widgets()) {
    // An empty prefix matches every record; order and duplicates are kept.
    if (!std::string_view(record.name).starts_with(prefix)) continue;
    found.emplace_back(record.name, NamedRect{record.rect.min.x, record.rect.min.y,
                                              record.rect.max.x, record.rect.max.y});
  }
  return found;
}

}  // namespace veltrane::plugin::view
