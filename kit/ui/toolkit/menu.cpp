/*
 * Draws menus and submenus as bare Dear ImGui windows and keeps what is open in the context's
 * temporary memory. One entry names the open top-level menu, and a menu has an entry of its own
 * for the submenu it holds open. menu_popup_below and submenu_popup both draw through
 * show_menu_window, which records each window's rectangle under the chain's top menu. Submenus
 * called from a menu's body are therefore recorded before menu_popup_below tests a click against
 * the chain. Entries stamped with a pass number go stale by themselves, so most state needs no
 * explicit cleanup.
 */
#include "kit/ui/toolkit/menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::ui {
namespace {

// NoBackground and NoMove fit show_menu_window, which paints the frame itself and sets the
// position in each pass.
constexpr ImGuiWindowFlags kMenuWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// The salts keep entries of one type apart: shown_key and sizing_key both store a std::uint64_t,
// so under one shared id they would overwrite each other.
Id menu_key(std::string_view word) { return Id::make("veltrane.menu").with(word); }
Id shown_key(Id popup) { return popup.with("veltrane.menu-shown"); }
Id sizing_key(Id popup) { return popup.with("veltrane.menu-sizing"); }
Id area_key(Id popup) { return popup.with("veltrane.menu-area"); }
Id submenu_key(Id menu) { return menu.with("veltrane.open-submenu"); }

// The submenu a menu keeps open, and the pass it was last shown or opened in.
struct OpenSubmenu {
  Id submenu;
  std::uint64_t pass = 0;
};

// The rectangles of one menu chain's windows shown in one pass, for the
// close-on-click test.
struct ChainRects {
  Id top;
  std::uint64_t pass = 0;
  std::vector<Rect> rects;
};

// The fixed-width id gives each popup a stable name of its own, such as "##menu.00000000000000ff"
// for id 255. raise_shown_menus finds the windows by the "##menu." prefix, so the two must change
// together.
std::string window_name(Id popup) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "##menu.";
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(popup.value() >> shift) & 0xf];
  return name;
}

// Null without an ImGui context and also until the popup's first Begin.
ImGuiWindow* find_menu_window(Id popup) {
  return GImGui != nullptr ? ImGui::FindWindowByName(window_name(popup).c_str()) : nullptr;
}

// A menu's shadow reaches beyond its window, which clips what it paints: it
// goes on a window of its own just below the menu's, which takes no input.
void paint_menu_shadow(Context& context, Id popup, Vec2 pos, const Visuals& visuals) {
  ImGuiWindow* menu = find_menu_window(popup);
  if (menu == nullptr) return;
  const Rect frame = Rect::from_min_size(pos, {menu->SizeFull.x, menu->SizeFull.y});
  const Rect reach = visuals.popup_shadow.visual_bounds(frame);
  // The negated comparison also refuses a NaN width.
  if (!reach.is_valid() || !(frame.width() > 0.0f)) return;
  ImGui::SetNextWindowPos({reach.min.x, reach.min.y}, ImGuiCond_Always);
  ImGui::SetNextWindowSize({reach.width(), reach.height()}, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const std::string name = window_name(popup) + ".shadow";
  // The size is set explicitly above, so automatic resizing has to be taken out of the flags.
  ImGui::Begin(name.c_str(), nullptr,
               (kMenuWindowFlags & ~ImGuiWindowFlags_AlwaysAutoResize) | ImGuiWindowFlags_NoInputs);
  ImGui::PopStyleVar();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // show_menu_window calls this before it begins and raises the menu itself, which is what leaves
  // the shadow underneath.
  ImGui::BringWindowToDisplayFront(window);
  const LayerId layer{Order::Foreground, Id::from_value(window->ID)};
  context.graphics().raise_to_top(layer);
  Painter painter(context.graphics(), layer, reach);
  painter.shadow(frame, visuals.menu_corner_radius, visuals.popup_shadow);
  ImGui::End();
}

// A release counts as a click only when the press did not become a drag. Distances are compared
// squared: with a threshold of 6 the limit is 36, so a pointer that strayed 5 points still clicks
// and one that strayed 6 does not.
bool primary_click_released() {
  const ImGuiIO& io = ImGui::GetIO();
  const float threshold = io.MouseDragThreshold;
  return io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] < threshold * threshold;
}

