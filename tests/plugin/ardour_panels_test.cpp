// The editor inside Ardour's own GUI: an exposure change the user applies
// in the Host automation tab, and a producer's edits (a module's value, an
// added effect, a value on its page, Undo and Redo), saved there, are in the
// saved session's chunk for the instance and survive reopening the session.
// Where the editor's widgets sit is
// learnt first from the same editor of a new instance in the test host's
// window (the same sound at the same size draws the same layout); Ardour
// then runs under the test program's virtual X server on its Dummy engine,
// driven with real X input.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/view/editor_view.hpp"
#include "app/plugin/view/view_object.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/target_debug.hpp"
#include "engine/editor/authoring.hpp"
#include "platform/vst3/x11/native_child.hpp"
#include "tests/plugin/ardour_gui.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"
#include "tests/support/vst3_host/ardour/session_chunk.hpp"
#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::plugin::view {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::vst3_host::ArdourWorkspace;

// One size for the test host's window and for the editor child that the checks in Ardour accept.
// Rectangles learnt in the first are reused as offsets in the second, so they fit only while both
// are 1024 by 720. The row stride of every captured image is the same width.
constexpr std::uint16_t kPanelsWidth = 1024;
constexpr std::uint16_t kPanelsHeight = 720;

// Copies the pixels under a widget, row by row, so that two captures of the same place can be
// compared as plain vectors. Fractions are cut off and the right and bottom edges are excluded: a
// rectangle from 10.7 to 20.9 covers columns 10 to 19. Parts outside the image are clipped away.
std::vector<std::uint32_t> panels_inside(const std::vector<std::uint32_t>& pixels,
                                         const NamedRect& rect) {
  std::vector<std::uint32_t> found;
  // The index below assumes a full image of 1024 by 720 pixels. A capture of another length, such
  // as an empty one, gives an empty result instead of reads past its end.
  if (pixels.size() != std::size_t{kPanelsWidth} * kPanelsHeight) return found;
  const auto x0 = static_cast<std::size_t>(std::max(0.0f, rect.left));
  const auto y0 = static_cast<std::size_t>(std::max(0.0f, rect.top));
  const auto x1 = std::min<std::size_t>(kPanelsWidth, static_cast<std::size_t>(rect.right));
  const auto y1 = std::min<std::size_t>(kPanelsHeight, static_cast<std::size_t>(rect.bottom));
  for (std::size_t y = y0; y < y1; ++y) {
    for (std::size_t x = x0; x < x1; ++x) found.push_back(pixels[y * kPanelsWidth + x]);
  }
  return found;
}

