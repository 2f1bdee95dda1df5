// The bridge from the program's accessibility tree to the desktop's
// accessibility service, where screen readers and other assistive
// technology read it: the window as one frame holding a flat list of
// widgets, each with its role, name, value, states and place on the screen,
// and the focus as it moves. The tree is handed over whole after a frame
// that changed it; the bridge answers the service on a thread of its own, so
// a frame never waits for a client and a client never waits for a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::accessibility {

enum class Role : std::uint8_t {
  Unknown,
  Button,
  CheckBox,
  ComboBox,
  Slider,
  SpinButton,
  Entry,
  Label,
  Link,
  ListItem,
  RadioButton,
  ProgressBar,
  Image,
  Group,
  Menu,
  MenuItem,
};

// One widget. Places are in the window's points, from its top-left corner.
struct Node {
  std::uint64_t id = 0;
  Role role = Role::Unknown;
  std::string name;
  // What the widget shows as its value (a field's text, a choice's option).
  std::string text;
  // The number the widget holds, for widgets that hold one.
  std::optional<double> value;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  bool enabled = true;
  bool focused = false;
  // Present only for widgets that can be selected.
  std::optional<bool> selected;
  // Present only for widgets that can be checked (check boxes, radio buttons).
  std::optional<bool> checked;
  friend bool operator==(const Node&, const Node&) = default;
};

struct Tree {
  std::string window_title;
  // The window's inner area on the screen, in points.
  float window_x = 0.0f;
  float window_y = 0.0f;
  float window_width = 0.0f;
  float window_height = 0.0f;
  bool window_active = false;
  std::vector<Node> nodes;
  friend bool operator==(const Tree&, const Tree&) = default;
};

class Bridge {
 public:
  // Starts the bridge of application `name` on its own thread. `listening`
  // is called from that thread once a client of the service can read the
  // tree, so the owner can start building it.
  static std::unique_ptr<Bridge> start(std::string name, std::function<void()> listening);

  virtual ~Bridge() = default;
  // A client can read the tree: only then is a published tree of use. Never
  // true where the desktop has no accessibility service, or while the
  // program has no session bus to find it through.
  virtual bool listening() const = 0;
  // Hands over the tree after a frame; any thread, never waits. A tree
  // published before the bridge took the last one replaces it.
  virtual void publish(Tree tree) = 0;
};

}  // namespace veltrane::accessibility
