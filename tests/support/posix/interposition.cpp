// Replaces the global allocation, lock and wait functions of every test
// program, so that the allocation counter and real-time scopes see them. Each
// replacement notes the call and forwards to the real one: the C library's
// own entry points for malloc and its kin (no symbol lookup, so no bootstrap
// recursion), the next definition (dlsym) for the rest. Nothing here
// allocates or locks: the state is thread-local plain values.
#include "tests/support/interposition.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <typeinfo>

#include "core/base/internal_error.hpp"
#include "tests/support/real_time_scope.hpp"

// Sanitizer runtimes interpose malloc and its kin themselves, and
// ThreadSanitizer the lock, wait and guard functions too; replacing those
// again would bypass their bookkeeping. There the sanitizer's own allocation
// hooks report allocations and frees (without telling malloc from calloc),
// and under ThreadSanitizer locks, waits and guards go unwatched.
#if defined(__SANITIZE_ADDRESS__)
#define VT_SANITIZED 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VT_SANITIZED 1
#define VT_THREAD_SANITIZED 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VT_SANITIZED 1
#endif
#if __has_feature(thread_sanitizer)
#define VT_SANITIZED 1
#define VT_THREAD_SANITIZED 1
#endif
#endif
#ifndef VT_SANITIZED
#define VT_SANITIZED 0
#endif
#ifndef VT_THREAD_SANITIZED
#define VT_THREAD_SANITIZED 0
#endif

namespace veltrane::test {

using detail::Call;

bool RealTimeScope::names_each_c_allocation() noexcept { return !VT_SANITIZED; }
bool RealTimeScope::sees_locks_and_waits() noexcept { return !VT_THREAD_SANITIZED; }

namespace {

// Read from inside malloc, so initial-exec: no lazy thread-local set-up that
// could itself allocate.
[[gnu::tls_model("initial-exec")]] constinit thread_local RealTimeScope* t_innermost = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local int t_quiet = 0;
[[gnu::tls_model("initial-exec")]] constinit thread_local detail::HeapTotals t_heap{};

// The raw allocation behind the exception object being made on this thread,
// the object itself once made inside a scope, and the raw allocation of an
// internal error thrown inside a scope, whose free is then expected.
[[gnu::tls_model("initial-exec")]] constinit thread_local bool t_making_exception = false;
[[gnu::tls_model("initial-exec")]] constinit thread_local void* t_exception_raw = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local void* t_watched_exception = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local void* t_internal_error_raw = nullptr;

}  // namespace

namespace detail {

void note(Call call) noexcept {
  if (t_innermost == nullptr || t_quiet > 0) return;
  record(t_innermost, call_name(call));
}

bool watching() noexcept { return t_innermost != nullptr; }

Quiet::Quiet() noexcept { ++t_quiet; }
Quiet::~Quiet() { --t_quiet; }

HeapTotals heap_totals() noexcept { return t_heap; }

RealTimeScope* innermost_scope() noexcept { return t_innermost; }
void set_innermost_scope(RealTimeScope* scope) noexcept {
  t_innermost = scope;
  // What the last scope knew about an exception is stale once it closes.
  if (scope == nullptr) {
    t_watched_exception = nullptr;
    t_internal_error_raw = nullptr;
  }
}

void* allocate(std::size_t size, std::size_t alignment) {
  note(Call::kOperatorNew);
  if (size == 0) size = 1;
  void* memory = nullptr;
  {
    Quiet quiet;
    if (alignment > alignof(std::max_align_t)) {
      std::size_t rounded = (size + alignment - 1) / alignment * alignment;
      memory = std::aligned_alloc(alignment, rounded);
    } else {
      memory = std::malloc(size);
    }
  }
  if (memory == nullptr) throw std::bad_alloc();
  ++t_heap.allocations;
  t_heap.bytes += size;
  return memory;
}

void release(void* memory) noexcept {
  if (memory == nullptr) return;
  note(Call::kOperatorDelete);
  ++t_heap.frees;
  Quiet quiet;
  std::free(memory);
}

void release_aligned(void* memory) noexcept { release(memory); }

}  // namespace detail

using detail::note;
using detail::Quiet;

}  // namespace veltrane::test

#if !VT_SANITIZED
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* memory, std::size_t size) noexcept;
void __libc_free(void* memory) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}
#else
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_allocation)(const volatile void*,
                                                                               std::size_t),
                                                         void (*on_free)(const volatile void*));
#endif

namespace veltrane::test {
namespace {

// The next definition of `name` (of `version` when given, for functions
// whose older versions use another layout), looked up once.
template <class Function>
Function next_definition(std::atomic<void*>& cache, const char* name,
                         const char* version = nullptr) noexcept {
  void* found = cache.load(std::memory_order_acquire);
  if (found == nullptr) {
    // The lookup may allocate; that is not the caller's doing.
    Quiet quiet;
    if (version != nullptr) found = dlvsym(RTLD_NEXT, name, version);
    if (found == nullptr) found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) std::abort();
    cache.store(found, std::memory_order_release);
  }
  return reinterpret_cast<Function>(found);
}

std::atomic<void*> g_mutex_lock{nullptr};
std::atomic<void*> g_condition_wait{nullptr};
std::atomic<void*> g_condition_timed_wait{nullptr};
std::atomic<void*> g_condition_clock_wait{nullptr};
std::atomic<void*> g_guard_acquire{nullptr};
std::atomic<void*> g_allocate_exception{nullptr};
std::atomic<void*> g_throw{nullptr};

}  // namespace
}  // namespace veltrane::test