// A file that cannot be opened reads as an empty string. The callers then find no processor in it
// and report that there is no state.
std::string panels_read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The instance's state in the saved session: its chunk's component part,
// our stream's document.
std::optional<synth_host::State> panels_saved_state(const fs::path& session_file) {
  // The file is read anew on each call, because the save loops call this again and again while
  // Ardour may be writing. A half-written or unreadable session gives nullopt, which those loops
  // treat as not there yet.
  const std::string xml = panels_read_text(session_file);
  const std::size_t processor =
      xml.find("type=\"vst3\" unique-id=\"4F737472696D56656C74565354330001\"");
  if (processor == std::string::npos) return std::nullopt;
  // The search starts at our processor's element, so a chunk that stands before it in the file is
  // not picked up. If no opening tag is found, the next search starts at npos and fails too, so
  // one check after both is enough.
  const std::size_t open = xml.find("<chunk>", processor);
  const std::size_t close = xml.find("</chunk>", open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  // The 7 is the length of the opening tag, so the decoded text is just what lies between the two
  // tags.
  const auto chunk =
      test::vst3_host::base64_decode(std::string_view(xml).substr(open + 7, close - open - 7));
  // The fixed header takes 48 bytes: the 4-byte mark, a 4-byte number, the 32-character class id,
  // and at byte 40 an 8-byte offset of the entry list. Nothing shorter can be read further.
  if (!chunk || chunk->size() < 48 || chunk->substr(0, 4) != "VST3") return std::nullopt;
  const std::string_view bytes = *chunk;
  const std::uint64_t list = test::vst3_host::little(bytes, 40, 8);
  if (list + 8 > bytes.size() || bytes.substr(list, 4) != "List") return std::nullopt;
  const std::uint64_t entries = test::vst3_host::little(bytes, list + 4, 4);
  for (std::uint64_t e = 0; e < entries; ++e) {
    // The list starts with its 4-byte mark and a 4-byte count, and then has 20 bytes per entry: a
    // 4-byte name, an 8-byte offset and an 8-byte size. With the list at 1000, entry 0 is at 1008,
    // its offset at 1012, its size at 1020, and entry 1 is at 1028.
    const std::size_t at = list + 8 + e * 20;
    // The count comes from the file, so each entry is checked against the real length before its
    // fields are read. A count that is too large ends here.
    if (at + 20 > bytes.size()) return std::nullopt;
    const std::uint64_t offset = test::vst3_host::little(bytes, at + 4, 8);
    const std::uint64_t size = test::vst3_host::little(bytes, at + 12, 8);
    // This applies to each entry up to the component's, not only to that one. The minimum of 4
    // bytes keeps the subtraction of the length prefix below from wrapping around.
    if (offset + size > bytes.size() || size < 4) return std::nullopt;
    if (bytes.substr(at, 4) != "Comp") continue;
    // The component part begins with a 4-byte length, which is skipped here; the rest is the JSON
    // document. The reopening test builds its component with the same prefix.
    auto state = synth_host::host_state_decode_json(bytes.substr(offset + 4, size - 4));
    if (!state) return std::nullopt;
    return std::move(*state);
  }
  return std::nullopt;
}

// Our component stream's bytes as the instance's chunk in the saved
// session, with an empty controller part.
void panels_put_little(std::string& bytes, std::uint64_t value, int width) {
  // Lowest byte first. The value 48 in 8 bytes becomes 0x30 followed by seven zero bytes. The
  // shift binds tighter than the mask, so each round first moves its byte down and then cuts it
  // out.
  for (int b = 0; b < width; ++b) bytes.push_back(static_cast<char>(value >> (8 * b) & 0xFF));
}
// Turns every three bytes into four digits of six bits each and pads the tail. For "VST3" the
// first three bytes make 0x565354, which splits into 21, 37, 13 and 20, so "VlNU"; the single byte
// left, 0x33, gives 12 and 48 and two pads, so "Mw==".
std::string panels_base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to an unsigned byte matter: where char is signed, a byte of 0x80 or more would
    // otherwise widen to a negative number and spoil the bits of its neighbours.
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kDigits[(v >> shift) & 63u]);
  }
  // One or two bytes are left over. One byte fills two digits and takes two pads, two bytes fill
  // three digits and take one pad; the missing low bits are zero. An input whose length is a
  // multiple of three skips this block.
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kDigits[(v >> 18) & 63u]);
    out.push_back(kDigits[(v >> 12) & 63u]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63u] : '=');
    out.push_back('=');
  }
  return out;
}
// Builds a whole chunk around the given component bytes and puts it in place of the one Ardour
// saved, leaving the rest of the session text as it was. The layout must match what
// panels_saved_state reads. The component must already carry its 4-byte length prefix.
bool panels_replace_saved_state(const fs::path& session_file, const std::string& component) {
  std::string xml = panels_read_text(session_file);
  const std::size_t processor =
      xml.find("type=\"vst3\" unique-id=\"4F737472696D56656C74565354330001\"");
  if (processor == std::string::npos) return false;
  const std::size_t open = xml.find("<chunk>", processor) + 7;
  const std::size_t close = xml.find("</chunk>", open);
  if (close == std::string::npos) return false;
  // The length is given as 9 because the literal holds zero bytes; built from the bare literal,
  // the string would end after its first byte. The leading 4 bytes hold 5, the number of bytes
  // that follow them.
  const std::string controller("\x05\x00\x00\x00VTUI\x01", 9);
  std::string bytes = "VST3";
  panels_put_little(bytes, 1, 4);
  bytes += "4F737472696D56656C74565354330001";
  // The component starts right after the header of 4 + 4 + 32 + 8 bytes. The header has to name
  // the list's offset before the parts are appended, so the positions are computed up front: a
  // component of 1000 bytes puts the controller part at 1048 and the list at 1057.
  const std::uint64_t component_at = 48;
  const std::uint64_t controller_at = component_at + component.size();
  panels_put_little(bytes, controller_at + controller.size(), 8);
  bytes += component;
  bytes += controller;
  bytes += "List";
  // The count must agree with the two entries written below, each with its name, offset and size
  // in the order the reader expects.
  panels_put_little(bytes, 2, 4);
  bytes += "Comp";
  panels_put_little(bytes, component_at, 8);
  panels_put_little(bytes, component.size(), 8);
  bytes += "Cont";
  panels_put_little(bytes, controller_at, 8);
  panels_put_little(bytes, controller.size(), 8);
  xml.replace(open, close - open, panels_base64(bytes));
  std::ofstream out(session_file, std::ios::binary | std::ios::trunc);
  out << xml;
  return static_cast<bool>(out);
}

// A slot of the bindings may be empty, and an empty slot compares unequal to any target, so free
// slots need no check of their own.
bool panels_bound(const synth_host::State& state, const synth_host::Target& target) {
  return std::find(state.bindings.begin(), state.bindings.end(), target) != state.bindings.end();
}

// Where the Host automation tab's widgets are when a new instance's editor
// shows them, and the control of the first exposed row.
struct PanelsLayout {
  // The rectangles are in the editor's own coordinates. In the test host they equal screen
  // positions because the window is at the origin; in Ardour the click adds the child window's
  // origin.
  NamedRect tab;
  NamedRect panel;
  NamedRect row;
  NamedRect apply;
  NamedRect undo;
  // Names the same control in the saved state, so the test can look for its binding before and
  // after the change.
  synth_host::Target target;
};

// Where a producer's steps find the editor's widgets: the first module on
// the canvas and its Fine tune field, the strip's Add effect and its Echo
// entry, the added Echo's Delay field, and Undo and Redo.
struct ProducerLayout {
  synth::NodeId module{};
  // The id the added Echo is expected to get: one above the highest effect id in the new
  // instance's document, or 0 when the document has no nodes. The saved sessions are searched for
  // this id.
  std::uint32_t echo = 0;
  NamedRect node;
  NamedRect fine;
  NamedRect add;
  NamedRect echo_entry;
  // Exists only once the Echo has been added, so it is learnt last, after the steps that add one
  // in the test host.
  NamedRect delay;
  NamedRect undo;
  NamedRect redo;
};

