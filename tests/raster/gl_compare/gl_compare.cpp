// One gallery frame drawn twice: by the program's OpenGL path (cleared to
// black, read back from the window) and by the CPU renderer from the same
// draw lists, whose premultiplied colour is the same picture over black.
// Writes both pictures and their difference (magnified eight times) as PNGs
// into the output folder, with the figures in "report.txt". The pictures
// agree when at least 99 % of pixels are within 2 in every channel, the mean
// absolute difference is below 0.5 per channel, and no pixel away from
// edges is off by more than 8 in a channel, and the renderer's vector
// colour paths give the scalar path's bytes. Edges are where either picture
// has a contrast above 8 within one pixel: the two rasterisers break ties of
// pixel centres on opposite sides (this renderer draws centres on right and
// bottom edges, OpenGL those on left and top ones), so a shape whose edge
// passes through pixel centres lies one pixel apart in the two, and their
// colour interpolation rounds apart by a few steps on long gradients.
//   vt_raster_gl_compare OUTPUT_FOLDER kit|connections dark|light [PAGE]
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/raster/color/color.hpp"
#include "kit/raster/gui/render_frame.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/app_workbench/connections_gallery_app.hpp"
#include "tests/support/real_window/image.hpp"
#include "tests/ui_kit/kit_gallery_app.hpp"

namespace {

using namespace veltrane;
using test::real_window::Image;

// Past the galleries' own "ready" frames, so every page has settled.
constexpr int kCompareAtFrame = 20;
constexpr int kTolerance = 2;
constexpr double kWithinShare = 0.99;
constexpr int kFarTolerance = 8;
constexpr double kMeanLimit = 0.5;
constexpr int kEdgeContrast = 8;
constexpr int kEdgeReach = 1;

struct Comparison {
  double within_share = 0;
  double mean_difference = 0;
  long far_pixels = 0;  // off by more than the tolerance away from edges
  int largest = 0;
  int far_largest = 0;
  std::string far_examples;  // the first few, for the report
};

int channel(std::uint32_t rgb, int c) { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xff); }

// A pixel beside a contrast of more than 32 in the GL picture lies on an
// edge, where the two rasterisers may place coverage one pixel apart.
bool near_edge(const Image& gl, int x, int y) {
  const std::uint32_t here = gl.at(x, y);
  for (int dy = -kEdgeReach; dy <= kEdgeReach; ++dy) {
    for (int dx = -kEdgeReach; dx <= kEdgeReach; ++dx) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= gl.width || ny >= gl.height) continue;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(channel(gl.at(nx, ny), c) - channel(here, c)) > kEdgeContrast) return true;
      }
    }
  }
  return false;
}

Comparison compare(const Image& gl, const Image& cpu, Image& difference) {
  Comparison out;
  difference = {gl.width, gl.height, std::vector<std::uint32_t>(gl.pixels.size(), 0)};
  long within = 0;
  double total = 0;
  for (int y = 0; y < gl.height; ++y) {
    for (int x = 0; x < gl.width; ++x) {
      int worst = 0;
      std::uint32_t shown = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(channel(gl.at(x, y), c) - channel(cpu.at(x, y), c));
        worst = std::max(worst, d);
        total += d;
        // Differences magnified eight times, so a difference of 2 shows.
        shown |= static_cast<std::uint32_t>(std::min(255, d * 8)) << (16 - 8 * c);
      }
      difference.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(gl.width) +
                        static_cast<std::size_t>(x)] = shown;
      out.largest = std::max(out.largest, worst);
      if (worst <= kTolerance) {
        ++within;
      } else if (!near_edge(gl, x, y) && !near_edge(cpu, x, y)) {
        out.far_largest = std::max(out.far_largest, worst);
        if (++out.far_pixels <= 8) {
          out.far_examples += fmt::format("  ({}, {}): OpenGL #{:06x}, renderer #{:06x}\n", x, y,
                                          gl.at(x, y), cpu.at(x, y));
        }
      }
    }
  }
  const double count = static_cast<double>(gl.pixels.size());
  out.within_share = static_cast<double>(within) / count;
  out.mean_difference = total / (count * 3);
  return out;
}

