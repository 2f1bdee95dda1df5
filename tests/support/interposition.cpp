// The replaced global operator new and delete of every test program, on
// both systems: each goes to the system form's allocate and release (see
// posix/ and win32/), which count and note the call. And the names of the
// watched calls, as the real-time scopes report them.
#include "tests/support/interposition.hpp"

#include <cstddef>
#include <new>

namespace veltrane::test::detail {

// The switch has no default, so a compiler can warn when a new Call lacks a name; the last return
// serves values outside the enumeration. The names are literals, so looking one up allocates
// nothing.
const char* call_name(Call call) noexcept {
  switch (call) {
    case Call::kMalloc:
      return "malloc";
    case Call::kCalloc:
      return "calloc";
    case Call::kRealloc:
      return "realloc";
    case Call::kAlignedAllocation:
      return "aligned allocation";
    case Call::kFree:
      return "free";
    case Call::kOperatorNew:
      return "operator new";
    case Call::kOperatorDelete:
      return "operator delete";
    case Call::kMutexLock:
      return "pthread_mutex_lock";
    case Call::kConditionWait:
      return "pthread_cond_wait";
    case Call::kConditionTimedWait:
      return "pthread_cond_timedwait";
    case Call::kConditionClockWait:
      return "pthread_cond_clockwait";
    case Call::kStaticGuard:
      return "static initialisation guard";
    case Call::kException:
      return "throw of an exception other than an internal error";
  }
  return "forbidden call";
}

}  // namespace veltrane::test::detail

using veltrane::test::detail::allocate;
using veltrane::test::detail::release;
using veltrane::test::detail::release_aligned;

// The forms without an alignment pass 0, the others the alignment asked for. Which form made a
// block decides which release must take it back.
void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate(size, static_cast<std::size_t>(a));
}
// A nothrow form has to answer failure with null. Without the catch, an exception from allocate
// would leave a noexcept function and end the program through std::terminate.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
// A block made here needs the aligned delete, just like one from the throwing aligned form.
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, static_cast<std::size_t>(a));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, static_cast<std::size_t>(a));
  } catch (...) {
    return nullptr;
  }
}
// The sized forms below drop the size, since release needs the pointer alone.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
// Aligned blocks take their own way back because the C library may demand it: on Windows, memory
// from _aligned_malloc must not go to free.
void operator delete(void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_aligned(p); }
// The language calls the nothrow deletes when a constructor throws inside a nothrow new
// expression, so they must give the block back the same way as the ordinary ones.
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(p);
}
