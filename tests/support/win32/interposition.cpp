// The Windows form of the watched calls: operator new and delete are
// replaced (tests/support/interposition.cpp) and counted here. A statically
// linked Windows program cannot interpose the C library's malloc or the
// thread library's locks and waits, so real-time scopes see neither there.
//
// And, since this is the one Windows object every test program links: a
// program that dies abnormally says so. Under wine its output goes to a pipe,
// which the C runtime buffers whole (it has no line buffering), and wine's
// own messages are silenced, so such a death showed as a failure with no
// output at all, not even the name of the test that was running. Output is
// unbuffered, and an unhandled exception prints its code and address on the
// error stream before the program ends.
#include "tests/support/interposition.hpp"

#include <malloc.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "tests/support/real_time_scope.hpp"

namespace veltrane::test {

using detail::Call;

bool RealTimeScope::names_each_c_allocation() noexcept { return false; }
bool RealTimeScope::sees_locks_and_waits() noexcept { return false; }

namespace {

constinit thread_local RealTimeScope* t_innermost = nullptr;
constinit thread_local int t_quiet = 0;
constinit thread_local detail::HeapTotals t_heap{};

LONG WINAPI report_unhandled_exception(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "test program: unhandled exception 0x%08lx at %p\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

const bool kDeathsReported = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  SetUnhandledExceptionFilter(report_unhandled_exception);
  return true;
}();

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
void set_innermost_scope(RealTimeScope* scope) noexcept { t_innermost = scope; }

// Blocks of a larger alignment come from the C runtime's aligned heap, which
// has its own release.
void* allocate(std::size_t size, std::size_t alignment) {
  note(Call::kOperatorNew);
  if (size == 0) size = 1;
  void* memory = nullptr;
  {
    Quiet quiet;
    memory = alignment > alignof(std::max_align_t) ? _aligned_malloc(size, alignment)
                                                   : std::malloc(size);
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

void release_aligned(void* memory) noexcept {
  if (memory == nullptr) return;
  note(Call::kOperatorDelete);
  ++t_heap.frees;
  Quiet quiet;
  _aligned_free(memory);
}

}  // namespace detail
}  // namespace veltrane::test
