// The module's three entry points, the only symbols it exports.

#include "app/plugin/factory/plugin_factory.hpp"

namespace {

// Loading and unloading need no work of their own: every instance carries
// what it needs, and nothing global outlives the factory.
bool module_hook() noexcept { return true; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) veltrane::vst3::IPluginFactory* GetPluginFactory() noexcept {
  return veltrane::plugin::new_plugin_factory();
}

__attribute__((visibility("default"))) bool ModuleEntry(void* /*handle*/) noexcept {
  return module_hook();
}

__attribute__((visibility("default"))) bool ModuleExit() noexcept { return module_hook(); }
}
