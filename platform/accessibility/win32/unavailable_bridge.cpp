// No accessibility service on this system yet: the bridge starts and never
// listens, so the toolkit builds no nodes.
#include <memory>
#include <string>
#include <utility>

#include "platform/accessibility/accessibility_bridge.hpp"

namespace veltrane::accessibility {
namespace {

class UnavailableBridge final : public Bridge {
 public:
  // Not available here: no tree reaches a screen reader on this system yet.
  bool listening() const override { return false; }
  void publish(Tree) override {}
};

}  // namespace

std::unique_ptr<Bridge> Bridge::start(std::string, std::function<void()>) {
  return std::make_unique<UnavailableBridge>();
}

}  // namespace veltrane::accessibility