void add_chain_rect(Context& context, Id top, Rect rect) {
  const Id key = menu_key("chain-rects");
  ChainRects chain = context.memory().get_temp<ChainRects>(key).value_or(ChainRects{});
  const std::uint64_t pass = context.cumulative_pass_nr();
  // The first window of a pass, or one from another chain, starts a new list, so rectangles of
  // menus that are no longer shown cannot count as inside.
  if (chain.top != top || chain.pass != pass) chain = ChainRects{top, pass, {}};
  chain.rects.push_back(rect);
  context.memory().insert_temp(key, std::move(chain));
}

// One menu window at `pos` whose root UI carries `root`; paints the menu's
// frame under the body. Returns false when the toolkit did not show it.
bool show_menu_window(Context& context, Vec2 pos, const MenuRoot& root, const UiBody& body,
                      const StyleHandle& own_style = nullptr) {
  const Id popup = root.id;
  const std::uint64_t pass = context.cumulative_pass_nr();
  const auto shown = context.memory().get_temp<std::uint64_t>(shown_key(popup));
  // One skipped pass makes the menu appear afresh. Last shown in pass 9, it continues in pass 10
  // (9 + 1 < 10 is false) but is appearing again in pass 11.
  const bool appearing = !shown || *shown + 1 < pass;
  const StyleHandle& style = own_style ? own_style : context.style();
  const Margin margin = style->spacing.menu_margin;
  const std::string name = window_name(popup);
  // A menu opened near the right or bottom edge moves back onto the screen
  // once its size is known (after the sizing pass): the size it fits to now,
  // since the window's own size still lags a pass behind its first layout.
  if (ImGuiWindow* previous = ImGui::FindWindowByName(name.c_str());
      previous != nullptr && !appearing) {
    const Rect screen = context.screen_rect();
    const ImVec2 size = ImGui::CalcWindowNextAutoFitSize(previous);
    // On a screen from 0 to 1000, a menu 200 wide asked for at 900 moves to 800. The outer max
    // comes last so that a menu larger than the screen keeps its left and top edges visible.
    pos.x = std::max(screen.min.x, std::min(pos.x, screen.max.x - size.x));
    pos.y = std::max(screen.min.y, std::min(pos.y, screen.max.y - size.y));
  }
  if (!appearing) paint_menu_shadow(context, popup, pos, style->visuals);

  ImGui::SetNextWindowPos({pos.x, pos.y}, ImGuiCond_Always);
  // ImGui's window padding has one value per axis, used on both sides, so the left and top margins
  // decide it. Begin reads these three variables, so they are popped only after it.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin.left, margin.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::Begin(name.c_str(), nullptr, kMenuWindowFlags);
  ImGui::PopStyleVar(3);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Open menus stay above everything else, the later (deeper) on top.
  ImGui::BringWindowToDisplayFront(window);
  const LayerId layer{Order::Foreground, Id::from_value(window->ID)};
  context.graphics().raise_to_top(layer);

  const Rect work{{window->WorkRect.Min.x, window->WorkRect.Min.y},
                  {window->WorkRect.Max.x, window->WorkRect.Max.y}};
  Ui ui(context, layer, popup, work);
  ui.set_clip_rect({{window->ClipRect.Min.x, window->ClipRect.Min.y},
                    {window->ClipRect.Max.x, window->ClipRect.Max.y}});
  // A menu that has just appeared has no known size yet, so this pass serves to measure it, and
  // the frame is painted with zero opacity further down.
  const bool sizing = appearing || ui.is_sizing_pass();
  if (sizing) {
    ui.mark_sizing_pass();
    context.memory().insert_temp(sizing_key(popup), pass);
  }
  // Must come before the body runs: submenu_popup and close_enclosing_menu find the menu they
  // belong to through this tag.
  ui.add_tag(kMenuRootTag, root);
  if (own_style) ui.set_style(own_style);

  const Rect frame{{window->Pos.x, window->Pos.y},
                   {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y}};
  // Remembers where this menu's own shapes begin, so that anything already on the layer stays
  // below the frame.
  const std::size_t first_shape = context.graphics().list(layer).size();
  body(ui);
  // The frame goes under the rows, which were recorded first.
  {
    const Visuals& visuals = ui.style()->visuals;
    Painter scratch(context.graphics(), layer, context.screen_rect());
    if (sizing) scratch.set_opacity(0.0f);
    const std::size_t before = context.graphics().list(layer).size();
    scratch.rect(frame, visuals.menu_corner_radius, visuals.window_fill, visuals.window_stroke);
    auto& shapes = context.graphics().list(layer);
    // Moves the newly added frame in front of the body's shapes and keeps their order. With
    // first_shape 2 and before 5, the list a b r1 r2 r3 F becomes a b F r1 r2 r3.
    std::rotate(shapes.begin() + static_cast<std::ptrdiff_t>(first_shape),
                shapes.begin() + static_cast<std::ptrdiff_t>(before), shapes.end());
  }
  ImGui::End();
  const Rect laid_out{{window->Pos.x, window->Pos.y},
                      {window->Pos.x + window->SizeFull.x, window->Pos.y + window->SizeFull.y}};
  context.memory().insert_temp(area_key(popup), laid_out);
  context.memory().insert_temp(shown_key(popup), pass);
  // Filed under the top menu and not this popup, so that a click in a submenu counts as inside the
  // whole chain.
  add_chain_rect(context, root.top_menu, frame);
  return true;
}

}  // namespace

