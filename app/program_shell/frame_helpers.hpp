// Small steps of every application frame: the appearance and language, the
// engine's wake callback (a repaint request of the GUI context) and the
// repaint itself.
#pragma once

#include <cstdint>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::engine {
class EngineClient;
}

namespace veltrane::app {

// Applies the appearance (0 follow the system, 1 light, 2 dark) and the
// interface language (1 simplified Chinese, anything else English) to the
// context's style and to the program's and the kit's catalogues. Only a
// change asks for another frame, so an unchanged frame leaves the window idle.
void apply_frame_appearance(std::uint8_t appearance, std::uint8_t language, ui::Context& context);

// Offers the service a callback that repaints `context`; the service keeps
// the first one it is given. The context must outlive the engine service.
void install_engine_wake_callback(const engine::EngineClient& client, ui::Context& context);

// Asks the context for a new frame at once; callable from any thread.
void request_app_repaint(ui::Context& context);

}  // namespace veltrane::app