class ArdourPanelsTest : public editor_test::EditorHostFixture {
 protected:
  // Each skip returns before the base fixture is set up, so a machine without the tools builds no
  // plug-in host.
  void SetUp() override {
#ifdef VT_TEST_SANITIZED
    GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
    if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
    if (std::system("command -v ardour > /dev/null 2>&1") != 0 ||
        std::system("command -v xdotool > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "Ardour's GUI or xdotool is missing (scripts/setup installs them)";
    }
    // Set before the base fixture and before any xdotool or Ardour process starts, since X clients
    // take their server from this variable and child processes inherit it.
    setenv("DISPLAY", test::virtual_display().c_str(), 1);
    EditorHostFixture::SetUp();
  }

  // The editor of a new instance in the test host's window at the origin,
  // its tab opened by a click; removed again before Ardour starts.
  std::optional<PanelsLayout> learn_layout() {
    // The editor's time comes from now_, which moves only when frames_until steps it. Waits in the
    // test host are therefore counted in frames and not in wall-clock time.
    host().set_clock([this] { return now_; });
    auto handler = test::vst3_host::make_ref<test::vst3_host::ComponentHandler>();
    EXPECT_EQ(controller_->setComponentHandler(handler.get()), vst3::kResultOk);
    // Held in an optional so that the window can be destroyed at a chosen point, after the view
    // has been removed from it.
    std::optional<test::HostWindow> window;
    window.emplace(kPanelsWidth, kPanelsHeight);
    vst3::IPlugView* plug_view = controller_->createView("editor");
    if (plug_view == nullptr) return std::nullopt;
    EditorView& view = *static_cast<EditorViewObject*>(plug_view)->view();
    // Steps the editor by up to the given number of 30 ms frames and stops as soon as the
    // condition holds; 400 frames are 12 seconds of the editor's time. A condition that is never
    // true makes it run a fixed number of frames, which is how the pauses around clicks are made.
    const auto frames_until = [&](const std::function<bool()>& done, int frames) {
      for (int i = 0; i < frames; ++i) {
        if (done()) return true;
        now_ += 30ms;
        if (x11::NativeChild* child = view.child_for_tests()) child->wait_for_server();
        handler->run_loop().advance(30ms);
      }
      // The loop tests before each step, so the effect of the last step is looked at here.
      return done();
    };
    std::optional<PanelsLayout> layout;
    // The ASSERT macros return from the function they stand in and need it to return void, which
    // learn_layout does not. Inside this lambda a failed step leaves only the lambda, so the view
    // is still removed and released below and the layout stays empty.
    const auto learn = [&] {
      EXPECT_EQ(plug_view->setFrame(handler.get()), vst3::kResultOk);
      const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->window()));
      ASSERT_EQ(plug_view->attached(parent, "X11EmbedWindowID"), vst3::kResultOk);
      // The session is not there as soon as the view is attached; it appears while frames run. The
      // widgets and the exposed rows read below depend on it.
      ASSERT_TRUE(frames_until([&] { return coordinator().session.has_value(); }, 400));
      const std::string tab = "workbench-inspector-tab:host-automation";
      ASSERT_TRUE(frames_until([&] { return view.named_widget(tab).has_value(); }, 40));
      const NamedRect tab_rect = *view.named_widget(tab);
      const int x = static_cast<int>((tab_rect.left + tab_rect.right) / 2);
      const int y = static_cast<int>((tab_rect.top + tab_rect.bottom) / 2);
      ASSERT_EQ(
          test::run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status, 0);
      // A few frames between the move and the press let the editor take in the pointer's new place
      // before the button event arrives.
      frames_until([] { return false; }, 3);
      ASSERT_EQ(test::run_tool({"xdotool", "click", "1"}).status, 0);
      ASSERT_TRUE(
          frames_until([&] { return view.named_widget("host-automation-panel").has_value(); }, 40));
      const auto automation = host_automation_view(coordinator());
      ASSERT_TRUE(automation.has_value());
      // The row has to be exposed already, because the test in Ardour clicks it to take the
      // control away from the host. A row without a slot would be added by the same click.
      const auto row = std::find_if(automation->rows.begin(), automation->rows.end(),
                                    [](const workbench::ExposureRow& r) { return r.exposed_slot; });
      ASSERT_NE(row, automation->rows.end()) << "the initial sound exposes no control";
      const std::string row_name =
          "host-automation-target:" + synth_host::target_debug_text(row->target);
      ASSERT_TRUE(frames_until([&] { return view.named_widget(row_name).has_value(); }, 40));
      // Finding a widget's name only shows that it exists. After five more frames all the
      // rectangles are read together, so they belong to one layout.
      frames_until([] { return false; }, 5);
      const auto panel = view.named_widget("host-automation-panel");
      const auto row_rect = view.named_widget(row_name);
      const auto apply = view.named_widget("host-automation-apply");
      const auto undo = view.named_widget("host-automation-undo");
      ASSERT_TRUE(panel && row_rect && apply && undo);
      layout = PanelsLayout{tab_rect, *panel, *row_rect, *apply, *undo, row->target};
      // Away from where Ardour's windows come.
      (void)test::run_tool({"xdotool", "mousemove", "1590", "990"});
    };
    learn();
    // The view lets go of the parent window and of the frame before its last reference is dropped,
    // and the window goes last. Destroying the window first would pull the parent away from an
    // attached view.
    plug_view->removed();
    plug_view->setFrame(nullptr);
    plug_view->release();
    window.reset();
    return layout;
  }
  // A producer's steps done with real X input on the editor of a new
  // instance in the test host's window at the origin (the module's Fine tune
  // typed in the inspector, an Echo added from the strip), learning where
  // each widget the same steps reach in Ardour sits as the editor shows it
  // at that step.
  std::optional<ProducerLayout> learn_producer_layout() {
    host().set_clock([this] { return now_; });
    auto handler = test::vst3_host::make_ref<test::vst3_host::ComponentHandler>();
    EXPECT_EQ(controller_->setComponentHandler(handler.get()), vst3::kResultOk);
    std::optional<test::HostWindow> window;
    window.emplace(kPanelsWidth, kPanelsHeight);
    vst3::IPlugView* plug_view = controller_->createView("editor");
    if (plug_view == nullptr) return std::nullopt;
    EditorView& view = *static_cast<EditorViewObject*>(plug_view)->view();
    const auto frames_until = [&](const std::function<bool()>& done, int frames) {
      for (int i = 0; i < frames; ++i) {
        if (done()) return true;
        now_ += 30ms;
        if (x11::NativeChild* child = view.child_for_tests()) child->wait_for_server();
        handler->run_loop().advance(30ms);
      }
      return done();
    };
    // Waits for a widget by name, up to 100 frames, and then reads its rectangle after five more
    // so that a layout still moving can come to rest. A missing widget records a non-fatal failure
    // with the editor's status; the caller's ASSERT on the empty result is what ends the steps.
    const auto widget = [&](const std::string& name) -> std::optional<NamedRect> {
      if (!frames_until([&] { return view.named_widget(name).has_value(); }, 100)) {
        ADD_FAILURE() << "the editor shows no " << name << "; status " << view.status_for_tests();
        return std::nullopt;
      }
      frames_until([] { return false; }, 5);
      return view.named_widget(name);
    };
    // Clicks the middle of the rectangle, which is also the screen position here as the window is
    // at the origin. The ten frames afterwards give the editor time to act on the click before the
    // next widget is looked up.
    const auto click = [&](const NamedRect& rect) {
      const int x = static_cast<int>((rect.left + rect.right) / 2);
      const int y = static_cast<int>((rect.top + rect.bottom) / 2);
      EXPECT_EQ(
          test::run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status, 0);
      frames_until([] { return false; }, 3);
      EXPECT_EQ(test::run_tool({"xdotool", "click", "1"}).status, 0);
      frames_until([] { return false; }, 10);
    };
    std::optional<ProducerLayout> layout;
    const auto learn = [&] {
      EXPECT_EQ(plug_view->setFrame(handler.get()), vst3::kResultOk);
      const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->window()));
      ASSERT_EQ(plug_view->attached(parent, "X11EmbedWindowID"), vst3::kResultOk);
      ASSERT_TRUE(frames_until([&] { return coordinator().session.has_value(); }, 400));
      const synth::Patch patch =
          sound::program_patch(*coordinator().session->sound.current.patch());
      ProducerLayout found;
      found.module = patch.nodes.front().id;
      const fx::EffectDocument& effects = *coordinator().session->sound.current.effects();
      // Starting from 0, this ends one above the highest id: nodes 0, 1 and 2 give 3. If the
      // editor numbered the new node differently, the lookup of its Delay field below would fail.
      for (const auto& node : effects.nodes) found.echo = std::max(found.echo, node.id + 1);
      const auto node = widget(fmt::format("graph-node:{}", found.module));
      ASSERT_TRUE(node.has_value());
      found.node = *node;
      // Selecting the module comes before the lookup of its Fine tune field, in the same order as
      // the steps in Ardour.
      click(found.node);
      const auto fine = widget(fmt::format("parameter:{}:fine", found.module));
      ASSERT_TRUE(fine.has_value());
      found.fine = *fine;
      // These three places are learnt before the Echo is added, while Undo and Redo are clicked in
      // Ardour after it. The test relies on their not moving in between.
      const auto add = widget("effect-add");
      const auto undo = widget("workbench-undo");
      const auto redo = widget("workbench-redo");
      ASSERT_TRUE(add && undo && redo);
      found.add = *add;
      found.undo = *undo;
      found.redo = *redo;
      click(found.add);
      // The menu entry's name is built from the catalogue's key for the Echo, so the test does not
      // carry a copy of that key. The entry can be looked up only after the click on Add effect
      // has opened the menu.
      std::string echo_key;
      for (const auto& entry : sound::effect_kind_catalogue()) {
        if (entry.kind.id() == fx::EffectKindId::Echo) echo_key = std::string(entry.key);
      }
      const auto echo = widget("effect-context-add:" + echo_key);
      ASSERT_TRUE(echo.has_value());
      found.echo_entry = *echo;
      click(found.echo_entry);
      const auto delay = widget(fmt::format("effect-param:{}:DelayMs", found.echo));
      ASSERT_TRUE(delay.has_value());
      found.delay = *delay;
      // Set only when every step has passed, so a caller never gets a layout with some places left
      // unlearnt.
      layout = found;
      (void)test::run_tool({"xdotool", "mousemove", "1590", "990"});
    };
    learn();
    plug_view->removed();
    plug_view->setFrame(nullptr);
    plug_view->release();
    window.reset();
    return layout;
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  // Read by the clock given to the host, which captures this fixture; it must therefore stay a
  // member and not become a local of the learning functions.
  Instant now_ = Instant{} + 100s;
};

