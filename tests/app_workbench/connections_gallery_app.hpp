// The connections gallery's application, shared by its screenshot program
// and the comparison of the OpenGL picture with the CPU renderer's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kit/ui/native/native_loop.hpp"

namespace veltrane::test {

// `shown`: "canvas", "detail" or "palette".
std::unique_ptr<ui::NativeApp> make_connections_gallery_app(std::filesystem::path work, bool dark,
                                                            bool chinese, std::string shown);

}  // namespace veltrane::test
