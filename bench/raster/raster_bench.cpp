// The CPU raster renderer on real frames: the connections window of factory
// sound 0 and the kit gallery's controls page at 1000 × 700 points, at
// scales 1, 2 and 4. For each: the first frame (empty cache), an unchanged
// frame and a frame after one hover change, in ms, as ratios to Mesa's
// llvmpipe drawing the same draw lists through the program's OpenGL 3 path
// into a window of the same size (the swap, which waits for llvmpipe to
// finish, included; LP_NUM_THREADS=1 and the default threads). The OpenGL
// rows need a display (scripts/bench starts a virtual one); each runs in a
// child process, which first checks that both pictures agree. Also layers
// and vertices per frame, bytes held and allocations per unchanged frame.
// Every frame row is measured on each colour path the processor has, as a
// ratio to the scalar path too; first come the colour kernels' Mpixels/s on
// 1024-pixel premultiplied rows per path, as ratios to pixman's OVER of the
// same rows (when libpixman-1-dev is installed), after a check that pixman
// gives our bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/program_run.hpp"
#include "kit/raster/color/color.hpp"
#include "kit/raster/gui/render_frame.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "platform/process/detached_start.hpp"
#include "platform/window/window.hpp"
#include "tests/app_workbench/connections_gallery_app.hpp"
#include "tests/ui_kit/kit_gallery_app.hpp"

#if VT_BENCH_PIXMAN
#include <pixman.h>
#endif

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

// In points. A scene multiplies them by its scale, so at scale 4 the picture is 4000 × 2800
// pixels, sixteen times the pixels of scale 1.
constexpr float kWidth = 1000.0f;
constexpr float kHeight = 700.0f;
constexpr int kSettleFrames = 16;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the list by value because it sorts it, and needs at least one entry. An even count gives
// the upper of the two middle values: index 15 of 30, index 5 of 10.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One scene's GUI: the gallery application in a context of its own.
struct Scene {
  std::filesystem::path work;
  std::unique_ptr<ui::NativeApp> app;
  ui::Context context;
  double time = 0.0;
  float scale = 1.0f;

  Scene(const std::string& name, float s) : scale(s) {
    // The process id and the scene's name keep the directories apart when the parent and its
    // OpenGL children use the same scene.
    work = std::filesystem::temp_directory_path() /
           ("vt-raster-bench-" + std::to_string(process::current_process_id()) + "-" + name);
    std::filesystem::create_directories(work);
    app = name == "workbench" ? test::make_connections_gallery_app(work, true, false, "canvas")
                              : test::make_kit_gallery_app(work, true, "controls");
  }
  ~Scene() {
    // Errors go into the code and are dropped, since an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
  }

  ui::FrameOutput frame(std::optional<ui::Vec2> pointer = std::nullopt) {
    // The GUI's clock advances a fixed 1/60 s per call, whatever the real time, so anything timed
    // in it reaches the same state on every machine.
    time += 1.0 / 60.0;
    ui::FrameInput input;
    input.screen_rect = {{0, 0}, {kWidth, kHeight}};
    input.time = time;
    input.pixels_per_point = scale;
    input.viewport.pixels_per_point = scale;
    // Without a pointer the frame carries no event at all, which is not the same as moving the
    // pointer to the corner.
    if (pointer) input.events.push_back(input::PointerMoved{*pointer});
    return context.run_frame(std::move(input), [this](ui::Context& c) { app->update(c); });
  }
  // Sixteen frames, about 0.27 s of GUI time, with the pointer resting in the corner, so that
  // changes of the first frames are over before anything is measured. The frames' outputs are
  // thrown away, their texture updates with them, which is why a renderer made later needs
  // full_atlas.
  void settle() {
    for (int i = 0; i < kSettleFrames; ++i) frame(ui::Vec2{5, 5});
  }
  std::uint32_t pixel_width() const { return static_cast<std::uint32_t>(kWidth * scale); }
  std::uint32_t pixel_height() const { return static_cast<std::uint32_t>(kHeight * scale); }
  // A new renderer has seen none of the earlier texture updates, so it gets the whole font atlas
  // in one piece.
  ui::FrameOutput full_atlas() {
    ui::FrameOutput out;
    out.textures.set.push_back(context.fonts().atlas_delta());
    out.pixels_per_point = scale;
    return out;
  }
};