TEST_F(ArdourPanelsTest, AnExposureChangeAppliedInTheEditorAndSavedThereIsInTheSessionsChunk) {
  const std::optional<PanelsLayout> layout = learn_layout();
  ASSERT_TRUE(layout.has_value());
  // The learning steps assert inside a lambda, so a fatal failure there does not end this test by
  // itself.
  if (HasFatalFailure()) return;

  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path session = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(test::make_ardour_gui_session(
      *workspace, fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua", session));
  const fs::path session_file = session / "gui-check.ardour";
  const std::optional<synth_host::State> first = panels_saved_state(session_file);
  ASSERT_TRUE(first.has_value()) << "the new session holds no state of ours";
  // The later check is that this binding is gone. It would prove nothing if the binding had been
  // missing from the start.
  ASSERT_TRUE(panels_bound(*first, layout->target)) << "a new instance exposes the row's control";
  test::write_ardour_gui_config(*workspace);

  test::ArdourScreen screen;
  ASSERT_TRUE(screen.usable());
  test::ArdourGui ardour(*workspace, session_file);
  ASSERT_TRUE(ardour.started());
  test::wait_for_ardour_session_window(screen, *workspace, "gui-check");
  // The waiting helper may skip or fail, but that returns only from the helper. Without this check
  // the next line would read a window that was not found.
  if (IsSkipped() || HasFatalFailure()) return;
  const xcb_window_t main = *screen.top_level("gui-check");

  // The editor, opened from the mixer strip, drawing its frames.
  std::optional<xcb_window_t> child;
  // True only when the plug-in's window is visible and holds a visible child of the learnt size
  // with more than 16 different colours. The colour count tells a drawn editor from a window that
  // is mapped but still blank. The child is recorded only when all of this holds.
  const auto shown = [&] {
    const auto window = screen.top_level("Veltrane: ");
    if (!window || !screen.viewable(*window)) return false;
    const auto found = screen.foreign_descendant(*window, *window);
    if (!found || !screen.viewable(*found)) return false;
    const auto size = screen.size(*found);
    if (!size || size->first != kPanelsWidth || size->second != kPanelsHeight) return false;
    const std::vector<std::uint32_t> pixels = screen.pixels(*found, kPanelsWidth, kPanelsHeight);
    if (std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() <= 16) return false;
    child = *found;
    return true;
  };
  test::open_editor_from_mixer(screen, main, shown);
  ASSERT_TRUE(child.has_value()) << "no plug-in window with our editor; ardour running "
                                 << ardour.running();

  const auto now = [&] { return screen.pixels(*child, kPanelsWidth, kPanelsHeight); };
  // The origin is asked for at each click, so a plug-in window that has moved since the last one
  // is still hit. With the child at 200, 150, a widget from 100 to 140 across is clicked at x =
  // 320.
  const auto click = [&](const NamedRect& rect) {
    const auto origin = screen.origin(*child);
    ASSERT_TRUE(origin.has_value());
    const int x = origin->first + static_cast<int>((rect.left + rect.right) / 2);
    const int y = origin->second + static_cast<int>((rect.top + rect.bottom) / 2);
    ASSERT_NO_FATAL_FAILURE(test::ardour_click_at(x, y));
  };
  // Waits for the widget's place to change from what it showed before and
  // settle there.
  const auto changes = [&](const NamedRect& rect, const std::vector<std::uint32_t>& before) {
    return test::ardour_wait_for_settled_change([&] { return panels_inside(now(), rect); }, before,
                                                60s);
  };

  std::vector<std::uint32_t> before = panels_inside(now(), layout->panel);
  click(layout->tab);
  ASSERT_TRUE(test::ardour_poll_until(
      [&] {
        const std::vector<std::uint32_t> panel = panels_inside(now(), layout->panel);
        return std::set<std::uint32_t>(panel.begin(), panel.end()).size() > 8;
      },
      60s))
      << "the Host automation tab did not open";
  // The capture has to come before the click; taken afterwards it might already show the new
  // state, and the wait would then see no change.
  before = panels_inside(now(), layout->row);
  click(layout->row);
  ASSERT_TRUE(changes(layout->row, before)) << "the row's check box did not change";
  before = panels_inside(now(), layout->undo);
  click(layout->apply);
  EXPECT_TRUE(changes(layout->undo, before)) << "Undo did not become available after Apply";

  // Saved in Ardour: its main window takes the keys.
  const bool saved = test::ardour_save_until(
      main, session_file,
      [&] {
        const std::optional<synth_host::State> state = panels_saved_state(session_file);
        // A state must have been read for this to hold. A session caught in the middle of being
        // written reads as nothing and must not count as one where the binding is gone.
        return state && !panels_bound(*state, layout->target);
      },
      90s);
  EXPECT_TRUE(saved) << "the saved session still exposes "
                     << synth_host::target_debug_text(layout->target) << "; ardour running "
                     << ardour.running() << "; see " << workspace->root() / "ardour.log";
  const std::optional<synth_host::State> last = panels_saved_state(session_file);
  ASSERT_TRUE(last.has_value());
  // Counts the filled slots, so that a save which dropped other bindings as well would fail: eight
  // at first must be seven at the end.
  EXPECT_EQ(std::count_if(last->bindings.begin(), last->bindings.end(),
                          [](const auto& slot) { return slot.has_value(); }) +
                1,
            std::count_if(first->bindings.begin(), first->bindings.end(),
                          [](const auto& slot) { return slot.has_value(); }))
      << "only that control left the host";
  EXPECT_TRUE(ardour.running()) << "Ardour kept running";
}

// The sound a producer made (a module's value, an Echo whose width the host
// moved), saved as an earlier build wrote it (its effects document at a
// schema too low for the width), opened in Ardour's GUI, saved there with
// Ctrl+S and opened again, with the editor closed and then opened at load:
// every saved session holds that sound, and opening the editor leaves the
// session unmodified.
TEST_F(ArdourPanelsTest, ASavedSoundSurvivesReopeningInArdoursGuiWithTheEditorClosedAndOpen) {
  // The sound, made in the test host.
  editor::EditorSession session = open();
  const synth::Patch patch = sound::program_patch(*session.sound.current.patch());
  const synth::NodeId first = patch.nodes.front().id;
  const synth::ParameterId fine = synth::ParameterId::fixed(synth::ParameterKind::Fine);
  fx::EffectNodeSpec echo;
  const fx::EffectDocument& document = *session.sound.current.effects();
  // Takes the first id above all those in use, so the new node cannot collide with one that is
  // already in the document.
  for (const auto& node : document.nodes) echo.id = std::max(echo.id, node.id + 1);
  for (const auto& entry : sound::effect_kind_catalogue()) {
    if (entry.kind.id() == fx::EffectKindId::Echo) echo.kind = entry.kind;
  }
  // The Echo is fed by whatever node is the output now, and the edits then make the Echo the
  // output, so it ends up last in the chain.
  echo.inputs.push_back(fx::EffectConnection{document.output, 1.0});
  // The order counts: the node has to be added before the edits that name its id, making it the
  // output and setting its width.
  const sound::DesignEdit edits[] = {
      {sound::DesignEdit::Parameter32{first, fine, 25.0f}},
      {sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::AddNode{echo}}}},
      {sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::SetOutput{echo.id}}}},
      {sound::DesignEdit::Effect{sound::EffectEdit{
          sound::EffectEdit::SetParameter{echo.id, fx::EffectParameterId::Width, 0.25}}}},
  };
  auto made =
      sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "made"), edits);
  ASSERT_TRUE(made);
  auto ticket = editor::prepare_sound_edit(
      session, snapshot(), std::move(*made),
      editor::BindingsRequest{editor::BindingsRequest::AutomaticNewTargets{}});
  ASSERT_TRUE(ticket) << editor_test::session_text(ticket.error());
  ASSERT_TRUE(exchange(session, *ticket));
  // Taken after the exchange, so this is the state the host side holds once the edit has been
  // handed over, not the editor's own copy.
  synth_host::State made_state = snapshot().document.state;
  ASSERT_TRUE(made_state.output_effects);
  // Shows that this sound really is written at schema 5. Only then does the lower number set below
  // contradict the content, which is the case under test.
  ASSERT_EQ(made_state.output_effects->schema_version, 5u);
  // As the faulty writer saved it.
  made_state.output_effects->schema_version = 1;
  const auto json = synth_host::host_state_encode_json(made_state);
  ASSERT_TRUE(json);
  std::string component;
  // The length goes first, in 4 bytes, because panels_saved_state skips exactly that many before
  // it decodes the JSON.
  panels_put_little(component, json->size(), 4);
  component += *json;

  // Needs both halves of the sound: the Echo with its width, and the first module's Fine value.
  // The exact comparisons are sound because 0.25 and 25 have exact binary forms. A missing node, a
  // missing width or a state that could not be read counts as lost.
  const auto holds_the_sound = [&](const std::optional<synth_host::State>& state) {
    if (!state || !state->output_effects) return false;
    bool has_echo = false;
    for (const auto& node : state->output_effects->nodes) {
      if (node.id == echo.id && node.kind.id() == fx::EffectKindId::Echo) {
        const auto width = node.parameters.find(fx::EffectParameterId::Width);
        has_echo = width != node.parameters.end() && width->second == 0.25;
      }
    }
    for (const auto& node : state->patch.nodes) {
      if (node.id != first) continue;
      const auto value = synth::parameter_values_get(node.parameters, fine);
      return has_echo && value && value->widened() == 25.0;
    }
    return false;
  };

  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path folder = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(test::make_ardour_gui_session(
      *workspace, fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua", folder));
  const fs::path session_file = folder / "gui-check.ardour";
  // Has to happen before Ardour starts, since Ardour loads the session from this file.
  ASSERT_TRUE(panels_replace_saved_state(session_file, component));
  test::write_ardour_gui_config(*workspace);
  test::ArdourScreen screen;
  ASSERT_TRUE(screen.usable());

  const auto save_and_read = [&](xcb_window_t main) -> std::optional<synth_host::State> {
    // The sound should be the same before and after, so the content cannot tell a new save from
    // the old file; a changed write time can. The wait's own result is dropped because the callers
    // judge the state that is read back.
    const auto written = fs::last_write_time(session_file);
    (void)test::ardour_save_until(
        main, session_file, [&] { return fs::last_write_time(session_file) != written; }, 90s);
    return panels_saved_state(session_file);
  };

  // The editor stays closed in the first pass. The second pass loads what the first one saved, so
  // the sound has to survive two rounds of loading and saving.
  for (const bool editor_open : {false, true}) {
    SCOPED_TRACE(editor_open ? "the editor open at load" : "the editor closed");
    test::ArdourGui ardour(*workspace, session_file);
    ASSERT_TRUE(ardour.started());
    test::wait_for_ardour_session_window(screen, *workspace, "gui-check");
    if (IsSkipped() || HasFatalFailure()) return;
    const xcb_window_t main = *screen.top_level("gui-check");
    // Leaves time for a late change notice from the plug-in to reach Ardour. Checked at once, the
    // title could still be without its star.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(screen.top_level("*gui-check").has_value())
        << "loading the session marked it modified";
    if (editor_open) {
      const bool shown = test::open_editor_from_mixer(screen, main, [&] {
        const auto window = screen.top_level("Veltrane: ");
        return window && screen.viewable(*window);
      });
      ASSERT_TRUE(shown) << "no plug-in window; ardour running " << ardour.running();
      std::this_thread::sleep_for(3s);
      // Ardour marks a modified session with a star before its name.
      EXPECT_FALSE(screen.top_level("*gui-check").has_value())
          << "opening the editor marked the session modified";
    }
    const std::optional<synth_host::State> saved = save_and_read(main);
    EXPECT_TRUE(holds_the_sound(saved))
        << "the session saved in Ardour lost the sound; see " << workspace->root() / "ardour.log";
    if (saved && saved->output_effects) {
      EXPECT_EQ(saved->output_effects->schema_version, 5u) << "saved at the schema it needs";
    }
    EXPECT_TRUE(ardour.running()) << "Ardour kept running";
  }
}

// A producer's steps in Ardour's GUI with real X input, the editor opened
// from the mixer strip: oscillator #1's Fine tune typed to 25 in the
// inspector, an Echo added from the strip's Add effect, its Delay typed to
// 500 on its page, each saved with Ctrl+S and read back from the session
// file; Undo takes the Delay back and Redo gives it again. Ardour is then
// ended and the session opened again, with the editor closed and then
// opened at load: each time the session stays unmodified and saves the same
// sound.
TEST_F(ArdourPanelsTest, AProducersEditsInArdoursGuiReachTheSavedSessionUndoAndSurviveReopening) {
  const std::optional<ProducerLayout> layout = learn_producer_layout();
  // Non-fatal failures count here too: the clicks and the widget lookup of the learning steps
  // report with EXPECT and ADD_FAILURE, and places learnt after a missed click cannot be trusted.
  if (HasFatalFailure() || HasFailure()) return;
  ASSERT_TRUE(layout.has_value());
  const synth::ParameterId fine = synth::ParameterId::fixed(synth::ParameterKind::Fine);

  // The module's Fine tune, the Echo's presence and its Delay (350 ms where
  // the document leaves it implicit) in a saved state.
  struct Sound {
    // Empty when the saved module stores no Fine value, which is kept apart from a stored value of
    // 0.
    std::optional<double> fine;
    bool echo = false;
    double delay = 0.0;
  };
  // Reduces a saved state to the three values the steps change. A session that could not be read
  // gives the same result as one with none of them, so the polling simply goes on.
  const auto sound_of = [&](const std::optional<synth_host::State>& state) {
    Sound found;
    if (!state) return found;
    for (const auto& node : state->patch.nodes) {
      if (node.id != layout->module) continue;
      const auto value = synth::parameter_values_get(node.parameters, fine);
      if (value) found.fine = value->widened();
    }
    if (!state->output_effects) return found;
    for (const auto& node : state->output_effects->nodes) {
      // Both the id and the kind must match, so another effect with that id, or an Echo with
      // another id, is not taken for the added one.
      if (node.id != layout->echo || node.kind.id() != fx::EffectKindId::Echo) continue;
      found.echo = true;
      const auto delay = node.parameters.find(fx::EffectParameterId::DelayMs);
      found.delay = delay == node.parameters.end() ? 350.0 : delay->second;
    }
    return found;
  };

  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path folder = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(test::make_ardour_gui_session(
      *workspace, fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua", folder));
  const fs::path session_file = folder / "gui-check.ardour";
  const Sound fresh = sound_of(panels_saved_state(session_file));
  // The new session must not already hold what the steps are to produce, or the first waits would
  // succeed without any edit having arrived.
  ASSERT_NE(fresh.fine, std::optional<double>(25.0));
  ASSERT_FALSE(fresh.echo);
  test::write_ardour_gui_config(*workspace);
  test::ArdourScreen screen;
  ASSERT_TRUE(screen.usable());
  const std::string log = (workspace->root() / "ardour.log").string();

  // Ctrl+S in the main window until the session file holds `wanted`.
  const auto save_until = [&](xcb_window_t main, const std::function<bool(const Sound&)>& wanted) {
    Sound last;
    const bool held = test::ardour_save_until(
        main, session_file,
        [&] {
          last = sound_of(panels_saved_state(session_file));
          return wanted(last);
        },
        60s);
    return std::pair{held, last};
  };
  const auto describe = [](const Sound& sound) {
    return fmt::format("fine {}, echo {}, delay {}",
                       sound.fine ? fmt::format("{}", *sound.fine) : std::string("implicit"),
                       sound.echo, sound.delay);
  };
  // Makes the check for a drawn editor that writes the window it finds into the caller's variable.
  // The returned lambda refers to that variable, so it must outlive the polling.
  const auto editor_window = [&](std::optional<xcb_window_t>& child) {
    return [&] {
      const auto window = screen.top_level("Veltrane: ");
      if (!window || !screen.viewable(*window)) return false;
      const auto found = screen.foreign_descendant(*window, *window);
      if (!found || !screen.viewable(*found)) return false;
      const auto size = screen.size(*found);
      if (!size || size->first != kPanelsWidth || size->second != kPanelsHeight) return false;
      const std::vector<std::uint32_t> pixels = screen.pixels(*found, kPanelsWidth, kPanelsHeight);
      if (std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() <= 16) return false;
      child = *found;
      return true;
    };
  };

  {
    // Lives only to the end of this block, so this instance is gone before the loop below starts
    // another on the same session file.
    test::ArdourGui ardour(*workspace, session_file);
    ASSERT_TRUE(ardour.started());
    test::wait_for_ardour_session_window(screen, *workspace, "gui-check");
    if (IsSkipped() || HasFatalFailure()) return;
    const xcb_window_t main = *screen.top_level("gui-check");
    std::optional<xcb_window_t> child;
    test::open_editor_from_mixer(screen, main, editor_window(child));
    ASSERT_TRUE(child.has_value())
        << "no plug-in window with our editor; ardour running " << ardour.running();
    const auto now = [&] { return screen.pixels(*child, kPanelsWidth, kPanelsHeight); };
    const auto click = [&](const NamedRect& rect) {
      const auto origin = screen.origin(*child);
      ASSERT_TRUE(origin.has_value());
      const int x = origin->first + static_cast<int>((rect.left + rect.right) / 2);
      const int y = origin->second + static_cast<int>((rect.top + rect.bottom) / 2);
      ASSERT_NO_FATAL_FAILURE(test::ardour_click_at(x, y));
    };
    // Waits for the widget's place to change from what it showed before and
    // settle there.
    const auto changes = [&](const NamedRect& rect, const std::vector<std::uint32_t>& before) {
      return test::ardour_wait_for_settled_change([&] { return panels_inside(now(), rect); },
                                                  before, 60s);
    };
    // A click on the field takes the keyboard, which the field shows; the
    // text replaces its value, and Return once the field shows the text.
    const auto type = [&](const NamedRect& rect, const std::string& text) {
      const std::vector<std::uint32_t> idle = panels_inside(now(), rect);
      ASSERT_NO_FATAL_FAILURE(click(rect));
      ASSERT_TRUE(changes(rect, idle)) << "the field did not take the keyboard";
      // A second capture, taken once the focused look has settled. Compared with the idle picture,
      // the change caused by the focus alone would already pass for the typed text.
      const std::vector<std::uint32_t> focused = panels_inside(now(), rect);
      // Selects the old text so that the typed text replaces it; without this, 25 would be added
      // to the digits already in the field.
      ASSERT_EQ(test::run_tool({"xdotool", "key", "ctrl+a"}).status, 0);
      ASSERT_EQ(test::run_tool({"xdotool", "type", "--delay", "60", text}).status, 0);
      ASSERT_TRUE(changes(rect, focused)) << "the field does not show " << text;
      ASSERT_EQ(test::run_tool({"xdotool", "key", "Return"}).status, 0);
    };

    // With nothing selected the Parameters tab already shows the patch's
    // first module, so the click may leave the field's pixels as they were;
    // the typed value saved for this module below is what shows the field
    // was its own.
    std::vector<std::uint32_t> before = panels_inside(now(), layout->node);
    ASSERT_NO_FATAL_FAILURE(click(layout->node));
    EXPECT_TRUE(changes(layout->node, before)) << "the module did not show as selected";
    ASSERT_NO_FATAL_FAILURE(type(layout->fine, "25"));
    // An empty Fine value compares unequal to 25, so a session that still leaves it implicit keeps
    // the wait going.
    auto [typed, after_fine] = save_until(main, [](const Sound& s) { return s.fine == 25.0; });
    EXPECT_TRUE(typed) << "the saved session has " << describe(after_fine) << "; see " << log;

    // The menu is drawn over this place, so a change here shows that it opened. The picture is
    // taken before the click on Add effect, while the menu is still closed.
    before = panels_inside(now(), layout->echo_entry);
    ASSERT_NO_FATAL_FAILURE(click(layout->add));
    EXPECT_TRUE(changes(layout->echo_entry, before)) << "Add effect opened no menu";
    ASSERT_NO_FATAL_FAILURE(click(layout->echo_entry));
    auto [added, after_add] = save_until(main, [](const Sound& s) { return s.echo; });
    EXPECT_TRUE(added) << "the saved session has " << describe(after_add) << "; see " << log;
    EXPECT_EQ(after_add.fine, std::optional<double>(25.0)) << "adding the Echo undid Fine tune";

    ASSERT_NO_FATAL_FAILURE(type(layout->delay, "500"));
    auto [paged, after_page] =
        save_until(main, [](const Sound& s) { return s.echo && s.delay == 500.0; });
    EXPECT_TRUE(paged) << "the page's Delay never arrived: " << describe(after_page) << "; see "
                       << log;
    EXPECT_EQ(after_page.fine, std::optional<double>(25.0));

    // One Undo has to take back the whole Delay edit and nothing more: 500 returns to the implicit
    // 350, while the Echo and the Fine value of 25 stay.
    ASSERT_NO_FATAL_FAILURE(click(layout->undo));
    auto [undone, after_undo] =
        save_until(main, [](const Sound& s) { return s.echo && s.delay == 350.0; });
    EXPECT_TRUE(undone) << "Undo did not take the Delay back: " << describe(after_undo);
    EXPECT_EQ(after_undo.fine, std::optional<double>(25.0));
    // Follows directly on the Undo with no edit between them, so the undone Delay is still there
    // to be given again.
    ASSERT_NO_FATAL_FAILURE(click(layout->redo));
    auto [redone, after_redo] =
        save_until(main, [](const Sound& s) { return s.echo && s.delay == 500.0; });
    EXPECT_TRUE(redone) << "Redo did not give the Delay again: " << describe(after_redo);
    EXPECT_TRUE(ardour.running()) << "Ardour kept running";
  }

  // Ardour ended and the session opened again.
  for (const bool editor_open : {false, true}) {
    SCOPED_TRACE(editor_open ? "the editor open at load" : "the editor closed");
    test::ArdourGui ardour(*workspace, session_file);
    ASSERT_TRUE(ardour.started());
    test::wait_for_ardour_session_window(screen, *workspace, "gui-check");
    if (IsSkipped() || HasFatalFailure()) return;
    const xcb_window_t main = *screen.top_level("gui-check");
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(screen.top_level("*gui-check").has_value())
        << "loading the session marked it modified";
    if (editor_open) {
      std::optional<xcb_window_t> child;
      test::open_editor_from_mixer(screen, main, editor_window(child));
      ASSERT_TRUE(child.has_value()) << "no plug-in window; ardour running " << ardour.running();
      std::this_thread::sleep_for(3s);
      // Ardour marks a modified session with a star before its name.
      EXPECT_FALSE(screen.top_level("*gui-check").has_value())
          << "opening the editor marked the session modified";
    }
    // The file already holds the wanted sound, so waiting for values would succeed on the old
    // save. Any new write time ends the wait instead, and the values are checked afterwards on
    // what that save wrote.
    const auto written = fs::last_write_time(session_file);
    auto [kept, reopened] = save_until(
        main, [&](const Sound&) { return fs::last_write_time(session_file) != written; });
    EXPECT_TRUE(kept) << "Ctrl+S wrote no session";
    EXPECT_EQ(reopened.fine, std::optional<double>(25.0)) << describe(reopened) << "; see " << log;
    EXPECT_TRUE(reopened.echo) << describe(reopened);
    EXPECT_EQ(reopened.delay, 500.0) << describe(reopened);
    EXPECT_TRUE(ardour.running()) << "Ardour kept running";
  }
}

}  // namespace
}  // namespace veltrane::plugin::view