// ---- what a UI is -----------------------------------------------------------

bool is_inside_menu(const Ui& ui) {
  // The nearest scope that set a config or a root of its own decides, and the config goes first
  // when a scope set both. Content directly in a menu_bar scope therefore gives false, while a
  // popup's root UI, tagged as Menu, gives true.
  for (const Ui* at = &ui; at != nullptr; at = at->parent()) {
    // Tags of this scope only: find_tag would walk further out.
    const MenuConfig* config = nullptr;
    const MenuRoot* root = nullptr;
    if (const auto* c = at->find_tag<MenuConfig>(kMenuConfigTag)) config = c;
    if (const auto* r = at->find_tag<MenuRoot>(kMenuRootTag)) root = r;
    // find_tag also returns inherited tags, so the same address from the parent means the tag was
    // set further out. Addresses are compared, not contents: a nested scope with an equal config
    // still counts as having its own.
    const bool own_config =
        config != nullptr &&
        (at->parent() == nullptr || at->parent()->find_tag<MenuConfig>(kMenuConfigTag) != config);
    const bool own_root =
        root != nullptr &&
        (at->parent() == nullptr || at->parent()->find_tag<MenuRoot>(kMenuRootTag) != root);
    if (own_config) return !config->bar;
    if (own_root) return root->kind != MenuUiKind::Bar;
  }
  return false;
}

// Returns the nearest UI that added a root tag itself, or the outermost UI when none did. The
// reference points into the parent chain and is valid only as long as that UI lives.
const Ui& menu_root_ui(const Ui& ui) {
  const Ui* at = &ui;
  for (; at->parent() != nullptr; at = at->parent()) {
    const MenuRoot* root = at->find_tag<MenuRoot>(kMenuRootTag);
    if (root != nullptr && at->parent()->find_tag<MenuRoot>(kMenuRootTag) != root) return *at;
  }
  return *at;
}

// The root found may be a bar, so callers that want a popup must check its kind.
std::optional<MenuRoot> menu_root_of(const Ui& ui) {
  const MenuRoot* root = ui.find_tag<MenuRoot>(kMenuRootTag);
  if (root == nullptr) return std::nullopt;
  return *root;
}

MenuConfig menu_config_of(const Ui& ui) {
  const MenuConfig* config = ui.find_tag<MenuConfig>(kMenuConfigTag);
  return config != nullptr ? *config : MenuConfig{};
}

Id menu_bar(Ui& ui, const UiBody& body) {
  Id bar_id;
  ui.scope([&](Ui& bar) {
    bar.set_horizontal(true);
    bar.add_tag(kMenuConfigTag, MenuConfig{true, PopupCloseBehavior::CloseOnClick});
    // A bar is its own root but belongs to no popup, hence the empty top menu;
    // close_enclosing_menu checks for the Bar kind before it uses that id.
    bar.add_tag(kMenuRootTag, MenuRoot{MenuUiKind::Bar, bar.id(), Id{}});
    bar_id = bar.id();
    body(bar);
  });
  return bar_id;
}

// ---- top-level menus --------------------------------------------------------

void open_menu_popup(Context& context, Id popup) {
  // There is one entry for the whole context, so opening a menu replaces whichever was open
  // before.
  context.memory().insert_temp(menu_key("open-popup"), popup);
}

// The check keeps a late close of one menu from closing another that has been opened since.
void close_menu_popup(Context& context, Id popup) {
  if (is_menu_popup_open(context, popup))
    context.memory().insert_temp(menu_key("open-popup"), Id{});
}

bool is_menu_popup_open(const Context& context, Id popup) {
  return popup != Id{} && open_menu_popup_id(context) == popup;
}