// Where the pointer rests for the hover change: over the page's first control.
constexpr ui::Vec2 kHoverA{5, 5};
// In points, so the same position holds at every scale. It belongs to the current layout of the
// two pages: if a control moves, the pointer may hit nothing and the hover row would measure a
// frame without a change.
ui::Vec2 hover_point(const std::string& name) {
  return name == "workbench" ? ui::Vec2{195, 82} : ui::Vec2{90, 100};
}

// The scalar path is always there and always first. main relies on this when it takes the first
// entry of its figures as the reference. The comparisons need the levels to be ordered, so that an
// AVX2 processor gets all three paths.
std::vector<raster::ColorPath> supported_paths() {
  std::vector<raster::ColorPath> paths{raster::ColorPath::Scalar};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Sse41) paths.push_back(raster::ColorPath::Sse41);
  if (level >= cpu::VectorLevel::Avx2) paths.push_back(raster::ColorPath::Avx2);
  return paths;
}

cpu::VectorLevel level_of(raster::ColorPath path) {
  switch (path) {
    case raster::ColorPath::Scalar:
      return cpu::VectorLevel::Scalar;
    case raster::ColorPath::Sse41:
      return cpu::VectorLevel::Sse41;
    case raster::ColorPath::Avx2:
      return cpu::VectorLevel::Avx2;
  }
  return cpu::VectorLevel::Scalar;
}

// Mpixels/s of `run` over 1024-pixel rows, the best of a few timed batches.
template <class Run>
double mpixels_per_second(Run&& run) {
  // 4000 rows of 1024 pixels are 4.096 million pixels per batch, so a batch of 2 ms is 2048
  // Mpixels/s. Taking the best of five drops batches disturbed by other work on the machine.
  constexpr int kRows = 4000;
  double best = 0;
  for (int batch = 0; batch < 5; ++batch) {
    const auto start = Clock::now();
    for (int r = 0; r < kRows; ++r) run();
    const double seconds = ms_since(start) / 1000.0;
    best = std::max(best, kRows * 1024.0 / seconds / 1e6);
  }
  return best;
}

// Premultiplied rows with every kind of alpha, the same on every run.
std::vector<std::uint32_t> premultiplied_row(std::uint32_t seed) {
  std::vector<std::uint32_t> row(1024);
  std::uint32_t x = seed;
  for (std::uint32_t& p : row) {
    x = x * 1664525u + 1013904223u;
    // The alpha comes from the top byte, and values divisible by 4 become 255, so opaque pixels
    // are mixed in among the translucent ones: 128 turns into 255, while 129 stays.
    const std::uint32_t a = (x >> 24) % 4 == 0 ? 255 : (x >> 24);
    // Scaling by the alpha keeps each channel at or below it, as premultiplied colour requires: a
    // byte of 200 with alpha 129 gives 200 × 129 / 255 = 101.
    const auto channel = [&](int shift) { return ((x >> shift) & 0xff) * a / 255; };
    p = channel(0) | (channel(8) << 8) | (channel(16) << 16) | (a << 24);
  }
  return row;
}

#if VT_BENCH_PIXMAN
// pixman's OVER of the same rows: div255 rounding and saturation, as ours.
void pixman_over(const std::vector<std::uint32_t>& source, std::vector<std::uint32_t>& row) {
  // The format has the alpha in the top byte, like premultiplied_row, and 4096 is the row's length
  // in bytes. The pixels stay in the caller's vectors: the image only refers to them, and as the
  // source it is only read, which is what makes the const_cast acceptable.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 1,
                                                 const_cast<std::uint32_t*>(source.data()), 4096);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 1, row.data(), 4096);
  pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 1024, 1);
  // Drops the two image headers made for this call. Creating and releasing them is part of
  // pixman's measured time.
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
#endif

