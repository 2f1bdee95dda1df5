// The frame every COM object of the plug-in shares: one block holding a
// vtable pointer per face (face k at offset 8k), then a 64-bit reference
// count, then the payload. A class derives from its faces in table order, so
// the compiler lays the block out; each face answers the same interface table.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/vst3/funknown.hpp"

namespace veltrane::plugin {

// One row of an object's interface table: the identifier and the face that
// answers it.
struct FaceEntry {
  vst3::Tuid iid;
  int face;
};

// `Derived` is final, lists its faces here in table order and provides
// `static std::span<const FaceEntry> interfaces()`.
template <class Derived, class... Faces>
class ComObject : public Faces... {
 public:
  vst3::tresult queryInterface(const char* iid, void** obj) noexcept override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return vst3::kInvalidArgument;
    for (const FaceEntry& entry : Derived::interfaces()) {
      if (vst3::same_tuid(entry.iid, iid)) {
        addRef();
        *obj = face(entry.face);
        return vst3::kResultOk;
      }
    }
    return vst3::kNoInterface;
  }

  vst3::uint32 addRef() noexcept override {
    const std::int64_t previous = count_.fetch_add(1, std::memory_order_seq_cst);
    // A negative count has wrapped: the object's lifetime can no longer be told.
    if (previous < 0) std::abort();
    return static_cast<vst3::uint32>(previous + 1);
  }

  vst3::uint32 release() noexcept override {
    const std::int64_t previous = count_.fetch_sub(1, std::memory_order_seq_cst);
    if (previous != 1) return static_cast<vst3::uint32>(previous - 1);
    // A payload whose teardown fails ends the process: nothing may unwind
    // into the host, and the object cannot be half destroyed and kept.
    try {
      delete static_cast<Derived*>(this);
    } catch (...) {
      std::abort();
    }
    return 0;
  }

  // The face that answers `index` of the table; null for an index past the faces.
  void* face(int index) noexcept {
    void* found = nullptr;
    int position = 0;
    Derived* self = static_cast<Derived*>(this);
    ((position++ == index ? (found = static_cast<Faces*>(self)) : nullptr), ...);
    return found;
  }

  std::int64_t reference_count() const noexcept { return count_.load(); }

 protected:
  ComObject() = default;
  ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  std::atomic<std::int64_t> count_{1};
};

}  // namespace veltrane::plugin
