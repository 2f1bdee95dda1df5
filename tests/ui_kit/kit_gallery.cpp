// The kit gallery in a real window, for the smoke screenshot and for a
// person to look at: one mode per run ("dark" or "light"), one page.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "kit_gallery_app.hpp"

using namespace veltrane;

int main(int argc, char** argv) {
  const bool known_page =
      argc == 3 ||
      (argc == 4 && (std::strcmp(argv[3], "controls") == 0 || std::strcmp(argv[3], "graphs") == 0 ||
                     std::strcmp(argv[3], "inputs") == 0 || std::strcmp(argv[3], "modal") == 0 ||
                     std::strcmp(argv[3], "sheet") == 0 || std::strcmp(argv[3], "about") == 0));
  if (!known_page || (std::strcmp(argv[2], "dark") != 0 && std::strcmp(argv[2], "light") != 0)) {
    std::fprintf(stderr,
                 "usage: vt_kit_gallery WORK_FOLDER dark|light "
                 "[controls|graphs|inputs|modal|sheet|about]\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  const bool dark = std::strcmp(argv[2], "dark") == 0;
  ui::NativeOptions options;
  options.window.title = "Veltrane kit gallery";
  options.window.app_id = "veltrane-kit-gallery-test";
  auto result =
      ui::run_native_loop("veltrane-kit-gallery-test", options, [&](ui::CreationContext&) {
        return test::make_kit_gallery_app(work, dark, argc == 4 ? argv[3] : "");
      });
  if (!result) {
    std::fprintf(stderr, "kit gallery: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
