// The connections window in a real window, for the smoke screenshot and for
// a person to look at: factory sound 0 in its default window,
// in one mode ("dark" or "light") and one language ("en" or "zh-CN"), with
// the canvas as first shown ("canvas"), the canvas at 100 % from its top-left
// corner ("detail") or the add-module palette open ("palette"). Writes "ready" after a few frames
// and closes on "done".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "connections_gallery_app.hpp"

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[2], "dark") != 0 && std::strcmp(argv[2], "light") != 0) ||
      (std::strcmp(argv[3], "en") != 0 && std::strcmp(argv[3], "zh-CN") != 0) ||
      (std::strcmp(argv[4], "canvas") != 0 && std::strcmp(argv[4], "detail") != 0 &&
       std::strcmp(argv[4], "palette") != 0)) {
    std::fprintf(
        stderr,
        "usage: vt_connections_gallery WORK_FOLDER dark|light en|zh-CN canvas|detail|palette\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  const bool dark = std::strcmp(argv[2], "dark") == 0;
  const bool chinese = std::strcmp(argv[3], "zh-CN") == 0;
  const std::string shown = argv[4];
  veltrane::ui::NativeOptions options;
  options.window.title = "Veltrane connections gallery";
  options.window.app_id = "veltrane-connections-gallery-test";
  auto result = veltrane::ui::run_native_loop(
      "veltrane-connections-gallery-test", options, [&](veltrane::ui::CreationContext&) {
        return veltrane::test::make_connections_gallery_app(work, dark, chinese, shown);
      });
  if (!result) {
    std::fprintf(stderr, "connections gallery: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
