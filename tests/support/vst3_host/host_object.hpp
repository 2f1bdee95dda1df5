// Reference counting and interface lookup for the test host's own objects.
// Host objects are ordinary C++ classes (virtual destructor, new/delete);
// only their faces need the VST3 layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/vst3/component.hpp"
#include "platform/vst3/controller.hpp"
#include "platform/vst3/events.hpp"
#include "platform/vst3/iids.hpp"
#include "platform/vst3/message.hpp"
#include "platform/vst3/plugin_base.hpp"
#include "platform/vst3/view.hpp"

namespace veltrane::test::vst3_host {

// Declared without a body, so a HostObject with a face that has no entry below fails to compile
// once its lookup is instantiated.
template <class Interface>
struct InterfaceId;
#define VT_HOST_INTERFACE_ID(name, id)                         \
  template <>                                                  \
  struct InterfaceId<name> {                                   \
    static constexpr const ::veltrane::vst3::Tuid& value = id; \
  }
VT_HOST_INTERFACE_ID(vst3::IHostApplication, vst3::iid::IHostApplication);
VT_HOST_INTERFACE_ID(vst3::IMessage, vst3::iid::IMessage);
VT_HOST_INTERFACE_ID(vst3::IAttributeList, vst3::iid::IAttributeList);
VT_HOST_INTERFACE_ID(vst3::IBStream, vst3::iid::IBStream);
VT_HOST_INTERFACE_ID(vst3::ISizeableStream, vst3::iid::ISizeableStream);
VT_HOST_INTERFACE_ID(vst3::IEventList, vst3::iid::IEventList);
VT_HOST_INTERFACE_ID(vst3::IParameterChanges, vst3::iid::IParameterChanges);
VT_HOST_INTERFACE_ID(vst3::IParamValueQueue, vst3::iid::IParamValueQueue);
VT_HOST_INTERFACE_ID(vst3::IComponentHandler, vst3::iid::IComponentHandler);
VT_HOST_INTERFACE_ID(vst3::IComponentHandler2, vst3::iid::IComponentHandler2);
VT_HOST_INTERFACE_ID(vst3::IConnectionPoint, vst3::iid::IConnectionPoint);
VT_HOST_INTERFACE_ID(vst3::IPlugFrame, vst3::iid::IPlugFrame);
VT_HOST_INTERFACE_ID(vst3::Linux::IRunLoop, vst3::iid::IRunLoop);
#undef VT_HOST_INTERFACE_ID

// Answers FUnknown (first face) and each face's own identifier; starts with
// count 1, owned by its creator.
template <class... Faces>
class HostObject : public Faces... {
 public:
  // The result pointer is cleared before the lookup, so a failed query leaves null rather than a
  // stale value. The fold compares the identifier with each face in turn, and the cast matters:
  // with several faces each base sits at its own address, and the caller needs the one for the
  // interface it asked for.
  vst3::tresult queryInterface(const char* iid, void** obj) override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return vst3::kInvalidArgument;
    // Each face brings its own FUnknown base, so a direct cast would be ambiguous. Going through
    // the first face also gives the same pointer each time, which callers rely on to compare
    // object identity.
    if (vst3::same_tuid(vst3::iid::FUnknown, iid)) {
      *obj = static_cast<vst3::FUnknown*>(first_face());
    } else {
      ((vst3::same_tuid(InterfaceId<Faces>::value, iid) ? (*obj = static_cast<Faces*>(this))
                                                        : nullptr),
       ...);
    }
    if (*obj == nullptr) return unknown_interface_result();
    // The caller receives a reference of its own and must release it.
    addRef();
    return vst3::kResultOk;
  }

  vst3::uint32 addRef() override { return static_cast<vst3::uint32>(++count_); }

  vst3::uint32 release() override {
    // Kept in a local because count_ is gone after the delete. The decrement is atomic, so exactly
    // one of several releasing threads sees zero.
    const std::int64_t count = --count_;
    if (count == 0) delete this;
    return static_cast<vst3::uint32>(count);
  }

  std::int64_t reference_count() const { return count_.load(); }

 protected:
  HostObject() = default;
  // Protected, so outside code ends an object through release(); virtual, so the delete there runs
  // the derived class's destructor.
  virtual ~HostObject() = default;
  // What an unknown identifier gets; Ardour's host context says kResultFalse.
  virtual vst3::tresult unknown_interface_result() const { return vst3::kNoInterface; }

 private:
  template <class First, class...>
  struct FirstOf {
    using type = First;
  };
  auto* first_face() { return static_cast<typename FirstOf<Faces...>::type*>(this); }

  // The creator's own reference: Ref adopts it without another addRef.
  std::atomic<std::int64_t> count_{1};
};

// Owns one reference; releases it when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Adopts the reference `object` carries.
  explicit Ref(T* object) : object_(object) {}
  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) object_->addRef();
  }
  // Moves the reference without touching the count; the source is left empty and its destructor
  // does nothing.
  Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  // Taking the argument by value covers copy and move alike. After the swap the old object sits in
  // the parameter and is released as that goes, which also makes self-assignment harmless.
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_ != nullptr) object_->release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives up the reference without releasing it.
  T* take() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// T must start with count 1, as a HostObject does; the returned Ref then holds the sole reference.
template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace veltrane::test::vst3_host
