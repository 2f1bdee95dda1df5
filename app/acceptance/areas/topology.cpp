#include "app/acceptance/areas/topology.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_save.hpp"
#include "core/json/reader.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/patch/routing.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/text_form/error_text.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using Failure = tl::unexpected<AcceptanceError>;

constexpr std::string_view kGraphValidatedPrefix = "Design validated";
constexpr ui::Vec2 kLargeScreen{1920.0f, 1440.0f};
constexpr ui::Vec2 kModulationScreen{1000.0f, 650.0f};

AcceptanceError driver_error(std::string text) { return AcceptanceError(std::move(text)); }

// The headless application seen by a driver: its sound, status, revision
// and the interface operations every step uses, each failure as the
// driver's own text.
class Steps {
 public:
  explicit Steps(HeadlessApp& app) : app_(app) {}

  AppState& state() { return *app_.state; }
  HeadlessApp& app() { return app_; }
  synth::Patch patch() { return sound::program_patch(*state().sound->current.patch()); }
  std::uint64_t revision() { return state().sound->revision; }
  const std::string& status() { return state().status_message; }

  DriverOutcome click(std::string_view name) {
    return passed(ui::acceptance_click_widget_center(app_.ui, name));
  }
  DriverOutcome clicks(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      if (auto clicked = click(name); !clicked) return clicked;
    }
    return {};
  }
  DriverOutcome enter(std::string_view name, std::string_view text) {
    return passed(ui::acceptance_click_type_and_enter(app_.ui, name, text));
  }
  DriverOutcome drag(std::string_view from, std::string_view to) {
    return passed(ui::acceptance_drag_widget_to_widget(app_.ui, from, to));
  }
  DriverOutcome wait() { return passed(wait_for_authoring_job(app_)); }
  DriverOutcome undo() { return clicks({"menu-edit", "undo"}); }
  DriverOutcome redo() { return clicks({"menu-edit", "redo"}); }
  DriverOutcome open_graph() { return clicks({"menu-view", "graph-open", "graph-fit"}); }
  // A module widened in place keeps the position it had while small and may
  // now cover its neighbours' ports: the modules are arranged afresh (which
  // changes no patch) before the view is fitted.
  DriverOutcome open_arranged_graph() {
    return clicks({"menu-view", "graph-open", "graph-arrange", "graph-fit"});
  }
  DriverOutcome open_graph_and_click(synth::NodeId node) {
    return passed(acceptance_open_graph_and_click_node(app_, node));
  }
  DriverOutcome click_node(synth::NodeId node) {
    return passed(acceptance_click_graph_node(app_, node));
  }
  void settle() { acceptance_settle_frames(app_); }

  // The module the workbench has selected, on a screen of `size`.
  void select_on_screen(synth::NodeId node, ui::Vec2 size) {
    state().sound_editor->view.body_canvas.selected_module = node;
    state().sound_editor->view.inspected_module = node;
    app_.ui.screen = size;
    settle();
  }
  void filter(std::string_view text) {
    state().sound_editor->view.inspector.filter_text = std::string(text);
    settle();
  }

  tl::expected<ui::NamedWidgetRecord, AcceptanceError> find(std::string_view name) {
    auto found = ui::acceptance_find_named_entry(app_.ui, name);
    if (!found) return Failure(driver_error(std::move(found.error())));
    return std::move(*found);
  }

 private:
  static DriverOutcome passed(ui::DriverResult result) {
    if (!result) return Failure(driver_error(std::move(result.error())));
    return {};
  }
  HeadlessApp& app_;
};

synth::NodeSpec* driver_node(synth::Patch& patch, synth::NodeId id) {
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

synth::Cable unit_cable(synth::NodeId from, std::uint8_t from_port, synth::NodeId to,
                        std::uint8_t to_port) {
  synth::Cable cable;
  cable.from = synth::Endpoint{from, from_port};
  cable.to = synth::Endpoint{to, to_port};
  cable.scale = synth::MappingValue::binary32(1.0f);
  cable.offset = synth::MappingValue::binary32(0.0f);
  return cable;
}

synth::Patch with_kind(synth::Patch patch, synth::NodeId id, synth::NodeKind kind) {
  if (synth::NodeSpec* node = driver_node(patch, id)) node->kind = std::move(kind);
  return patch;
}

// A text the engine parses as the binary32 number the inspector commits.
tl::expected<float, AcceptanceError> parsed_f32(std::string_view text) {
  float value = 0.0f;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return Failure(driver_error("invalid float literal: " + std::string(text)));
  }
  return value;
}