void print_kernel_throughput(const std::vector<raster::ColorPath>& paths) {
  const std::vector<std::uint32_t> source = premultiplied_row(1);
  const std::vector<std::uint32_t> background = premultiplied_row(2);
  // Stays 0 when pixman isn't built in, and the ratios then print as 0.00.
  double reference = 0;
#if VT_BENCH_PIXMAN
  {
    // Both sides blend in place, so each gets its own copy of the background. Equal bytes show
    // that the two do the same arithmetic, without which the throughput ratio would compare
    // different work.
    std::vector<std::uint32_t> ours = background;
    raster::blend_row_over_scalar(source, ours);
    std::vector<std::uint32_t> theirs = background;
    pixman_over(source, theirs);
    const auto differs = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    if (differs.first != ours.end()) {
      std::printf("kernels: pixman's OVER differs first at pixel %td: 0x%08x, ours 0x%08x\n",
                  differs.first - ours.begin(), *differs.second, *differs.first);
    } else {
      std::printf("kernels: pixman's OVER gives our bytes on the 1024-pixel rows\n");
    }
    std::vector<std::uint32_t> row = background;
    reference = mpixels_per_second([&] { pixman_over(source, row); });
    std::printf("  pixman OVER: %.0f Mpixels/s\n", reference);
  }
#else
  std::printf("kernels: pixman is not installed (libpixman-1-dev), so no ratio to it\n");
#endif
  std::vector<std::uint32_t> row = background;
  // Guards the division for a build without pixman.
  const auto ratio = [&](double value) { return reference > 0 ? value / reference : 0.0; };
  for (raster::ColorPath path : paths) {
    const raster::ColorKernels& k = raster::color_kernels(path);
    const double over = mpixels_per_second([&] { k.blend_row_over(source, row); });
    // A plain std::fill, the same code for every path, so differences between its rows are noise.
    // It shows the speed of writing pixels without reading them.
    const double solid =
        mpixels_per_second([&] { std::fill(row.begin(), row.end(), 0xff204060u); });
    const double blend = mpixels_per_second([&] { k.blend_solid_row(row, 0x80402010u); });
    // A premultiplied colour with alpha 0 leaves the background whole and adds its own channels to
    // it, so this row measures pure adding, while the blend above has alpha 0x80.
    const double add = mpixels_per_second([&] { k.blend_solid_row(row, 0x00020304u); });
    const double gradient = mpixels_per_second([&] {
      // Set up anew for each row, so that every run starts from the same colours. This small cost
      // is inside the measured time.
      raster::GradientState state;
      for (int c = 0; c < 4; ++c) {
        state.current.c[c] = 0.1f * static_cast<float>(c);
        state.step.c[c] = 0.0007f;
      }
      k.blend_span_gradient_over(0xffffffffu, state, row);
    });
    std::printf(
        "  %-6s Mpixels/s (ratio to pixman OVER): row over %.0f (%.2f), solid fill %.0f (%.2f), "
        "solid blend %.0f (%.2f), solid add %.0f (%.2f), gradient %.0f (%.2f)\n",
        raster::color_path_name(path), over, ratio(over), solid, ratio(solid), blend, ratio(blend),
        add, ratio(add), gradient, ratio(gradient));
  }
}

struct CpuFigures {
  double first_ms = 0, unchanged_ms = 0, hover_ms = 0;
  std::uint64_t layers = 0, vertices = 0, hover_layers = 0;
  raster::RasterMemory memory;
  double allocations = 0;
};