std::optional<Id> open_menu_popup_id(const Context& context) {
  const auto open = context.memory().get_temp<Id>(menu_key("open-popup"));
  // Closing stores Id{} instead of erasing the entry, so an absent and an empty id both mean that
  // no menu is open.
  if (!open || *open == Id{}) return std::nullopt;
  return open;
}

// The result tells whether the menu was shown in this pass, not whether it stays open: the pass
// whose click closes it still returns true.
bool menu_popup_below(Context& context, Id popup, const Response& anchor,
                      const MenuPopupOptions& options, const UiBody& body) {
  if (!is_menu_popup_open(context, popup) && !options.force_show) return false;
  show_menu_window(context, {anchor.rect.min.x, anchor.rect.max.y},
                   MenuRoot{MenuUiKind::Menu, popup, popup}, body, options.style);
  // When the click that opens the menu is released in this same pass, the test below could close
  // the menu at once; ignore_clicks_this_pass prevents that.
  if (options.ignore_clicks_this_pass ||
      options.close_behavior == PopupCloseBehavior::IgnoreClicks || !primary_click_released()) {
    return true;
  }
  const std::uint64_t pass = context.cumulative_pass_nr();
  // submenu_popup stamps this entry when a submenu button is clicked, so that click leaves the
  // chain open even under CloseOnClick. The stamp no longer matches in the next pass.
  if (context.memory().get_temp<std::uint64_t>(menu_key("keep-open")) == pass) return true;
  bool inside = false;
  // Without a pointer position or a rectangle list of this chain and pass, the click counts as
  // outside.
  if (const auto pointer = context.pointer_position()) {
    const auto chain = context.memory().get_temp<ChainRects>(menu_key("chain-rects"));
    if (chain && chain->top == popup && chain->pass == pass) {
      for (const Rect& rect : chain->rects) inside = inside || rect.contains(*pointer);
    }
  }
  // CloseOnClick closes on a click anywhere, inside the menu included; otherwise only a click
  // outside every window of the chain does.
  if (options.close_behavior == PopupCloseBehavior::CloseOnClick || !inside) {
    close_menu_popup(context, popup);
  }
  return true;
}

void close_enclosing_menu(const Ui& ui) {
  const auto root = menu_root_of(ui);
  // Closes by the top menu's id, so a call from a nested submenu takes down the whole chain.
  // Inside a bar it does nothing.
  if (root && root->kind != MenuUiKind::Bar) close_menu_popup(ui.ctx(), root->top_menu);
}

// ---- submenus ---------------------------------------------------------------

std::optional<Id> open_submenu_of(const Context& context, Id menu) {
  const auto open = context.memory().get_temp<OpenSubmenu>(submenu_key(menu));
  // A submenu stamped in pass 20 is still open in pass 21 and lapses in pass 22. The one-pass
  // grace is needed because the parent asks before the submenu has been stamped in the current
  // pass.
  if (!open || open->submenu == Id{} || open->pass + 1 < context.cumulative_pass_nr()) {
    return std::nullopt;
  }
  return open->submenu;
}

void set_open_submenu(Context& context, Id menu, Id submenu) {
  context.memory().insert_temp(submenu_key(menu),
                               OpenSubmenu{submenu, context.cumulative_pass_nr()});
}

void clear_open_submenu(Context& context, Id menu) {
  context.memory().insert_temp(submenu_key(menu), OpenSubmenu{});
}

void mark_submenu_shown(Context& context, Id menu, Id submenu) {
  set_open_submenu(context, menu, submenu);
}

// Call it from the parent menu's UI once the button's response is known: the root tag found there
// supplies the menu whose open submenu is read and changed. Outside a menu or bar it shows nothing
// and returns false.
bool submenu_popup(Ui& ui, const Response& button, Id submenu, const UiBody& body) {
  Context& context = ui.ctx();
  const auto parent = menu_root_of(ui);
  if (!parent) return false;
  const Id menu = parent->id;
  bool open = open_submenu_of(context, menu) == submenu;
  if (button.hovered || button.clicked) {
    // Replaces the parent's single entry, so a sibling submenu that was open loses its place
    // without being closed explicitly.
    set_open_submenu(context, menu, submenu);
    open = true;
  }
  if (button.clicked) {
    context.memory().insert_temp(menu_key("keep-open"), context.cumulative_pass_nr());
  }
  // A pointer resting on another part of the parent closes the submenu from
  // the next pass on (a keyboard user may re-assert it meanwhile).
  const Vec2 delta = context.pointer_delta();
  // Worked out before the submenu's window begins, because IsWindowHovered asks about the current
  // window, which is still the parent's here. The pointer must be at rest, so crossing other rows
  // on the way to the submenu does not close it.
  const bool resting_elsewhere =
      open && !button.hovered && delta.x == 0.0f && delta.y == 0.0f &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
      context.pointer_position().has_value();
  if (!open) return false;
  // Raising the window by the top margin lines its first row up with the button: for a button at y
  // 100 and a margin of 6 the window starts at 94 and its content at 100.
  const float top = ui.style()->spacing.menu_margin.top;
  show_menu_window(context, {button.rect.max.x, button.rect.min.y - top},
                   MenuRoot{MenuUiKind::Menu, submenu, parent->top_menu}, body);
  // Acts only after the submenu was drawn, so it stays visible for this pass. In the other case
  // the stamp is renewed, without which the submenu would lapse.
  if (resting_elsewhere) {
    clear_open_submenu(context, menu);
  } else {
    mark_submenu_shown(context, menu, submenu);
  }
  return true;
}