// Whether module `id` holds `key` as exactly `value` in binary32.
bool holds_binary32(const synth::Patch& patch, synth::NodeId id, std::string_view key,
                    float value) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id != id) continue;
    for (const synth::ParameterDescriptor& descriptor :
         synth::parameter_catalog_for_node(node.kind)) {
      if (synth::parameter_name(descriptor.key) != key) continue;
      const auto held = synth::parameter_values_get(node.parameters, descriptor.key);
      // A typed value equal to the one the row showed makes no edit: the
      // module then plays its catalogue default, which must be that value.
      if (!held) {
        return std::bit_cast<std::uint32_t>(descriptor.default_value) ==
               std::bit_cast<std::uint32_t>(value);
      }
      const auto* narrow = std::get_if<synth::ParameterValue::Binary32>(&held->number);
      return narrow != nullptr &&
             std::bit_cast<std::uint32_t>(narrow->value) == std::bit_cast<std::uint32_t>(value);
    }
  }
  return false;
}

DriverOutcome write_record(const std::filesystem::path& folder, std::string_view name,
                           const json::Value& record) {
  if (auto written = acceptance::write_json_artifact(folder, name, record); !written) {
    return Failure(std::move(written.error()));
  }
  return {};
}

std::string cables_debug(const std::vector<synth::Cable>& cables) {
  std::string text = "[";
  for (std::size_t i = 0; i < cables.size(); ++i) {
    if (i != 0) text.append(", ");
    text.append(synth::cable_debug(cables[i]));
  }
  text.append("]");
  return text;
}

std::string widget_debug(const ui::NamedWidgetRecord& widget) {
  std::string text = "NamedWidget { name: \"";
  text.append(widget.name)
      .append("\", id: ")
      .append(std::to_string(widget.id.value()))
      .append(", rect: ")
      .append(ui::driver_rect_text(widget.rect))
      .append(", hit: ")
      .append(ui::driver_rect_text(widget.interact_rect))
      .append(" }");
  return text;
}

std::string widget_debug(const tl::expected<ui::NamedWidgetRecord, AcceptanceError>& widget) {
  if (!widget) return "None";
  return "Some(" + widget_debug(*widget) + ")";
}

// The patch JSON form of the cables, as the saved file writes them.
tl::expected<json::Value, AcceptanceError> cables_json(const synth::Patch& patch) {
  auto text = synth::encode_patch_json(patch);
  if (!text) return Failure(AcceptanceError(engine::error_value(text.error())));
  auto value = json::parse_value(*text);
  if (!value) return Failure(AcceptanceError(value.error()));
  const json::Value* cables = value->find("cables");
  if (cables == nullptr) return json::Value::array({});
  return *cables;
}

struct Drag {
  std::string_view from;
  std::string_view to;
  synth::Cable cable;
};

// The shared steps of the two channel banks: widened to 32 channels
// through the topology field, taken back and forward, wired by dragging,
// refused a shrink to 2 and one level typed into its row.
struct BankScript {
  synth::NodeKind expanded;
  std::string_view expansion_text;
  std::string_view undo_text;
  std::string_view redo_text;
  std::vector<Drag> drags;
  std::string_view drag_text;
  std::string_view shrink_text;
  std::string_view level_key;
  std::string_view level_text;
  std::string_view record_name;
  json::Value record;
};

