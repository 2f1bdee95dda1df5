// The window's accessibility tree on its way to the desktop: after each
// frame the toolkit's accessibility nodes, with the focus and the window's
// place, go to the platform's accessibility bridge whenever they changed.
// The toolkit builds nodes only once a client of the desktop's service can
// read them; the bridge says when. Loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/ui/toolkit/context.hpp"
#include "platform/accessibility/accessibility_bridge.hpp"
#include "platform/window/window.hpp"

namespace veltrane::ui {

// The bridge's form of the nodes of the context's last pass: roles from the
// kit's role names, the focus from the node or the context, the window's
// place and title around them.
accessibility::Tree accessibility_tree(const Context& context, const window::WindowInfo& info,
                                       std::string_view title);

class AccessibilityLink {
 public:
  // `wake` ends the loop's sleep (any thread).
  AccessibilityLink(std::string title, std::function<void()> wake);
  // Called after each frame: starts the toolkit's nodes once a client can
  // read them (and asks a frame that builds them), and hands over the tree
  // when it changed.
  void frame_done(Context& context, const window::WindowInfo& info);

 private:
  std::string title_;
  std::unique_ptr<accessibility::Bridge> bridge_;
  accessibility::Tree last_;
  bool sent_ = false;
};

}  // namespace veltrane::ui
