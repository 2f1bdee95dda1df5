// The kit gallery's application, shared by its screenshot program and the
// comparison of the OpenGL picture with the CPU renderer's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kit/ui/native/native_loop.hpp"

namespace veltrane::test {

// `page`: "" for the surfaces, or "controls", "graphs", "inputs", "modal",
// "sheet", "about".
std::unique_ptr<ui::NativeApp> make_kit_gallery_app(std::filesystem::path work, bool dark,
                                                    std::string page);

}  // namespace veltrane::test
