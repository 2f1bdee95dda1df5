// A bar of three headings driven through the headless driver by widget name:
// "File" (two disabled rows first, a row with a shortcut, the "Export"
// submenu, a plain row), "Edit" (a text field, rows with shortcuts, a check
// mark, a danger and a warning row) and "View" (disabled unless a test
// enables it). Every heading, row and field records its name.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit::testing {

inline input::KeyEvent menu_key(ui::Key key, bool pressed) {
  return input::KeyEvent{key, input::default_physical_key(key), pressed, false, {}};
}

struct MenuBarFixture {
  ui::HeadlessUi headless;
  KitTheme theme = kit_dark_theme();
  bool view_enabled = false;
  float file_extra_width = 0.0f;  // widens the "Save" row's label
  std::vector<std::string> clicked;
  // Arrow, Home and End presses still unconsumed after the menus.
  std::vector<ui::Key> keys_left;
  std::optional<ui::Id> bar_id;

  MenuBarFixture() {
    headless = ui::acceptance_headless_context_new([this](ui::Context& c) { body(c); });
    install_kit_fonts(*headless.context);
  }

  ui::Context& context() { return *headless.context; }

  void row(ui::Ui& ui, const std::string& name, MenuRow menu_row) {
    const ui::Response response = kit_menu_item_paint(std::move(menu_row), ui);
    ui.ctx().record_named_widget("menu-row:" + name, response);
    if (response.clicked) clicked.push_back(name);
  }

  void heading(ui::Ui& bar, const std::string& name, bool enabled, const MenuBody& body) {
    bar.ctx().begin_disabled(!enabled);
    const ui::Response response = kit_menu_button_show(bar, name, body);
    bar.ctx().end_disabled();
    bar.ctx().record_named_widget("menu-heading:" + name, response);
  }

  static ui::KeyboardShortcut ctrl(ui::Key key) {
    ui::Modifiers m;
    m.ctrl = true;
    m.command = true;
    return {m, key};
  }

  void file_menu(ui::Ui& ui) {
    MenuRow disabled_new = kit_menu_row_new("New");
    disabled_new.enabled = false;
    row(ui, "file/new", disabled_new);
    MenuRow disabled_open = kit_menu_row_new("Open");
    disabled_open.enabled = false;
    disabled_open.icon = KitIcon::Folder;
    row(ui, "file/open", disabled_open);
    MenuRow save = kit_menu_row_new("Save");
    save.shortcut = ctrl(input::keys::kS);
    row(ui, "file/save", save);
    if (file_extra_width > 0.0f) {
      // A label as wide as the test asks, in spaces of the fixture's font.
      MenuRow wide = kit_menu_row_new(std::string(static_cast<std::size_t>(file_extra_width), 'W'));
      row(ui, "file/wide", wide);
    }
    const ui::Response export_button =
        kit_menu_button_show(ui, "Export", [&](ui::Ui& sub, const MenuBodyContext&) {
          row(sub, "export/wav", kit_menu_row_new("WAV"));
          MenuRow disabled = kit_menu_row_new("FLAC");
          disabled.enabled = false;
          row(sub, "export/flac", disabled);
          row(sub, "export/midi", kit_menu_row_new("MIDI"));
        });
    ui.ctx().record_named_widget("menu-row:file/export", export_button);
    row(ui, "file/close", kit_menu_row_new("Close"));
  }

  void edit_menu(ui::Ui& ui) {
    // A focusable field that registers no row: keys stay its own.
    const ui::Rect field = ui.allocate({200.0f, 28.0f});
    const ui::Response response =
        ui.ctx().interact(field, ui.next_auto_id(), ui::Sense::focusable_click());
    ui.ctx().record_named_widget("menu-field:edit/find", response);
    MenuRow undo = kit_menu_row_new("Undo");
    undo.shortcut = ctrl(input::keys::kZ);
    row(ui, "edit/undo", undo);
    MenuRow snap = kit_menu_row_new("Snap to grid");
    snap.check_mark = true;
    row(ui, "edit/snap", snap);
    MenuRow remove = kit_menu_row_new("Delete");
    remove.danger = true;
    remove.icon = KitIcon::Trash;
    row(ui, "edit/delete", remove);
    MenuRow reset = kit_menu_row_new("Reset all");
    reset.intent = 1;
    row(ui, "edit/reset", reset);
  }

  void body(ui::Context& c) {
    install_kit_theme(c, theme);
    ui::top_panel(c, "fixture-menu-bar", 34.0f, [&] {
      ui::Ui root(c, ui::LayerId{ui::Order::Middle, ui::Id::make("fixture.bar")},
                  ui::Id::make("fixture.root"), {{0.0f, 0.0f}, {1280.0f, 34.0f}});
      bar_id = ui::menu_bar(root, [&](ui::Ui& bar) {
        kit_menu_bar_show(bar, {}, [&](ui::Ui& headings) {
          heading(headings, "File", true,
                  [&](ui::Ui& menu, const MenuBodyContext&) { file_menu(menu); });
          heading(headings, "Edit", true,
                  [&](ui::Ui& menu, const MenuBodyContext&) { edit_menu(menu); });
          heading(headings, "View", view_enabled, [&](ui::Ui& menu, const MenuBodyContext&) {
            row(menu, "view/zoom", kit_menu_row_new("Zoom"));
          });
        });
      });
    });
    keys_left.clear();
    for (ui::Key key :
         {input::keys::kUp, input::keys::kDown, input::keys::kHome, input::keys::kEnd}) {
      if (c.key_pressed(key)) keys_left.push_back(key);
    }
  }

  ui::FrameOutput frame(std::vector<ui::InputEvent> events = {}) {
    return ui::acceptance_run_frame(headless, std::move(events), {});
  }
  // A press and its release, delivered over two frames, then one more.
  void tap(ui::Key key) {
    frame({menu_key(key, true), menu_key(key, false)});
    frame();
    frame();
  }
  void settle() { ui::acceptance_settle_frames(headless); }

  std::optional<ui::NamedWidgetRecord> find(const std::string& name) const {
    auto found = ui::acceptance_find_named_entry(headless, name);
    if (!found) return std::nullopt;
    return *found;
  }
  ui::Id id_of(const std::string& name) const {
    auto found = find(name);
    EXPECT_TRUE(found.has_value()) << name;
    return found ? found->id : ui::Id{};
  }
  // The recorded name of the focused widget, or "" when none has focus.
  std::string focused_name() const {
    const auto focused = headless.context->focused();
    if (!focused) return "";
    for (const auto& record : headless.context->named_widgets()) {
      if (record.id == *focused) return record.name;
    }
    return "?";
  }
  bool shown(const std::string& name) const { return find(name).has_value(); }
  bool menu_open(const std::string& heading) const {
    return ui::is_menu_popup_open(*headless.context,
                                  kit_menu_heading_popup_id(id_of("menu-heading:" + heading)));
  }
  void focus(const std::string& name) {
    headless.context->request_focus(id_of(name));
    frame();
  }
  void move_to(const std::string& name, float dx = 0.0f) {
    const auto record = find(name);
    ASSERT_TRUE(record.has_value()) << name;
    const ui::Vec2 c = record->rect.center();
    frame({input::PointerMoved{{c.x + dx, c.y}}});
  }
  void click(const std::string& name) {
    auto result = ui::acceptance_click_widget_center(headless, name);
    ASSERT_TRUE(result.has_value()) << result.error();
  }
};

}  // namespace veltrane::kit::testing
