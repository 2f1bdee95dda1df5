// The class factory a host gets from GetPluginFactory: factory and class
// information for the processor and controller classes, and their instances.
// It owns nothing; every call of GetPluginFactory makes a new one.
#pragma once

#include <span>

#include "app/plugin/com/com_object.hpp"
#include "platform/vst3/plugin_base.hpp"

namespace veltrane::plugin {

inline constexpr const char* kVendor = "Ostrim Software";
inline constexpr const char* kVendorUrl = "https://www.ostrim-software.com";
inline constexpr const char* kClassName = "Veltrane";
inline constexpr const char* kPluginVersion = "0.1.7";
inline constexpr const char* kSdkVersion = "VST 3.8.1";
inline constexpr int kClassCount = 2;

class PluginFactory final : public ComObject<PluginFactory, vst3::IPluginFactory2> {
 public:
  static std::span<const FaceEntry> interfaces() noexcept;

  vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) noexcept override;
  vst3::int32 countClasses() noexcept override;
  vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) noexcept override;
  vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid,
                               void** obj) noexcept override;
  vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) noexcept override;
};

// A new factory with count 1, owned by the caller; null when it cannot be built.
vst3::IPluginFactory* new_plugin_factory() noexcept;

}  // namespace veltrane::plugin