DriverOutcome drive_bank(HeadlessApp& app, const std::filesystem::path& folder,
                         const BankScript& script) {
  Steps steps(app);
  steps.select_on_screen(7, kLargeScreen);
  if (auto opened = steps.open_graph_and_click(7); !opened) return opened;
  const synth::Patch baseline = steps.patch();
  if (auto typed = steps.enter("topology:7:count", "32"); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  const synth::Patch expanded = with_kind(baseline, 7, script.expanded);
  if (!(steps.patch() == expanded))
    return Failure(driver_error(std::string(script.expansion_text)));
  if (auto undone = steps.undo(); !undone) return undone;
  if (!(steps.patch() == baseline)) return Failure(driver_error(std::string(script.undo_text)));
  if (auto redone = steps.redo(); !redone) return redone;
  if (!(steps.patch() == expanded)) return Failure(driver_error(std::string(script.redo_text)));

  if (auto opened = steps.open_arranged_graph(); !opened) return opened;
  synth::Patch expected = expanded;
  for (const Drag& drag : script.drags) {
    if (auto dragged = steps.drag(drag.from, drag.to); !dragged) return dragged;
    if (auto waited = steps.wait(); !waited) return waited;
    expected.cables.push_back(drag.cable);
    if (!(steps.patch() == expected)) {
      return Failure(driver_error(
          fmt::format("{}{} -> {}; {}", script.drag_text, drag.from, drag.to, steps.status())));
    }
  }

  if (auto clicked = steps.click_node(7); !clicked) return clicked;
  steps.settle();
  const std::uint64_t revision = steps.revision();
  if (auto typed = steps.enter("topology:7:count", "2"); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  if (!(steps.patch() == expected) || steps.revision() != revision) {
    return Failure(driver_error(std::string(script.shrink_text)));
  }

  steps.filter(script.level_key);
  const std::string widget = "parameter:7:" + std::string(script.level_key);
  if (auto typed = steps.enter(widget, script.level_text); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  auto level = parsed_f32(script.level_text);
  if (!level) return Failure(level.error());
  if (!holds_binary32(steps.patch(), 7, script.level_key, *level)) {
    return Failure(driver_error(std::string(script.level_key == "capture_gain_32"
                                                ? "last hold level widget did not commit"
                                                : "last trigger level widget did not commit")));
  }
  return write_record(folder, script.record_name, script.record);
}

synth::NodeSpec bare_node(synth::NodeId id, synth::NodeKind kind) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

}  // namespace

std::optional<synth::Patch> graph_fixture_patch(std::string_view fixture) {
  synth::NodeKind second;
  if (fixture == "graph-cv") {
    second.payload = synth::NodeKind::Lfo{synth::LfoShape::Sine};
  } else if (fixture == "graph-audio") {
    second.payload = synth::NodeKind::Oscillator{synth::Waveform::Triangle};
  } else if (fixture == "graph-feedback") {
    second.payload = synth::NodeKind::UnitDelay{};
  } else {
    return std::nullopt;
  }
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  synth::NodeKind first;
  first.payload = synth::NodeKind::Oscillator{synth::Waveform::Sine};
  synth::NodeKind output;
  output.payload = synth::NodeKind::Output{};
  patch.nodes = {bare_node(1, first), bare_node(2, second), bare_node(3, output)};
  patch.output = 3;
  patch.cables.clear();
  patch.macros.clear();
  return patch;
}

DriverOutcome expect_design_validated(HeadlessApp& app, std::uint64_t revision_before) {
  Steps steps(app);
  if (auto waited = steps.wait(); !waited) return waited;
  const std::string& status = steps.status();
  const bool validated =
      status.size() >= kGraphValidatedPrefix.size() &&
      std::string_view(status).substr(0, kGraphValidatedPrefix.size()) == kGraphValidatedPrefix;
  // A gesture that edited nothing leaves the previous step's text behind:
  // only a moved revision proves this step's edit.
  if (!validated || steps.revision() == revision_before) return Failure(driver_error(status));
  return {};
}

DriverOutcome acceptance_graph_sync_steps(HeadlessApp& app, const std::filesystem::path& folder) {
  Steps steps(app);
  steps.select_on_screen(1, kLargeScreen);
  if (auto opened = steps.open_graph(); !opened) return opened;
  synth::Patch expected = steps.patch();
  const Drag drags[] = {
      {"graph-out:7:2", "graph-in:1:11", unit_cable(7, 2, 1, 11)},
      {"graph-out:1:8", "graph-in:4:1", unit_cable(1, 8, 4, 1)},
  };
  for (const Drag& drag : drags) {
    if (auto dragged = steps.drag(drag.from, drag.to); !dragged) return dragged;
    if (auto waited = steps.wait(); !waited) return waited;
    expected.cables.push_back(drag.cable);
    if (!(steps.patch() == expected)) {
      return Failure(driver_error(
          fmt::format("sync drag differs: {} -> {}; {}", drag.from, drag.to, steps.status())));
    }
  }
  if (auto clicked = steps.click_node(1); !clicked) return clicked;
  steps.settle();
  return write_record(folder, "sync-authoring.json", sync_authoring_record());
}

DriverOutcome acceptance_graph_steps(HeadlessApp& app, const std::filesystem::path& folder,
                                     std::string_view fixture) {
  Steps steps(app);
  // The design edit of each gesture, proved by the status and the
  // revision it moved.
  const auto validated_after = [&](auto&& gesture) -> DriverOutcome {
    const std::uint64_t before = steps.revision();
    if (auto done = gesture(); !done) return done;
    return expect_design_validated(app, before);
  };
  const auto drag = [&](std::string_view from, std::string_view to) {
    return validated_after([&] { return steps.drag(from, to); });
  };
  const auto enter = [&](std::string_view name, std::string_view text) {
    return validated_after([&] { return steps.enter(name, text); });
  };
  const auto clicks = [&](std::initializer_list<std::string_view> names) {
    return validated_after([&] { return steps.clicks(names); });
  };

  steps.settle();
  if (auto opened = steps.clicks({"menu-view", "graph-open"}); !opened) return opened;
  const synth::Patch p0 = steps.patch();
  const std::uint64_t revision = steps.revision();
  if (auto dragged = steps.drag("graph-out:1:0", "graph-in:1:2"); !dragged) return dragged;
  if (auto waited = steps.wait(); !waited) return waited;
  if (steps.status().find("zero-delay feedback") == std::string::npos || !(steps.patch() == p0) ||
      steps.revision() != revision) {
    return Failure(driver_error("canvas invalid feedback changed authority"));
  }
  if (auto done = drag("graph-out:1:0", "graph-in:3:0"); !done) return done;
  if (auto clicked = steps.click("graph-cable:0"); !clicked) return clicked;
  if (auto done = enter("graph-scale", "-0.375"); !done) return done;
  if (auto done = enter("graph-offset", "0.015625"); !done) return done;
  const synth::Patch p1 = steps.patch();

  if (fixture == "graph-cv") {
    if (auto done = drag("graph-out:2:0", "graph-in:1:1"); !done) return done;
    if (auto clicked = steps.click("graph-cable:1"); !clicked) return clicked;
    if (auto done = enter("graph-scale", "7.125"); !done) return done;
    if (auto done = enter("graph-offset", "-2.375"); !done) return done;
  } else if (fixture == "graph-feedback") {
    if (auto done = drag("graph-out:1:0", "graph-in:2:0"); !done) return done;
    if (auto done = drag("graph-out:2:0", "graph-in:1:2"); !done) return done;
    if (auto clicked = steps.click("graph-cable:2"); !clicked) return clicked;
    if (auto done = enter("graph-scale", "23.875"); !done) return done;
  } else if (fixture == "graph-audio") {
    if (auto done = clicks({"graph-move-source", "graph-out:2:0"}); !done) return done;
    const synth::Patch p2 = steps.patch();
    synth::Patch expected = p1;
    expected.cables.at(0).from = synth::Endpoint{2, 0};
    if (!(p2 == expected)) return Failure(driver_error("source rewire lost another field"));
    if (auto undone = steps.undo(); !undone) return undone;
    if (!(steps.patch() == p1)) return Failure(driver_error("rewire Undo differs"));
    if (auto redone = steps.redo(); !redone) return redone;
    if (!(steps.patch() == p2)) return Failure(driver_error("rewire Redo differs"));
    if (auto done = clicks({"graph-cable:0", "graph-move-input", "graph-in:3:1"}); !done) {
      return done;
    }
    if (auto done = clicks({"graph-in:3:0", "graph-out:1:0"}); !done) return done;
  } else {
    return Failure(driver_error("unknown graph acceptance fixture"));
  }

  const synth::Patch p3 = steps.patch();
  if (auto done = clicks({"graph-cable:0", "graph-disconnect"}); !done) return done;
  if (auto undone = steps.undo(); !undone) return undone;
  if (!(steps.patch() == p3)) return Failure(driver_error("disconnect Undo differs"));
  if (auto clicked = steps.clicks({"graph-arrange", "graph-fit"}); !clicked) return clicked;
  if (!(steps.patch() == p3)) return Failure(driver_error("navigation changed patch"));

  const std::filesystem::path saved = folder / "graph-authored.kzpatch";
  steps.state().document_kind = SoundDocumentKind::Patch;
  if (auto written = save_sound_document_to_path(steps.state(), saved); !written) {
    return Failure(driver_error(engine::fmt_preset_file_error(written.error())));
  }
  auto reloaded = engine::read_patch_file(saved);
  if (!reloaded) return Failure(driver_error(engine::fmt_preset_file_error(reloaded.error())));
  if (!(*reloaded == p3)) return Failure(driver_error("graph patch reload differs"));

  auto saved_cables = cables_json(p3);
  if (!saved_cables) return Failure(saved_cables.error());
  const json::Value record = RecordBuilder()
                                 .boolean("actual_disconnect_undo", true)
                                 .boolean("actual_drag", true)
                                 .boolean("endpoint_rewire", fixture == "graph-audio")
                                 .boolean("exact_mapping", true)
                                 .text("fixture", fixture)
                                 .boolean("invalid_feedback_atomic", true)
                                 .boolean("navigation_view_only", true)
                                 .boolean("reverse_click_connection", fixture == "graph-audio")
                                 .set("saved_cables", std::move(*saved_cables))
                                 .boolean("valid_delayed_feedback", fixture == "graph-feedback")
                                 .build();
  if (auto written = write_record(folder, "graph-authoring.json", record); !written) {
    return written;
  }
  return steps.click_node(1);
}

DriverOutcome acceptance_switch_steps(HeadlessApp& app, const std::filesystem::path& folder) {
  Steps steps(app);
  steps.select_on_screen(11, kLargeScreen);
  if (auto opened = steps.open_graph_and_click(11); !opened) return opened;
  const synth::Patch a = steps.patch();
  if (auto typed = steps.enter("topology:11:count", "16"); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  const synth::Patch b = steps.patch();
  synth::NodeKind widened;
  widened.payload = synth::NodeKind::SequentialSwitch{16};
  if (!(b == with_kind(a, 11, widened))) {
    return Failure(driver_error("switch expansion changed another field"));
  }
  if (auto undone = steps.undo(); !undone) return undone;
  if (!(steps.patch() == a)) return Failure(driver_error("switch topology Undo differs"));
  if (auto redone = steps.redo(); !redone) return redone;
  if (!(steps.patch() == b)) return Failure(driver_error("switch topology Redo differs"));

  for (const auto& [key, text] :
       {std::pair<std::string_view, std::string_view>{"length", "16"},
        std::pair<std::string_view, std::string_view>{"initial_step", "15"}}) {
    steps.filter(key);
    if (auto typed = steps.enter("parameter:11:" + std::string(key), text); !typed) return typed;
    if (auto waited = steps.wait(); !waited) return waited;
    auto value = parsed_f32(text);
    if (!value) return Failure(value.error());
    if (!holds_binary32(steps.patch(), 11, key, *value)) {
      return Failure(driver_error("switch physical count widget did not commit"));
    }
  }

  if (auto opened = steps.open_arranged_graph(); !opened) return opened;
  synth::Patch expected = steps.patch();
  if (auto dragged = steps.drag("graph-out:9:0", "graph-in:11:19"); !dragged) return dragged;
  if (auto waited = steps.wait(); !waited) return waited;
  expected.cables.push_back(unit_cable(9, 0, 11, 19));
  if (const synth::Patch now = steps.patch(); !(now == expected)) {
    auto source = steps.find("graph-out:9:0");
    if (!source) return Failure(source.error());
    auto destination = steps.find("graph-in:11:19");
    if (!destination) return Failure(destination.error());
    const std::string last =
        now.cables.empty() ? "None" : "Some(" + synth::cable_debug(now.cables.back()) + ")";
    return Failure(driver_error(
        fmt::format("last switch input differs: {}; {}; source {}; destination {}", last,
                    steps.status(), widget_debug(*source), widget_debug(*destination))));
  }

  if (auto clicked = steps.click_node(11); !clicked) return clicked;
  steps.settle();
  const std::uint64_t revision = steps.revision();
  if (auto typed = steps.enter("topology:11:count", "3"); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  if (!(steps.patch() == expected) || steps.revision() != revision) {
    return Failure(driver_error("invalid switch shrink lost controls or cables"));
  }
  return write_record(folder, "switch-authoring.json", switch_authoring_record());
}

DriverOutcome drive_sample_hold_fixture(HeadlessApp& app, const std::filesystem::path& folder) {
  BankScript script;
  script.expanded.payload = synth::NodeKind::SampleHoldBank{32};
  script.expansion_text = "hold topology expansion changed another field";
  script.undo_text = "hold topology Undo differs";
  script.redo_text = "hold topology Redo differs";
  script.drags = {
      {"graph-out:9:0", "graph-in:7:96", unit_cable(9, 0, 7, 96)},
      {"graph-out:8:0", "graph-in:7:97", unit_cable(8, 0, 7, 97)},
      {"graph-out:10:2", "graph-in:7:98", unit_cable(10, 2, 7, 98)},
      {"graph-out:7:129", "graph-in:4:1", unit_cable(7, 129, 4, 1)},
      {"graph-out:7:127", "graph-in:4:1", unit_cable(7, 127, 4, 1)},
  };
  script.drag_text = "hold drag differs: ";
  script.shrink_text = "invalid hold shrink lost cables or changed revision";
  script.level_key = "capture_gain_32";
  script.level_text = "0.5";
  script.record_name = "hold-authoring.json";
  script.record = hold_authoring_record();
  return drive_bank(app, folder, script);
}

DriverOutcome drive_trigger_delay_fixture(HeadlessApp& app, const std::filesystem::path& folder) {
  BankScript script;
  script.expanded.payload = synth::NodeKind::TriggerDelay{32};
  script.expansion_text = "trigger topology expansion changed another field";
  script.undo_text = "trigger topology Undo differs";
  script.redo_text = "trigger topology Redo differs";
  script.drags = {
      {"graph-out:10:2", "graph-in:7:97", unit_cable(10, 2, 7, 97)},
      {"graph-out:7:97", "graph-in:9:0", unit_cable(7, 97, 9, 0)},
      {"graph-out:7:95", "graph-in:9:0", unit_cable(7, 95, 9, 0)},
  };
  script.drag_text = "trigger drag differs: ";
  script.shrink_text = "invalid trigger shrink lost cables or changed revision";
  script.level_key = "trigger_level_32";
  script.level_text = "0.5";
  script.record_name = "trigger-authoring.json";
  script.record = trigger_authoring_record();
  return drive_bank(app, folder, script);
}

DriverOutcome ensure_sequencer_advanced_view(HeadlessApp& app) {
  // The count field is drawn with the module's choices in either view; the
  // parameter list shows only in the advanced one.
  if (ui::acceptance_find_named_entry(app.ui, "topology:7:count") &&
      ui::acceptance_find_named_entry(app.ui, "module-parameters-viewport")) {
    return {};
  }
  return Steps(app).click("sequencer:advanced:7");
}

DriverOutcome edit_sequence_parameter(HeadlessApp& app, std::string_view key,
                                      std::string_view text) {
  Steps steps(app);
  steps.filter(key);
  if (auto ensured = ensure_sequencer_advanced_view(app); !ensured) return ensured;
  if (auto typed = steps.enter("parameter:7:" + std::string(key), text); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  auto value = parsed_f32(text);
  if (!value) return Failure(value.error());
  if (!holds_binary32(steps.patch(), 7, key, *value)) {
    return Failure(driver_error("sequence physical widget did not commit"));
  }
  return {};
}

DriverOutcome drive_control_sequence_fixture(HeadlessApp& app,
                                             const std::filesystem::path& folder) {
  Steps steps(app);
  steps.select_on_screen(7, kLargeScreen);
  if (auto opened = steps.open_graph_and_click(7); !opened) return opened;
  const synth::Patch baseline = steps.patch();
  if (auto ensured = ensure_sequencer_advanced_view(app); !ensured) return ensured;
  if (auto typed = steps.enter("topology:7:count", "32"); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  synth::NodeKind widened;
  widened.payload = synth::NodeKind::ControlSequencer{32};
  const synth::Patch expanded = with_kind(baseline, 7, widened);
  if (!(steps.patch() == expanded)) {
    return Failure(driver_error("sequence expansion changed another field"));
  }
  if (auto undone = steps.undo(); !undone) return undone;
  if (!(steps.patch() == baseline)) return Failure(driver_error("sequence topology Undo differs"));
  if (auto redone = steps.redo(); !redone) return redone;
  if (!(steps.patch() == expanded)) return Failure(driver_error("sequence topology Redo differs"));

  using Edit = std::pair<std::string_view, std::string_view>;
  for (const auto& [key, text] :
       {Edit{"length", "8"}, Edit{"initial_step", "7"}, Edit{"stage_value1_32", "-7"},
        Edit{"stage_value2_32", "-12"}, Edit{"stage_value3_32", "0.5"}}) {
    if (auto edited = edit_sequence_parameter(app, key, text); !edited) return edited;
  }

  if (auto opened = steps.open_arranged_graph(); !opened) return opened;
  synth::Patch expected = steps.patch();
  if (auto dragged = steps.drag("graph-out:10:2", "graph-in:7:38"); !dragged) return dragged;
  if (auto waited = steps.wait(); !waited) return waited;
  expected.cables.push_back(unit_cable(10, 2, 7, 38));
  if (!(steps.patch() == expected))
    return Failure(driver_error("last sequence input drag differs"));

  auto source_before = steps.find("graph-out:7:41");
  if (!source_before) return Failure(source_before.error());
  auto target_before = steps.find("graph-in:9:1");
  if (!target_before) return Failure(target_before.error());
  if (auto dragged = steps.drag("graph-out:7:41", "graph-in:9:1"); !dragged) return dragged;
  if (auto waited = steps.wait(); !waited) return waited;
  expected.cables.push_back(unit_cable(7, 41, 9, 1));
  if (const synth::Patch now = steps.patch(); !(now == expected)) {
    const auto source_after = steps.find("graph-out:7:41");
    const auto target_after = steps.find("graph-in:9:1");
    std::string message = "last sequence output drag differs: actual ";
    message.append(cables_debug(now.cables))
        .append("; expected ")
        .append(cables_debug(expected.cables))
        .append("; message ")
        .append(steps.status())
        .append("; source before ")
        .append(widget_debug(*source_before))
        .append(", after ")
        .append(widget_debug(source_after))
        .append("; target before ")
        .append(widget_debug(*target_before))
        .append(", after ")
        .append(widget_debug(target_after));
    return Failure(driver_error(std::move(message)));
  }

  if (auto clicked = steps.click_node(7); !clicked) return clicked;
  steps.settle();
  if (auto ensured = ensure_sequencer_advanced_view(app); !ensured) return ensured;
  const std::uint64_t revision = steps.revision();
  if (auto typed = steps.enter("topology:7:count", "8"); !typed) return typed;
  if (auto waited = steps.wait(); !waited) return waited;
  if (!(steps.patch() == expected) || steps.revision() != revision) {
    return Failure(driver_error("invalid sequence shrink lost controls or cables"));
  }
  for (const auto& [key, text] : {Edit{"length", "32"}, Edit{"initial_step", "31"}}) {
    if (auto edited = edit_sequence_parameter(app, key, text); !edited) return edited;
  }
  return write_record(folder, "sequence-authoring.json", sequence_authoring_record());
}

DriverOutcome drive_parameter_modulation_fixture(HeadlessApp& app,
                                                 const std::filesystem::path& folder,
                                                 std::uint32_t rate) {
  constexpr std::string_view kTarget = "partial_release_curve_64";
  Steps steps(app);
  app.ui.screen = kModulationScreen;
  steps.settle();
  if (auto opened = steps.open_graph_and_click(1); !opened) return opened;
  steps.filter(kTarget);
  const synth::Patch baseline = steps.patch();
  const std::size_t position = baseline.modulations.size();
  const std::string actions = "parameter-actions:1:" + std::string(kTarget);
  const std::string modulate = "modulate:1:" + std::string(kTarget);

  if (auto clicked =
          steps.clicks({actions, modulate, "modulation-source-node", "modulation-source-node:7",
                        "modulation-source-port", "modulation-source-port:0"});
      !clicked) {
    return clicked;
  }
  if (auto typed = steps.enter("modulation-new-scale", "0.5"); !typed) return typed;
  if (auto typed = steps.enter("modulation-new-offset", "0"); !typed) return typed;
  if (auto clicked = steps.click("modulation-add"); !clicked) return clicked;
  if (auto waited = steps.wait(); !waited) return waited;

  const bool wide = baseline.mapping_precision == synth::NumericPrecision::Binary64;
  const auto mapping = [wide](double value) {
    return wide ? synth::MappingValue::binary64(value)
                : synth::MappingValue::binary32(static_cast<float>(value));
  };
  synth::ParameterId target_key;
  {
    synth::Patch probe = baseline;
    const synth::NodeSpec* target = driver_node(probe, 1);
    const synth::ParameterDescriptor* found = nullptr;
    if (target != nullptr) {
      for (const synth::ParameterDescriptor& descriptor :
           synth::parameter_catalog_for_node(target->kind)) {
        if (synth::parameter_name(descriptor.key) == kTarget) found = &descriptor;
      }
    }
    if (found == nullptr) return Failure(driver_error("actual Add route differs"));
    target_key = found->key;
  }
  synth::ParameterModulation route;
  route.from = synth::Endpoint{7, 0};
  route.target = synth::ParameterKey{1, target_key};
  route.scale = mapping(0.5);
  route.offset = mapping(0.0);
  synth::Patch added = baseline;
  added.modulations.push_back(route);
  if (!(steps.patch() == added)) return Failure(driver_error("actual Add route differs"));

  if (auto clicked = steps.click("modulation-close"); !clicked) return clicked;
  if (auto undone = steps.undo(); !undone) return undone;
  if (!(steps.patch() == baseline)) return Failure(driver_error("route Undo differs"));
  if (auto redone = steps.redo(); !redone) return redone;
  if (!(steps.patch() == added)) return Failure(driver_error("route Redo differs"));

  const auto render =
      [rate](const synth::Patch& patch) -> tl::expected<std::string, AcceptanceError> {
    auto program = synth::compile_patch(patch);
    if (!program) return Failure(AcceptanceError(engine::error_value(program.error())));
    auto preview = engine::preview_fixture_patch(*program, rate);
    if (!preview) return Failure(AcceptanceError(preview.error()));
    return acceptance::f32le_bytes(preview->pcm.samples);
  };
  auto before_pcm = render(added);
  if (!before_pcm) return Failure(before_pcm.error());

  if (auto clicked = steps.clicks({actions, modulate}); !clicked) return clicked;
  if (auto typed = steps.enter("modulation-scale:" + std::to_string(position), "0.625"); !typed) {
    return typed;
  }
  if (auto waited = steps.wait(); !waited) return waited;
  synth::Patch rescaled = added;
  rescaled.modulations[position].scale = mapping(0.625);
  if (!(steps.patch() == rescaled)) return Failure(driver_error("actual mapping differs"));
  auto after_pcm = render(rescaled);
  if (!after_pcm) return Failure(after_pcm.error());
  if (*before_pcm == *after_pcm) return Failure(driver_error("route mapping changed no PCM"));

  if (auto clicked = steps.click("modulation-remove:" + std::to_string(position)); !clicked) {
    return clicked;
  }
  if (auto waited = steps.wait(); !waited) return waited;
  if (!(steps.patch() == baseline)) return Failure(driver_error("actual Remove route differs"));
  if (auto clicked = steps.click("modulation-close"); !clicked) return clicked;
  if (auto undone = steps.undo(); !undone) return undone;
  if (!(steps.patch() == rescaled)) return Failure(driver_error("removal Undo differs"));
  if (auto redone = steps.redo(); !redone) return redone;
  if (!(steps.patch() == baseline)) return Failure(driver_error("removal Redo differs"));
  if (auto undone = steps.undo(); !undone) return undone;
  if (!(steps.patch() == rescaled)) return Failure(driver_error("restore route differs"));

  {
    const std::uint64_t revision = steps.revision();
    synth::ParameterModulation feedback;
    feedback.from = synth::Endpoint{4, 0};
    feedback.target = synth::ParameterKey{1, target_key};
    feedback.scale = mapping(1.0);
    feedback.offset = mapping(0.0);
    const std::vector<sound::DesignEdit> batch{
        sound::DesignEdit{sound::DesignEdit::Rename{"Must roll back"}},
        sound::DesignEdit{sound::DesignEdit::AddModulation{feedback}},
    };
    if (apply_labelled_sound_edits(steps.state(), "Invalid mixed feedback", batch)) {
      return Failure(driver_error("mixed dependency cycle accepted"));
    }
    if (!(steps.patch() == rescaled) || steps.revision() != revision) {
      return Failure(driver_error("mixed dependency rejection changed document"));
    }
  }
  {
    const std::uint64_t revision = steps.revision();
    if (auto typed = steps.enter("topology:1:count", "32"); !typed) return typed;
    if (auto waited = steps.wait(); !waited) return waited;
    if (!(steps.patch() == rescaled) || steps.revision() != revision) {
      return Failure(driver_error("catalog shrink lost the last target"));
    }
  }

  auto before_digest =
      acceptance::write_new_artifact_file(folder, "modulation-scale-before.f32le", *before_pcm);
  if (!before_digest) return Failure(std::move(before_digest.error()));
  auto after_digest =
      acceptance::write_new_artifact_file(folder, "modulation-scale-after.f32le", *after_pcm);
  if (!after_digest) return Failure(std::move(after_digest.error()));
  return write_record(folder, "modulation-authoring.json",
                      modulation_authoring_record(*before_digest, *after_digest));
}

json::Value hold_authoring_record() {
  return RecordBuilder()
      .boolean("actual_last_input_drag", true)
      .boolean("actual_last_mapped_output_drag", true)
      .boolean("actual_last_output_drag", true)
      .boolean("actual_topology_undo_redo", true)
      .boolean("actual_topology_widget", true)
      .unsigned_integer("channels", 32)
      .unsigned_integer("controls", 193)
      .unsigned_integer("input_port", 98)
      .unsigned_integer("inputs", 99)
      .boolean("invalid_cable_shrink_atomic", true)
      .unsigned_integer("mapped_output_port", 127)
      .unsigned_integer("output_port", 129)
      .unsigned_integer("outputs", 130)
      .build();
}

json::Value trigger_authoring_record() {
  return RecordBuilder()
      .boolean("actual_last_input_drag", true)
      .boolean("actual_last_level_output_drag", true)
      .boolean("actual_last_output_drag", true)
      .boolean("actual_topology_undo_redo", true)
      .boolean("actual_topology_widget", true)
      .unsigned_integer("channels", 32)
      .unsigned_integer("controls", 194)
      .unsigned_integer("input_port", 97)
      .unsigned_integer("inputs", 98)
      .boolean("invalid_cable_shrink_atomic", true)
      .unsigned_integer("level_output_port", 95)
      .unsigned_integer("output_port", 97)
      .unsigned_integer("outputs", 98)
      .build();
}

json::Value sequence_authoring_record() {
  return RecordBuilder()
      .boolean("actual_last_input_drag", true)
      .boolean("actual_last_output_drag", true)
      .boolean("actual_topology_undo_redo", true)
      .boolean("actual_topology_widget", true)
      .unsigned_integer("controls", 206)
      .unsigned_integer("initial_step", 31)
      .unsigned_integer("input_port", 38)
      .boolean("invalid_cable_shrink_atomic", true)
      .unsigned_integer("output_port", 41)
      .unsigned_integer("steps", 32)
      .build();
}

json::Value switch_authoring_record() {
  return RecordBuilder()
      .boolean("actual_last_input_drag", true)
      .boolean("actual_topology_undo_redo", true)
      .boolean("actual_topology_widget", true)
      .unsigned_integer("channels", 16)
      .unsigned_integer("initial_step", 15)
      .unsigned_integer("input_port", 19)
      .boolean("invalid_shrink_atomic", true)
      .build();
}

json::Value sync_authoring_record() {
  return RecordBuilder()
      .boolean("actual_last_input_drag", true)
      .boolean("actual_last_output_drag", true)
      .unsigned_integer("controls", 15)
      .unsigned_integer("input_port", 11)
      .unsigned_integer("inputs", 12)
      .unsigned_integer("output_port", 8)
      .unsigned_integer("outputs", 9)
      .build();
}

json::Value modulation_authoring_record(std::string_view before_pcm_sha256,
                                        std::string_view after_pcm_sha256) {
  std::vector<json::Value> viewport{json::Value::unsigned_integer(1000),
                                    json::Value::unsigned_integer(650)};
  return RecordBuilder()
      .boolean("actual_add_mapping_remove_widgets", true)
      .boolean("actual_pcm_changed", true)
      .boolean("actual_undo_redo", true)
      .text("after_pcm_sha256", after_pcm_sha256)
      .binary64("after_scale", 0.625)
      .text("before_pcm_sha256", before_pcm_sha256)
      .binary64("before_scale", 0.5)
      .unsigned_integer("controls", 903)
      .unsigned_integer("eligible_targets", 837)
      .boolean("invalid_catalog_shrink_atomic", true)
      .boolean("mixed_cycle_atomic", true)
      .unsigned_integer("source_node", 7)
      .unsigned_integer("source_port", 0)
      .text("target", "partial_release_curve_64")
      .set("viewport", json::Value::array(viewport))
      .build();
}

}  // namespace veltrane::app
