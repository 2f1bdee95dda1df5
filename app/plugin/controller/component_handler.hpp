// The controller's hold on the host's component handler. Gestures keep their
// own share, so a gesture begun through one handler is ended through it even
// after the host has set another or none.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/vst3/controller.hpp"

namespace veltrane::plugin {

class HostComponentHandler {
 public:
  // Takes a reference (`addRef`); the destructor gives it back.
  explicit HostComponentHandler(vst3::IComponentHandler& handler) noexcept : handler_(&handler) {
    handler_->addRef();
  }
  ~HostComponentHandler() { handler_->release(); }
  HostComponentHandler(const HostComponentHandler&) = delete;
  HostComponentHandler& operator=(const HostComponentHandler&) = delete;

  vst3::IComponentHandler& get() const noexcept { return *handler_; }

 private:
  vst3::IComponentHandler* handler_;
};

using SharedComponentHandler = std::shared_ptr<HostComponentHandler>;

// A refusal of a controller service, with its fixed text.
struct ControllerError {
  std::string text;
  static ControllerError of(std::string_view text) { return ControllerError{std::string(text)}; }
};

template <class T>
using ControllerResult = tl::expected<T, ControllerError>;
using ControllerStatus = tl::expected<void, ControllerError>;

}  // namespace veltrane::plugin