class CompareWindow final : public ui::NativeWindow {
 public:
  CompareWindow(window::Window& window, std::filesystem::path output)
      : window_(window), output_(std::move(output)) {}

  ui::Context* context = nullptr;
  int status = 1;

  bool wait_events(std::optional<double> timeout) override { return window_.wait_events(timeout); }
  std::vector<input::InputEvent> take_events() override { return window_.take_events(); }
  input::Modifiers modifiers() const override { return window_.modifiers(); }
  bool take_close_request() override { return window_.take_close_request() || done_; }
  void wake() override { window_.wake(); }
  window::WindowInfo info() const override { return window_.info(); }
  void attach_gui() override { window_.attach_gui(); }
  void detach_gui() override { window_.detach_gui(); }
  void gui_new_frame() override { window_.gui_new_frame(); }
  void render(const void* draw_data) override {
    window_.render(draw_data, 0.0f, 0.0f, 0.0f);
    if (++frames_ == kCompareAtFrame && context != nullptr) {
      status = compare_frame();
      done_ = true;
    }
  }
  void minimize() override {}
  void maximize() override {}
  void restore() override {}
  void focus() override {}
  void begin_move_resize(window::HitRegion) override {}
  void set_hit_regions(std::vector<window::HitRect>) override {}
  void set_cursor(window::Cursor) override {}
  void set_clipboard_text(const std::string&) override {}
  std::string clipboard_text() const override { return {}; }