// ---- shortcuts ----------------------------------------------------------------

std::string shortcut_text(const KeyboardShortcut& shortcut) {
  namespace keys = input::keys;
  // The modifiers have a fixed order, and ctrl and command share one prefix, so having both set
  // prints "Ctrl+" once.
  std::string text;
  const Modifiers& m = shortcut.modifiers;
  if (m.ctrl || m.command) text += "Ctrl+";
  if (m.mac_cmd) text += "Cmd+";
  if (m.alt) text += "Alt+";
  if (m.shift) text += "Shift+";
  switch (shortcut.key) {
    case keys::kBackspace:
      return text + "Backspace";
    case keys::kTab:
      return text + "Tab";
    case keys::kEnter:
    case keys::kKeypadEnter:
      return text + "Enter";
    case keys::kEscape:
      return text + "Esc";
    case keys::kSpace:
      return text + "Space";
    case keys::kDelete:
      return text + "Delete";
    case keys::kInsert:
      return text + "Insert";
    case keys::kHome:
      return text + "Home";
    case keys::kEnd:
      return text + "End";
    case keys::kPageUp:
      return text + "PageUp";
    case keys::kPageDown:
      return text + "PageDown";
    case keys::kLeft:
      return text + "Left";
    case keys::kRight:
      return text + "Right";
    case keys::kUp:
      return text + "Up";
    case keys::kDown:
      return text + "Down";
    default:
      break;
  }
  // Printable ASCII except the blank, which is named above. Letters are raised by arithmetic,
  // independent of the locale: 'a' is 97 - 97 + 65, so Ctrl with 'a' reads "Ctrl+A". Other keys
  // show as "?" after their modifiers.
  if (shortcut.key > 32 && shortcut.key < 127) {
    const char c = static_cast<char>(shortcut.key);
    return text + static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return text + "?";
}

// ---- layers -----------------------------------------------------------------

void raise_menu(Context& context, Id popup) {
  // ImGui's window order and the graphics layers are separate, so both are raised to keep them in
  // step.
  ImGuiWindow* window = find_menu_window(popup);
  if (window == nullptr) return;
  ImGui::BringWindowToDisplayFront(window);
  context.graphics().raise_to_top({Order::Foreground, Id::from_value(window->ID)});
}

void raise_shown_menus(Context&) {
  if (GImGui == nullptr) return;
  // Menu and shadow windows shown in this pass, back to front.
  std::vector<ImGuiWindow*> shown;
  // Collected first because BringWindowToDisplayFront reorders this same list. Raising them from
  // back to front then keeps their order among themselves, with each shadow still below its menu.
  for (ImGuiWindow* window : GImGui->Windows) {
    if (window->Active && (window->Flags & ImGuiWindowFlags_ChildWindow) == 0 &&
        std::string_view(window->Name).starts_with("##menu.")) {
      shown.push_back(window);
    }
  }
  for (ImGuiWindow* window : shown) ImGui::BringWindowToDisplayFront(window);
}

std::optional<Rect> menu_area_rect(const Context& context, Id popup) {
  // The entry outlives the menu's closing, so this may be the rectangle of an earlier showing.
  return context.memory().get_temp<Rect>(area_key(popup));
}

std::optional<Vec2> menu_fitted_size(const Context&, Id popup) {
  ImGuiWindow* window = find_menu_window(popup);
  if (window == nullptr) return std::nullopt;
  // This is the size the current contents call for, which the window itself may not have reached
  // yet.
  const ImVec2 size = ImGui::CalcWindowNextAutoFitSize(window);
  return Vec2{size.x, size.y};
}

}  // namespace veltrane::ui
