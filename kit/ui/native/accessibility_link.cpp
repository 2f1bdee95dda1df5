/*
 * Translates the toolkit's accessibility nodes into the bridge's tree and publishes it when it
 * differs from the last one sent. frame_done drives this after a frame: it first checks that the
 * bridge is listening, then that the context is building nodes, and only then builds and compares
 * a tree. Each node is converted on its own by bridge_node, with the context's focus passed in.
 */
#include "kit/ui/native/accessibility_link.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::ui {
namespace {

using accessibility::Role;

// The match is exact, case included; a name not in the table, or an empty one, becomes Unknown.
Role role_of(std::string_view role) {
  static constexpr std::pair<std::string_view, Role> kRoles[] = {
      {"button", Role::Button},
      {"checkbox", Role::CheckBox},
      {"combo box", Role::ComboBox},
      {"slider", Role::Slider},
      {"drag value", Role::SpinButton},
      {"text input", Role::Entry},
      {"label", Role::Label},
      {"link", Role::Link},
      {"list item", Role::ListItem},
      {"radio button", Role::RadioButton},
      {"progressbar", Role::ProgressBar},
      {"image", Role::Image},
      {"group", Role::Group},
      {"menu", Role::Menu},
      {"menu item", Role::MenuItem},
  };
  for (const auto& [name, value] : kRoles) {
    if (name == role) return value;
  }
  return Role::Unknown;
}

// Without the spaces that only place a label (an arrow's room after it).
std::string trimmed_name(std::string_view text) {
  constexpr std::string_view kSpace = " ";
  constexpr std::string_view kNoBreakSpace = "\u00a0";
  // Goes round until a whole pass cuts nothing, since removing one kind of space may bare the
  // other. The no-break space is several bytes in UTF-8, so whole strings are compared, not single
  // characters. Text made of spaces alone ends up empty.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view space : {kSpace, kNoBreakSpace}) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        cut = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        cut = true;
      }
    }
  }
  return std::string(text);
}

accessibility::Node bridge_node(const Context& context, const AccessNode& node,
                                std::optional<Id> focus) {
  accessibility::Node out;
  out.id = node.id.value();
  out.role = role_of(node.role);
  out.name = trimmed_name(node.label);
  out.value = node.numeric_value;
  out.enabled = !node.disabled;
  // Either source is enough: the node's own flag or the context's focused id.
  out.focused = node.focused || (focus && *focus == node.id);
  out.selected = node.selected;
  // The kit's widgets say their state in the value text.
  switch (out.role) {
    case Role::CheckBox:
    case Role::RadioButton:
      // Anything but "true", an empty value included, reads as unchecked. The value is a state
      // here, so it does not go into `text`.
      out.checked = node.value == "true";
      break;
    case Role::ListItem:
      if (!out.selected) out.selected = node.value == "true";
      break;
    case Role::Button:
    case Role::MenuItem:
      // For buttons and menu items the word "selected" is a state and sets the flag; other values
      // are passed on as text.
      if (!out.selected && node.value == "selected") out.selected = true;
      if (node.value != "selected") out.text = node.value;
      break;
    default:
      out.text = node.value;
      break;
  }
  // A description without a place takes the widget's response.
  Rect rect = node.rect;
  // The negated test also catches NaN sizes, which compare false with everything.
  if (!(rect.width() > 0.0f && rect.height() > 0.0f)) {
    if (std::optional<Response> response = context.read_response(node.id)) rect = response->rect;
  }
  // If the response has no area either, the node goes out with its place fields untouched.
  if (rect.width() > 0.0f && rect.height() > 0.0f) {
    out.x = rect.min.x;
    out.y = rect.min.y;
    out.width = rect.width();
    out.height = rect.height();
  }
  return out;
}

}  // namespace

accessibility::Tree accessibility_tree(const Context& context, const window::WindowInfo& info,
                                       std::string_view title) {
  accessibility::Tree tree;
  tree.window_title = std::string(title);
  tree.window_x = info.position.x;
  tree.window_y = info.position.y;
  tree.window_width = info.inner_size.x;
  tree.window_height = info.inner_size.y;
  tree.window_active = info.focused;
  const std::optional<Id> focus = context.focused();
  const std::vector<AccessNode>& nodes = context.accessibility_nodes();
  tree.nodes.reserve(nodes.size());
  // Keeps the order of the context's nodes.
  for (const AccessNode& node : nodes) tree.nodes.push_back(bridge_node(context, node, focus));
  return tree;
}

AccessibilityLink::AccessibilityLink(std::string title, std::function<void()> wake)
    : title_(std::move(title)) {
  // Uses title_, since the parameter has already been moved from.
  bridge_ = accessibility::Bridge::start(title_, std::move(wake));
}

void AccessibilityLink::frame_done(Context& context, const window::WindowInfo& info) {
  if (!bridge_->listening()) return;
  if (!context.accessibility_active()) {
    // This frame built no nodes: the next one does.
    context.set_accessibility_client(true);
    // Without this request an idle loop would leave the client without a tree until some input
    // came.
    context.request_repaint();
    return;
  }
  accessibility::Tree tree = accessibility_tree(context, info, title_);
  // sent_ lets the first tree through even if it equals the default-made last_. The window's place
  // and title are part of the tree, so moving the window publishes again.
  if (sent_ && tree == last_) return;
  // The copy must be taken before the tree is moved into the bridge.
  last_ = tree;
  sent_ = true;
  bridge_->publish(std::move(tree));
}

}  // namespace veltrane::ui
