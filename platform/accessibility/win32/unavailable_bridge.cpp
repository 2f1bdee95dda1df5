// No accessibility service on this system yet: the bridge starts, never
// listens and says why.
#include <memory>
#include <string>
#include <utility>

#include "platform/accessibility/accessibility_bridge.hpp"

namespace veltrane::accessibility {
namespace {

class UnavailableBridge final : public Bridge {
 public:
  bool listening() const override { return false; }
  std::string unavailable_reason() const override {
    return "the desktop's accessibility service is not available on this system";
  }
  void publish(Tree) override {}
};

}  // namespace

std::unique_ptr<Bridge> Bridge::start(std::string, std::function<void()>) {
  return std::make_unique<UnavailableBridge>();
}

}  // namespace veltrane::accessibility
