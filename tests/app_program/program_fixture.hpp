// An application state on the null device, so no test touches sound hardware.
#pragma once

#include <memory>

#include "app/program_shell/app_start.hpp"
#include "app/program_state/app_state.hpp"
#include "engine/service/engine_service.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::app::test {

inline std::unique_ptr<AppState> program_app_on_null_device() {
  engine::EngineOutputChoice output;
  output.host = std::make_shared<audio::NullAudioHost>();
  return create_app_with_engine_service(output);
}

}  // namespace veltrane::app::test