 private:
  int compare_frame() {
    const window::RgbaImage read = window_.read_pixels();
    const int w = static_cast<int>(read.width);
    const int h = static_cast<int>(read.height);
    Image gl{w, h, std::vector<std::uint32_t>(read.pixels.size() / 4)};
    for (std::size_t i = 0; i < gl.pixels.size(); ++i) {
      gl.pixels[i] = (std::uint32_t{read.pixels[4 * i]} << 16) |
                     (std::uint32_t{read.pixels[4 * i + 1]} << 8) | read.pixels[4 * i + 2];
    }
    // The renderer starts from nothing: the whole atlas as it is now.
    ui::FrameOutput frame;
    frame.textures.set.push_back(context->fonts().atlas_delta());
    frame.pixels_per_point = window_.info().pixels_per_point;
    raster::RasterRenderer renderer = raster::raster_renderer_new(false);
    std::vector<std::uint32_t> pixels;
    raster::raster_render_frame(renderer, pixels, *context, frame, read.width, read.height);
    Image cpu{w, h, std::vector<std::uint32_t>(pixels.size())};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::uint32_t p = pixels[i];  // R in the lowest byte
      cpu.pixels[i] = ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
    }
    const std::string paths = compare_paths(frame, read.width, read.height);
    Image difference;
    const Comparison c = compare(gl, cpu, difference);
    for (const auto& [image, name] : {std::pair{&gl, "opengl.png"}, std::pair{&cpu, "raster.png"},
                                      std::pair{&difference, "difference.png"}}) {
      if (auto written = test::real_window::write_png(*image, output_ / name); !written) {
        std::fprintf(stderr, "gl compare: %s\n", written.error().c_str());
      }
    }
    const bool pass = c.within_share >= kWithinShare && c.mean_difference < kMeanLimit &&
                      c.far_largest <= kFarTolerance && w > 0 && h > 0 &&
                      paths.find("DIFFER") == std::string::npos;
    const std::string report =
        paths +
        fmt::format(
            "{} x {} pixels: {:.4f} % within {} per channel, mean difference {:.4f}, largest {}, "
            "{} pixel(s) off by more than {} away from edges, by at most {}: {}\n",
            w, h, 100.0 * c.within_share, kTolerance, c.mean_difference, c.largest, c.far_pixels,
            kTolerance, c.far_largest, pass ? "agree" : "DIFFER") +
        c.far_examples;
    std::ofstream(output_ / "report.txt") << report;
    std::fputs(report.c_str(), stdout);
    std::fprintf(stdout, "pictures kept in %s\n", output_.c_str());
    return pass ? 0 : 1;
  }

  // The same frame on every colour path the processor has, in both byte
  // orders: each must give the scalar path's bytes exactly.
  std::string compare_paths(const ui::FrameOutput& frame, std::uint32_t width,
                            std::uint32_t height) {
    std::vector<raster::ColorPath> paths{raster::ColorPath::Scalar};
    const cpu::VectorLevel level = cpu::detected_vector_level();
    if (level >= cpu::VectorLevel::Sse41) paths.push_back(raster::ColorPath::Sse41);
    if (level >= cpu::VectorLevel::Avx2) paths.push_back(raster::ColorPath::Avx2);
    std::string report;
    for (const bool swap : {false, true}) {
      std::vector<std::uint32_t> scalar;
      for (const raster::ColorPath path : paths) {
        raster::RasterRenderer renderer = raster::raster_renderer_new(swap);
        renderer.color_path = path;
        std::vector<std::uint32_t> pixels;
        raster::raster_render_frame(renderer, pixels, *context, frame, width, height);
        const std::string name =
            fmt::format("{} {}", raster::color_path_name(path), swap ? "bgra" : "rgba");
        if (path == raster::ColorPath::Scalar) {
          scalar = std::move(pixels);
          continue;
        }
        std::size_t first = 0;
        while (first < pixels.size() && first < scalar.size() && pixels[first] == scalar[first]) {
          ++first;
        }
        if (pixels.size() == scalar.size() && first == pixels.size()) {
          report += fmt::format("{}: the scalar bytes\n", name);
        } else if (first < pixels.size() && first < scalar.size()) {
          report += fmt::format("{}: DIFFER at pixel ({}, {}): {:08x}, scalar {:08x}\n", name,
                                first % width, first / width, pixels[first], scalar[first]);
        } else {
          report += fmt::format("{}: DIFFER in size: {} pixels, scalar {}\n", name, pixels.size(),
                                scalar.size());
        }
      }
    }
    return report;
  }

  window::Window& window_;
  std::filesystem::path output_;
  int frames_ = 0;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const bool known =
      (argc == 4 || argc == 5) &&
      (std::strcmp(argv[2], "kit") == 0 || std::strcmp(argv[2], "connections") == 0) &&
      (std::strcmp(argv[3], "dark") == 0 || std::strcmp(argv[3], "light") == 0);
  if (!known) {
    std::fprintf(stderr,
                 "usage: vt_raster_gl_compare OUTPUT_FOLDER kit|connections dark|light [PAGE]\n");
    return 2;
  }
  const std::filesystem::path output = argv[1];
  std::filesystem::create_directories(output);
  const bool kit = std::strcmp(argv[2], "kit") == 0;
  const bool dark = std::strcmp(argv[3], "dark") == 0;
  const std::string page = argc == 5 ? argv[4] : (kit ? "" : "canvas");
  ui::NativeOptions options;
  options.window.title = "Veltrane renderer comparison";
  options.window.app_id = "veltrane-raster-gl-compare-test";
  auto created = window::Window::create(options.window);
  if (!created) {
    std::fprintf(stderr, "gl compare: %s\n", created.error().c_str());
    return 1;
  }
  CompareWindow window(**created, output);
  ui::KeyValueStore store;
  ui::run_native_loop_on(window, store, options, [&](ui::CreationContext& creation) {
    window.context = &creation.context;
    return kit ? test::make_kit_gallery_app(output, dark, page)
               : test::make_connections_gallery_app(output, dark, false, page);
  });
  return window.status;
}