// Draws on whatever colour path the vector level in force allows, so the caller has to set the
// limit first. The steps build on each other: the settled scene gives the first frames, a renderer
// that has drawn it once gives the unchanged frames, and the same renderer then takes the hover
// changes.
CpuFigures measure_cpu(const std::string& name, float scale) {
  CpuFigures f;
  Scene scene(name, scale);
  scene.settle();
  const ui::FrameOutput atlas = scene.full_atlas();
  // A frame output without texture updates, for drawing the same GUI frame again. Only the scale
  // has to be filled in.
  const ui::FrameOutput nothing = [&] {
    ui::FrameOutput out;
    out.pixels_per_point = scale;
    return out;
  }();
  std::vector<double> firsts;
  for (int i = 0; i < 5; ++i) {
    // Each round has a new renderer and an empty pixel buffer, so no cached layer helps and
    // growing the buffer counts. Making the renderer itself is outside the time.
    raster::RasterRenderer fresh = raster::raster_renderer_new(false);
    std::vector<std::uint32_t> pixels;
    const auto start = Clock::now();
    raster::raster_render_frame(fresh, pixels, scene.context, atlas, scene.pixel_width(),
                                scene.pixel_height());
    firsts.push_back(ms_since(start));
  }
  f.first_ms = median(firsts);

  raster::RasterRenderer renderer = raster::raster_renderer_new(false);
  std::vector<std::uint32_t> pixels;
  raster::GuiFrameScratch scratch;
  // Fills the cache that the unchanged and hover frames depend on, and isn't timed.
  raster::raster_render_frame(renderer, pixels, scene.context, atlas, scene.pixel_width(),
                              scene.pixel_height(), scratch);
  // Read before more frames are drawn, so that these figures describe the full first frame.
  f.layers = renderer.counters.layers_held;
  f.vertices = renderer.counters.vertices;
  f.memory = raster::raster_renderer_memory(renderer);
  std::vector<double> unchanged;
  std::uint64_t allocations = 0;
  constexpr int kUnchanged = 30;
  for (int i = 0; i < kUnchanged; ++i) {
    bench::AllocationCounter counter;
    const auto start = Clock::now();
    raster::raster_render_frame(renderer, pixels, scene.context, nothing, scene.pixel_width(),
                                scene.pixel_height(), scratch);
    // The time is taken before the allocation counter is closed, so closing it isn't charged to
    // the frame.
    const double ms = ms_since(start);
    allocations += counter.finish().allocations;  // the timings' own list is not the frame's
    unchanged.push_back(ms);
  }
  f.unchanged_ms = median(unchanged);
  // A mean, not a median, so that an allocation in only some of the 30 frames still shows: 15 in
  // all print as 0.5.
  f.allocations = static_cast<double>(allocations) / kUnchanged;

  std::vector<double> hovers;
  for (int i = 0; i < 10; ++i) {
    // Even rounds move the pointer onto the control, odd ones back to the corner, so each frame
    // differs from the one before. The GUI itself runs before the clock starts, and only the
    // drawing is timed.
    const ui::FrameOutput out = scene.frame(i % 2 == 0 ? hover_point(name) : kHoverA);
    const auto start = Clock::now();
    raster::raster_render_frame(renderer, pixels, scene.context, out, scene.pixel_width(),
                                scene.pixel_height(), scratch);
    hovers.push_back(ms_since(start));
    // The largest count of the ten frames, so it stands for the more costly direction of the
    // change.
    f.hover_layers = std::max(f.hover_layers, renderer.counters.changed_primitives);
  }
  f.hover_ms = median(hovers);
  return f;
}

