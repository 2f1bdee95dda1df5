/*
 * Keeps a chain of nested scopes through outer_, counts forbidden calls in them and reports the
 * count as a test failure when a scope ends.
 */
#include "tests/support/real_time_scope.hpp"

#include <gtest/gtest.h>

#include "tests/support/interposition.hpp"

namespace veltrane::test {

namespace detail {

void record(RealTimeScope* scope, const char* name) noexcept {
  for (; scope != nullptr; scope = scope->outer_) {
    // One call counts in the given scope and in each one around it; the name is kept only while
    // the count is still zero.
    if (scope->violations_++ == 0) scope->first_ = name;
  }
}

}  // namespace detail

RealTimeScope::RealTimeScope(const char* file, int line) noexcept
    : file_(file), line_(line), outer_(detail::innermost_scope()) {
  detail::set_innermost_scope(this);
}

RealTimeScope::~RealTimeScope() {
  detail::set_innermost_scope(outer_);
  if (violations_ == 0) return;
  // Reporting allocates and locks; an enclosing scope must not count that.
  detail::Quiet quiet;
  ADD_FAILURE_AT(file_, line_) << first_ << " inside a real-time scope (" << violations_
                               << " forbidden call" << (violations_ == 1 ? "" : "s") << " in all)";
}

}  // namespace veltrane::test