using veltrane::test::t_exception_raw;
using veltrane::test::t_internal_error_raw;
using veltrane::test::t_making_exception;
using veltrane::test::t_watched_exception;
using veltrane::test::detail::Call;
using veltrane::test::detail::note;

#if VT_SANITIZED

namespace veltrane::test {
namespace {

void on_allocation(const volatile void* memory, std::size_t) {
  if (t_making_exception) {
    t_exception_raw = const_cast<void*>(memory);
  } else {
    note(Call::kMalloc);
  }
}

void on_free(const volatile void* memory) {
  if (memory == nullptr) return;
  if (memory == t_internal_error_raw) {
    t_internal_error_raw = nullptr;
  } else {
    note(Call::kFree);
  }
}

[[gnu::constructor]] void install_allocation_hooks() {
  __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free);
}

}  // namespace
}  // namespace veltrane::test

#endif  // VT_SANITIZED

extern "C" {

#if !VT_SANITIZED

void* malloc(std::size_t size) noexcept {
  void* memory = __libc_malloc(size);
  if (t_making_exception) {
    t_exception_raw = memory;
  } else {
    note(Call::kMalloc);
  }
  return memory;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  note(Call::kCalloc);
  return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size) noexcept {
  note(Call::kRealloc);
  return __libc_realloc(memory, size);
}

void free(void* memory) noexcept {
  if (memory == nullptr) return;
  if (memory == t_internal_error_raw) {
    t_internal_error_raw = nullptr;
  } else {
    note(Call::kFree);
  }
  __libc_free(memory);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note(Call::kAlignedAllocation);
  return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  note(Call::kAlignedAllocation);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
  note(Call::kAlignedAllocation);
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
    return EINVAL;
  }
  void* allocated = __libc_memalign(alignment, size);
  if (allocated == nullptr) return ENOMEM;
  *memory = allocated;
  return 0;
}

#endif  // !VT_SANITIZED

#if !VT_THREAD_SANITIZED

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
  using Lock = int (*)(pthread_mutex_t*);
  note(Call::kMutexLock);
  return veltrane::test::next_definition<Lock>(veltrane::test::g_mutex_lock,
                                               "pthread_mutex_lock")(mutex);
}

int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*);
  note(Call::kConditionWait);
  return veltrane::test::next_definition<Wait>(
      veltrane::test::g_condition_wait, "pthread_cond_wait", "GLIBC_2.3.2")(condition, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                           const struct timespec* deadline) {
  using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
  note(Call::kConditionTimedWait);
  return veltrane::test::next_definition<Wait>(veltrane::test::g_condition_timed_wait,
                                               "pthread_cond_timedwait",
                                               "GLIBC_2.3.2")(condition, mutex, deadline);
}

int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                           const struct timespec* deadline) {
  using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
  note(Call::kConditionClockWait);
  return veltrane::test::next_definition<Wait>(veltrane::test::g_condition_clock_wait,
                                               "pthread_cond_clockwait")(condition, mutex, clock,
                                                                         deadline);
}

// Reached only when a guarded static is not yet initialised (or another
// thread is initialising it): the call may block.
int __cxa_guard_acquire(std::int64_t* guard) {
  using Acquire = int (*)(std::int64_t*);
  note(Call::kStaticGuard);
  return veltrane::test::next_definition<Acquire>(veltrane::test::g_guard_acquire,
                                                  "__cxa_guard_acquire")(guard);
}

#endif  // !VT_THREAD_SANITIZED

void* __cxa_allocate_exception(std::size_t size) noexcept {
  using Allocate = void* (*)(std::size_t);
  auto real = veltrane::test::next_definition<Allocate>(veltrane::test::g_allocate_exception,
                                                        "__cxa_allocate_exception");
  t_making_exception = true;
  t_exception_raw = nullptr;
  void* object = real(size);
  t_making_exception = false;
  t_watched_exception = veltrane::test::detail::watching() ? object : nullptr;
  return object;
}

// Decides about an exception made inside a scope once its type is known: an
// internal error's object (and its later free) is allowed, any other throw is
// reported.
// Declared as the compiler declares it for a throw expression: the type's
// description as an untyped pointer.
[[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  using Throw = void (*)(void*, void*, void (*)(void*));
  auto real = veltrane::test::next_definition<Throw>(veltrane::test::g_throw, "__cxa_throw");
  if (object != nullptr && object == t_watched_exception) {
    t_watched_exception = nullptr;
    if (*static_cast<const std::type_info*>(type) == typeid(veltrane::base::InternalError)) {
      t_internal_error_raw = t_exception_raw;
    } else {
      note(Call::kException);
    }
  }
  real(object, type, destroy);
  std::abort();
}

}  // extern "C"
