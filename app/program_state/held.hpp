// A member the application state keeps on the heap, so that the state's
// header only names its type and each unit includes the definitions it
// uses. Reached through `->` and `*`; const through a const owner, as a
// plain member is. Never empty once the owner is constructed.
#pragma once

#include <memory>
#include <utility>

namespace veltrane::app {

template <class T>
class Held {
 public:
  template <class... Args>
  explicit Held(std::in_place_t, Args&&... args)
      : value_(std::make_unique<T>(std::forward<Args>(args)...)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  T* operator->() noexcept { return value_.get(); }
  const T* operator->() const noexcept { return value_.get(); }
  T& operator*() noexcept { return *value_; }
  const T& operator*() const noexcept { return *value_; }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace veltrane::app