// In the child: the same scene in a real window, drawn by OpenGL; prints
// "gl <ms per frame> <agree 0 or 1>".
int gl_child(const std::string& name, float scale) {
  window::WindowOptions options;
  options.title = "Veltrane raster benchmark";
  options.inner_size = {kWidth * scale, kHeight * scale};
  options.min_size = {100, 100};
  auto created = window::Window::create(options);
  if (!created) {
    // The word after "gl" isn't a number, so the parent's scan fails and it reports that the
    // window could not be drawn.
    std::printf("gl error %s\n", created.error().c_str());
    return 1;
  }
  window::Window& window = **created;
  Scene scene(name, scale);
  scene.context.make_current();
  window.attach_gui();
  scene.context.set_backend_new_frame([&window] { window.gui_new_frame(); });
  // Does what settle() does, but also serves the window and draws each frame. The window's real
  // events are taken and dropped, so that a stray pointer can't change the picture.
  for (int i = 0; i < kSettleFrames; ++i) {
    window.wait_events(0.0);
    window.take_events();
    scene.frame(ui::Vec2{5, 5});
    window.render(scene.context.draw_data(), 0, 0, 0);
  }
  const window::RgbaImage gl = window.read_pixels();
  raster::RasterRenderer renderer = raster::raster_renderer_new(false);
  std::vector<std::uint32_t> pixels;
  // Uses the size read back from the window and not the one asked for, so that pixel i is the same
  // place in both pictures.
  raster::raster_render_frame(renderer, pixels, scene.context, scene.full_atlas(), gl.width,
                              gl.height);
  long within = 0;
  double total = 0;
  // Compares red, green and blue, with red in the lowest byte, and leaves alpha out. A pixel
  // counts as equal when its worst channel is off by at most 2.
  for (std::size_t i = 0; i < pixels.size() && 4 * i + 2 < gl.pixels.size(); ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(static_cast<int>((pixels[i] >> (8 * c)) & 0xff) -
                             static_cast<int>(gl.pixels[4 * i + static_cast<std::size_t>(c)]));
      worst = std::max(worst, d);
      total += d;
    }
    within += worst <= 2;
  }
  const double count = static_cast<double>(pixels.size());
  // Two conditions: 99 % of the pixels within 2 steps, and a mean channel difference below 0.5. At
  // scale 1, with 700,000 pixels, up to 7,000 may differ more, as edges may, while a slight shift
  // over the whole picture fails on the mean. An empty picture never agrees.
  const bool agree =
      count > 0 && static_cast<double>(within) / count >= 0.99 && total / (3 * count) < 0.5;
  std::vector<double> times;
  // Draws the same draw data fifteen times without running the GUI again, so only drawing and the
  // swap are timed.
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    window.render(scene.context.draw_data(), 0, 0, 0);
    times.push_back(ms_since(start));
  }
  window.detach_gui();
  std::printf("gl %.4f %d\n", median(times), agree ? 1 : 0);
  return 0;
}

struct GlFigures {
  bool ok = false;
  double ms = 0;
  bool agree = false;
};

