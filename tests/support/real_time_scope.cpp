#include "tests/support/real_time_scope.hpp"

#include <gtest/gtest.h>

#include "tests/support/interposition.hpp"

namespace veltrane::test {

struct RealTimeScopeAccess {
  static void note(RealTimeScope* scope, const char* name) noexcept {
    for (; scope != nullptr; scope = scope->outer_) {
      if (scope->violations_++ == 0) scope->first_ = name;
    }
  }
};

namespace {

// Read from inside malloc, so initial-exec: no lazy thread-local setup that
// could itself allocate.
[[gnu::tls_model("initial-exec")]] constinit thread_local RealTimeScope* t_innermost = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local int t_quiet = 0;

const char* call_name(detail::Call call) noexcept {
  switch (call) {
    case detail::Call::kMalloc:
      return "malloc";
    case detail::Call::kCalloc:
      return "calloc";
    case detail::Call::kRealloc:
      return "realloc";
    case detail::Call::kAlignedAllocation:
      return "aligned allocation";
    case detail::Call::kFree:
      return "free";
    case detail::Call::kOperatorNew:
      return "operator new";
    case detail::Call::kOperatorDelete:
      return "operator delete";
    case detail::Call::kMutexLock:
      return "pthread_mutex_lock";
    case detail::Call::kConditionWait:
      return "pthread_cond_wait";
    case detail::Call::kConditionTimedWait:
      return "pthread_cond_timedwait";
    case detail::Call::kConditionClockWait:
      return "pthread_cond_clockwait";
    case detail::Call::kStaticGuard:
      return "static initialisation guard";
    case detail::Call::kException:
      return "throw of an exception other than an internal error";
  }
  return "forbidden call";
}

}  // namespace

namespace detail {

void note(Call call) noexcept {
  if (t_innermost == nullptr || t_quiet > 0) return;
  RealTimeScopeAccess::note(t_innermost, call_name(call));
}

bool watching() noexcept { return t_innermost != nullptr; }

Quiet::Quiet() noexcept { ++t_quiet; }
Quiet::~Quiet() { --t_quiet; }

}  // namespace detail

RealTimeScope::RealTimeScope(const char* file, int line) noexcept
    : file_(file), line_(line), outer_(t_innermost) {
  t_innermost = this;
}

RealTimeScope::~RealTimeScope() {
  t_innermost = outer_;
  if (violations_ == 0) return;
  // Reporting allocates and locks; an enclosing scope must not count that.
  detail::Quiet quiet;
  ADD_FAILURE_AT(file_, line_) << first_ << " inside a real-time scope (" << violations_
                               << " forbidden call" << (violations_ == 1 ? "" : "s") << " in all)";
}

}  // namespace veltrane::test
