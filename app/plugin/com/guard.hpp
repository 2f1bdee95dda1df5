// The failure guard around every interface method: an internal error (or any
// exception) stops here and the method returns its failure value, so nothing
// unwinds into a host.
#pragma once

#include <utility>

#include "platform/vst3/types.hpp"

namespace veltrane::plugin {

// Runs `body`; kResultFalse when it raises.
template <class Body>
vst3::tresult guarded(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return vst3::kResultFalse;
  }
}

// Runs `body`; `fallback` (null, 0.0) when it raises.
template <class Result, class Body>
Result guarded_or(Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

// Runs a body without a result (timer and file-descriptor callbacks).
template <class Body>
void guarded_void(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace veltrane::plugin