GlFigures run_gl_child(const char* self, const std::string& name, float scale, bool one_thread) {
  GlFigures out;
  std::vector<std::string> env;
  // An LP_NUM_THREADS set in the caller's shell is removed, or the row for the default threads
  // would silently run with that value.
  for (const std::string& e : process::current_environment()) {
    if (e.rfind("LP_NUM_THREADS=", 0) != 0) env.push_back(e);
  }
  // Makes Mesa draw in software even where a graphics card is present.
  env.emplace_back("LIBGL_ALWAYS_SOFTWARE=1");
  if (one_thread) env.emplace_back("LP_NUM_THREADS=1");
  bench::ProgramStart start;
  // The scale travels as a whole number, which fits the scales 1, 2 and 4. A fractional one would
  // be cut off here.
  start.arguments = {self, "--gl-child", name, std::to_string(static_cast<int>(scale))};
  start.environment = std::move(env);
  start.capture_output = true;
  const auto run = bench::run_program(start);
  if (!run) return out;
  const std::string& text = run->output;
  // Searches from the end, so other output printed before the result line does no harm.
  const auto at = text.rfind("gl ");
  int agree = 0;
  // Both numbers must be read for the result to count. Otherwise ok stays false and no ratio is
  // printed.
  if (at != std::string::npos &&
      std::sscanf(text.c_str() + at, "gl %lf %d", &out.ms, &agree) == 2) {
    out.ok = true;
    out.agree = agree != 0;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that a child draws its one scene and exits without printing the tables or
  // starting children of its own.
  if (argc == 4 && std::strcmp(argv[1], "--gl-child") == 0) {
    return gl_child(argv[2], static_cast<float>(std::atof(argv[3])));
  }
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as none, like an unset one.
  const bool with_gl = display != nullptr && display[0] != '\0';
  if (!with_gl) {
    std::printf(
        "raster: no display (DISPLAY is unset), so only the renderer's rows print; "
        "scripts/bench starts a virtual one\n");
  }
  const std::vector<raster::ColorPath> paths = supported_paths();
  print_kernel_throughput(paths);
  std::printf("raster, 1000 x 700 points, per colour path:\n");
  for (const std::string name : {"workbench", "controls"}) {
    for (float scale : {1.0f, 2.0f, 4.0f}) {
      std::vector<CpuFigures> figures;
      for (raster::ColorPath path : paths) {
        // Holds the vector level down for this pass of the loop only, so the next path starts from
        // the processor's own level again. Measuring outside its scope would label the row with a
        // path that wasn't forced.
        const cpu::ScopedVectorLevelLimit limit(level_of(path));
        figures.push_back(measure_cpu(name, scale));
        const CpuFigures& c = figures.back();
        // The scalar figures, since that path is first in the list, so the scalar row prints 1.00
        // against itself. Both references last for this pass only, as the next push_back may move
        // the elements.
        const CpuFigures& s = figures.front();
        std::printf(
            "  %-9s x%.0f %-6s: first %.2f ms, unchanged %.3f ms, hover %.2f ms (%llu layers); "
            "%llu layers, %llu vertices; held: canvas %.1f MB, layers %.1f MB, textures %.1f "
            "MB; %.1f allocations per unchanged frame; ratio to scalar first %.2f, unchanged "
            "%.2f, hover %.2f\n",
            name.c_str(), scale, raster::color_path_name(path), c.first_ms, c.unchanged_ms,
            c.hover_ms, static_cast<unsigned long long>(c.hover_layers),
            static_cast<unsigned long long>(c.layers), static_cast<unsigned long long>(c.vertices),
            c.memory.canvas / 1e6, c.memory.layers / 1e6, c.memory.textures / 1e6, c.allocations,
            c.first_ms / s.first_ms, c.unchanged_ms / s.unchanged_ms, c.hover_ms / s.hover_ms);
      }
      if (!with_gl) continue;
      for (bool one_thread : {true, false}) {
        // Starts this same program again in its child mode. A process for each run is needed
        // because the thread count is passed through the environment.
        const GlFigures g = run_gl_child(argv[0], name, scale, one_thread);
        const char* threads = one_thread ? "LP_NUM_THREADS=1" : "default threads";
        if (!g.ok) {
          std::printf("    llvmpipe (%s): the OpenGL window could not be drawn\n", threads);
        } else if (!g.agree) {
          std::printf("    llvmpipe (%s): the pictures do not agree, no ratio\n", threads);
        } else {
          std::printf("    llvmpipe (%s): %.2f ms per frame\n", threads, g.ms);
          for (std::size_t p = 0; p < paths.size(); ++p) {
            // figures was filled in the order of paths, so one index serves both. Our time is
            // divided by llvmpipe's: 2 ms against 8 ms prints 0.25, and below 1 the raster
            // renderer is the faster one.
            const CpuFigures& c = figures[p];
            std::printf("      %-6s ratio first %.2f, unchanged %.3f, hover %.2f\n",
                        raster::color_path_name(paths[p]), c.first_ms / g.ms, c.unchanged_ms / g.ms,
                        c.hover_ms / g.ms);
          }
        }
      }
    }
  }
  return 0;
}
