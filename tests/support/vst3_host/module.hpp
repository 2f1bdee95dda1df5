// Loads a VST3 bundle as a Linux host does: the bundle layout is checked,
// the library opened with RTLD_NOW | RTLD_LOCAL, ModuleEntry called with the
// handle and the factory taken. A module lacking ModuleEntry or ModuleExit is
// refused as Ardour refuses it ("Invalid VST3 plugin"), naming what is
// missing. Unloading releases the factory, calls ModuleExit, then dlclose.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "platform/vst3/plugin_base.hpp"

namespace veltrane::test::vst3_host {

// Contents/<machine>-linux, from the running machine's name.
std::string bundle_architecture_folder();

// The library inside `bundle`: Contents/<machine>-linux/<bundle stem>.so.
std::filesystem::path bundle_library(const std::filesystem::path& bundle);

class Module {
 public:
  using GetPluginFactoryFunction = vst3::IPluginFactory* (*)();

  static tl::expected<std::unique_ptr<Module>, std::string> load(
      const std::filesystem::path& bundle);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The factory taken at load; the module releases it when unloaded.
  vst3::IPluginFactory* factory() const { return factory_; }
  // Calls GetPluginFactory again; the caller owns the result.
  vst3::IPluginFactory* new_factory() const { return get_plugin_factory_(); }
  const std::filesystem::path& library() const { return library_; }

 private:
  Module() = default;

  void* handle_ = nullptr;
  bool (*module_exit_)() = nullptr;
  GetPluginFactoryFunction get_plugin_factory_ = nullptr;
  vst3::IPluginFactory* factory_ = nullptr;
  std::filesystem::path library_;
};

// The defined global and weak symbols of a shared object's dynamic symbol
// table, read from its ELF file.
tl::expected<std::vector<std::string>, std::string> dynamic_exports(
    const std::filesystem::path& library);

// What a shared object asks of the dynamic loader: the sonames of its
// DT_NEEDED entries in order, and its run path (DT_RUNPATH, else DT_RPATH;
// empty when it has neither), read from its ELF file.
struct DynamicNeeds {
  std::vector<std::string> needed;
  std::string run_path;
};
tl::expected<DynamicNeeds, std::string> dynamic_needs(const std::filesystem::path& library);

}  // namespace veltrane::test::vst3_host
