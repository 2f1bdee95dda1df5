/*
 * Describes the processor and controller classes to the host and creates them by class id. One
 * table supplies the descriptions, and the host's class index is the row in it, while creation
 * compares the id itself. Arguments are checked before the guarded body runs, so a null pointer or
 * a bad index is answered without touching the output.
 */
#include "app/plugin/factory/plugin_factory.hpp"

#include <cstring>
#include <new>

#include "app/plugin/com/guard.hpp"
#include "app/plugin/com/identifiers.hpp"
#include "app/plugin/com/interface_tables.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "app/plugin/strings/host_strings.hpp"

namespace veltrane::plugin {
namespace {

struct ClassRow {
  const vst3::Tuid* cid;
  const char* category;
  const char* sub_categories;
};

// Row order is what the host sees as class index: 0 is the processor, 1 the controller. A class
// added here also needs its branch in construct, or the host could list it but not create it.
constexpr ClassRow kClasses[kClassCount] = {
    {&kProcessorClassId, vst3::kVstAudioEffectClass, vst3::kInstrumentSynth},
    {&kControllerClassId, vst3::kVstComponentControllerClass, ""},
};

// The field's size is deduced from the array type, so the limit handed to the copy always matches
// the field, and a plain pointer does not compile.
template <std::size_t N>
void copy_field(const char* text, char (&field)[N]) {
  copy_str_to_sdk_char8(text, field, N);
}

// The common head of PClassInfo and PClassInfo2.
template <class Info>
void fill_class_head(const ClassRow& row, Info& info) {
  // A class id is raw bytes and may contain zeros, so it is copied whole and not as text.
  std::memcpy(info.cid, row.cid->bytes, sizeof(info.cid));
  info.cardinality = vst3::kManyInstances;
  copy_field(row.category, info.category);
  copy_field(kClassName, info.name);
}

// The host's index is signed, so negative values need their own test before it is used to index
// the table.
bool valid_index(vst3::int32 index) { return index >= 0 && index < kClassCount; }

// Builds an instance of the class `cid`, with count 1; null for an unknown
// class and for a construction that failed.
vst3::FUnknown* construct(const char* cid) {
  if (vst3::same_tuid(kProcessorClassId, cid)) {
    AudioProcessor* processor = new_audio_processor();
    // The cast settles which of the processor's interfaces stands for the object when it is handed
    // on as FUnknown.
    return processor == nullptr ? nullptr : static_cast<vst3::IComponent*>(processor);
  }
  if (vst3::same_tuid(kControllerClassId, cid)) return new_edit_controller();
  return nullptr;
}

}  // namespace

std::span<const FaceEntry> PluginFactory::interfaces() noexcept { return kPluginFactoryInterfaces; }

vst3::tresult PluginFactory::getFactoryInfo(vst3::PFactoryInfo* info) noexcept {
  if (info == nullptr) return vst3::kInvalidArgument;
  return guarded([&] {
    copy_field(kVendor, info->vendor);
    copy_field(kVendorUrl, info->url);
    copy_field("", info->email);
    info->flags = vst3::PFactoryInfo::kUnicode;
    return vst3::kResultOk;
  });
}

vst3::int32 PluginFactory::countClasses() noexcept { return kClassCount; }

vst3::tresult PluginFactory::getClassInfo(vst3::int32 index, vst3::PClassInfo* info) noexcept {
  if (info == nullptr || !valid_index(index)) return vst3::kInvalidArgument;
  return guarded([&] {
    fill_class_head(kClasses[index], *info);
    return vst3::kResultOk;
  });
}

vst3::tresult PluginFactory::getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) noexcept {
  if (info == nullptr || !valid_index(index)) return vst3::kInvalidArgument;
  return guarded([&] {
    const ClassRow& row = kClasses[index];
    fill_class_head(row, *info);
    info->classFlags = 0;
    copy_field(row.sub_categories, info->subCategories);
    copy_field(kVendor, info->vendor);
    copy_field(kPluginVersion, info->version);
    copy_field(kSdkVersion, info->sdkVersion);
    return vst3::kResultOk;
  });
}

// The output is cleared before anything is built, so an unknown class leaves the host with null
// and not an old pointer.
vst3::tresult PluginFactory::createInstance(vst3::FIDString cid, vst3::FIDString iid,
                                            void** obj) noexcept {
  if (cid == nullptr || iid == nullptr || obj == nullptr) return vst3::kInvalidArgument;
  *obj = nullptr;
  return guarded([&] {
    vst3::FUnknown* object = construct(cid);
    // An unknown class id and a failed construction look the same from here, and the host gets
    // kNoInterface for both.
    if (object == nullptr) return vst3::kNoInterface;
    // The construction reference is dropped after the host's interface took
    // its own, so an unanswered interface destroys the object.
    const vst3::tresult result = object->queryInterface(iid, obj);
    object->release();
    return result;
  });
}

// The whole factory is its face and its count.
static_assert(sizeof(PluginFactory) == 16);

// Running out of memory yields null instead of an exception, which could not leave this noexcept
// function.
vst3::IPluginFactory* new_plugin_factory() noexcept { return new (std::nothrow) PluginFactory(); }

}  // namespace veltrane::plugin
