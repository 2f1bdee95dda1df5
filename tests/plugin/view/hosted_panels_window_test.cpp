// The plug-in editor's own panels in the test host's window, attached to
// its processor, in the dark and in the light theme, with real X input
// where the user would click or drag: the Host automation tab withdraws a
// control from the processor, the import dialog's factory sound replaces
// the one the processor plays, a stopped render shows its light red line,
// and the divider above the output effects strip resizes it. Every step
// keeps its screenshot in the test's output folder, and each widget the step
// names is drawn there in more than one colour.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/bridge/codec/envelope.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/import.hpp"
#include "app/plugin/processor/state_stream.hpp"
#include "app/plugin/view/editor_view.hpp"
#include "app/plugin/view/view_object.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/target_debug.hpp"
#include "platform/vst3/x11/native_child.hpp"
#include "tests/plugin/bridge/render_diagnostic_example.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"
#include "tests/plugin/view/hosted_window_fixture.hpp"
#include "tests/support/vst3_host/host_objects.hpp"
#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::plugin::view {
namespace {

namespace fs = std::filesystem;
namespace host = test::vst3_host;
using namespace std::chrono_literals;

constexpr std::size_t kPanelsWidth = 1024;
constexpr std::size_t kPanelsHeight = 720;
// The stopped line's colour as the window holds it (0x00RRGGBB).
constexpr std::uint32_t kPanelsStoppedPixel = 0xFF8080;

// The example with every revision naming `sound`.
std::string panels_example_for(synth_host::SessionRevision sound) {
  std::string text(test::kRenderDiagnosticExampleAnswer);
  const std::string from = R"("owner":2,"number":4)";
  const std::string to = fmt::format(R"("owner":{},"number":{})", sound.owner, sound.number);
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// --- playing a processor ---------------------------------------------------------

void panels_start(AudioProcessor& processor) {
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 256, 48000.0};
  ASSERT_EQ(processor.setupProcessing(&setup), vst3::kResultOk);
  ASSERT_EQ(processor.setActive(1), vst3::kResultOk);
  ASSERT_EQ(processor.setProcessing(1), vst3::kResultOk);
}

void panels_stop(AudioProcessor& processor) {
  processor.setProcessing(0);
  processor.setActive(0);
}

// The digest of `blocks` blocks of a held middle C from a fresh note on,
// and whether anything sounded.
struct PanelsPlayed {
  std::uint64_t digest = 14695981039346656037ull;
  bool sounding = false;
};
PanelsPlayed panels_play(AudioProcessor& processor, int blocks) {
  host::ProcessCall call{256, 48000.0};
  vst3::Event on{};
  on.type = vst3::Event::kNoteOnEvent;
  on.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
  call.input_events().addEvent(&on);
  PanelsPlayed played;
  for (int b = 0; b < blocks; ++b) {
    EXPECT_EQ(processor.process(&call.data(256)), vst3::kResultOk);
    call.input_events().clear();
    for (int channel = 0; channel < 2; ++channel) {
      for (const float sample : call.channel(channel)) {
        played.sounding = played.sounding || sample != 0.0f;
        played.digest = (played.digest ^ std::bit_cast<std::uint32_t>(sample)) * 1099511628211ull;
      }
    }
  }
  return played;
}

// A processor of its own loaded with the state `stream_bytes` (the
// processor's stream), playing the same note.
PanelsPlayed panels_play_state(host::HostApplication& context,
                               const std::vector<std::uint8_t>& stream_bytes) {
  AudioProcessor* reference = new_audio_processor();
  EXPECT_NE(reference, nullptr);
  if (reference == nullptr) return {};
  EXPECT_EQ(reference->initialize(&context), vst3::kResultOk);
  host::Ref<host::MemoryStream> stream(new host::MemoryStream(stream_bytes));
  EXPECT_EQ(reference->setState(stream.get()), vst3::kResultOk);
  panels_start(*reference);
  const PanelsPlayed played = panels_play(*reference, 40);
  panels_stop(*reference);
  reference->terminate();
  reference->release();
  return played;
}

// --- the editor in the host's window -----------------------------------------------

class PanelsWindowTest : public HostedWindowFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
    if (std::system("command -v xdotool > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    }
    HostedWindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    view().set_dark_for_tests(dark());
    frames(3);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = fmt::format("{}.{}", info->test_suite_name(), info->name());
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ = fs::path(VT_PANELS_WINDOW_OUTPUT) / name;
    std::error_code error;
    fs::remove_all(folder_, error);
    fs::create_directories(folder_, error);
  }
  bool dark() const { return GetParam(); }

  bool shows(const std::string& name, int frames = 40) {
    return frames_until([&] { return view().named_widget(name).has_value(); }, frames);
  }
  void run(std::vector<std::string> args) {
    ASSERT_EQ(test::run_tool(args).status, 0) << args.front() << " " << args[1];
  }
  // XTest: the pointer to the middle of the widget, and a click.
  void click(const std::string& name) {
    const std::optional<NamedRect> rect = settled(name);
    ASSERT_TRUE(rect.has_value()) << name;
    const int x = static_cast<int>((rect->left + rect->right) / 2);
    const int y = static_cast<int>((rect->top + rect->bottom) / 2);
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    frames(3);
    run({"xdotool", "click", "1"});
    frames(3);
  }
  std::vector<std::uint32_t> shown() {
    x11::NativeChild* child = view().child_for_tests();
    child->wait_for_server();
    return window_->pixels(child->window(), kPanelsWidth, kPanelsHeight);
  }
  // The pixels of a named widget of the last frame.
  std::vector<std::uint32_t> inside(const std::vector<std::uint32_t>& pixels,
                                    const NamedRect& rect) {
    std::vector<std::uint32_t> found;
    const auto x0 = static_cast<std::size_t>(std::max(0.0f, rect.left));
    const auto y0 = static_cast<std::size_t>(std::max(0.0f, rect.top));
    const auto x1 = std::min(kPanelsWidth, static_cast<std::size_t>(std::max(0.0f, rect.right)));
    const auto y1 = std::min(kPanelsHeight, static_cast<std::size_t>(std::max(0.0f, rect.bottom)));
    for (std::size_t y = y0; y < y1; ++y) {
      for (std::size_t x = x0; x < x1; ++x)
        found.push_back(pixels[y * kPanelsWidth + x] & 0xffffff);
    }
    return found;
  }
  // The window now, kept as "<step>.ppm" in the test's folder; each named
  // widget is drawn in it in more than one colour.
  std::vector<std::uint32_t> keep(const std::string& step, const std::vector<std::string>& names) {
    frames(2);
    const std::vector<std::uint32_t> pixels = shown();
    if (FILE* out = std::fopen((folder_ / (step + ".ppm")).c_str(), "wb")) {
      std::fprintf(out, "P6\n%zu %zu\n255\n", kPanelsWidth, kPanelsHeight);
      for (const std::uint32_t pixel : pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                      static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, out);
      }
      std::fclose(out);
    }
    for (const std::string& name : names) {
      const std::optional<NamedRect> rect = view().named_widget(name);
      if (!rect) {
        ADD_FAILURE() << step << ": " << name << " is not drawn";
        continue;
      }
      const std::vector<std::uint32_t> drawn = inside(pixels, *rect);
      const std::set<std::uint32_t> colours(drawn.begin(), drawn.end());
      EXPECT_GT(colours.size(), 1u) << step << ": " << name << " is one colour";
    }
    return pixels;
  }
  bool bound(const synth_host::Target& target) {
    auto lock = core().model_lock.lock();
    for (const auto& slot : core().model.bindings.slots) {
      if (slot && slot->target == target) return true;
    }
    return false;
  }

  fs::path folder_;
};

TEST_P(PanelsWindowTest, TheHostAutomationTabAppliesAnExposureChange) {
  const std::string tab = "workbench-inspector-tab:host-automation";
  keep("parameters", {tab, "workbench-inspector-tab:parameters", "workbench-inspector"});
  click(tab);
  ASSERT_TRUE(shows("host-automation-panel"));
  // Every scope chip lies inside the inspector column at its default width.
  const std::optional<NamedRect> column = settled("workbench-inspector");
  ASSERT_TRUE(column.has_value());
  std::vector<std::string> chips;
  for (const std::string_view slug : {"all", "module", "global", "effects", "macros"}) {
    chips.push_back(fmt::format("host-automation-filter:{}", slug));
    const std::optional<NamedRect> chip = view().named_widget(chips.back());
    ASSERT_TRUE(chip.has_value()) << chips.back();
    EXPECT_TRUE(chip->left >= column->left - 0.5f && chip->right <= column->right + 0.5f &&
                chip->top >= column->top - 0.5f && chip->bottom <= column->bottom + 0.5f)
        << chips.back() << " reaches past the inspector column (" << column->left << " to "
        << column->right << "): " << chip->left << " to " << chip->right;
  }
  keep("scope-chips", chips);
  const std::optional<workbench::HostAutomationView> automation =
      host_automation_view(coordinator());
  ASSERT_TRUE(automation.has_value());
  std::optional<synth_host::Target> target;
  for (const workbench::ExposureRow& row : automation->rows) {
    if (row.exposed_slot) {
      target = row.target;
      break;
    }
  }
  if (!target) GTEST_SKIP() << "the initial sound exposes no control";
  ASSERT_TRUE(bound(*target));
  const std::string row = "host-automation-target:" + synth_host::target_debug_text(*target);
  ASSERT_TRUE(shows(row));
  keep("host-automation",
       {tab, row, "host-automation-panel", "host-automation-search", "host-automation-list"});
  click(row);
  keep("row-unticked", {row, "host-automation-apply", "host-automation-cancel"});
  click("host-automation-apply");
  EXPECT_TRUE(frames_until([&] { return !bound(*target); }, 3000))
      << "the processor still gives the host " << synth_host::target_debug_text(*target) << "; "
      << coordinator().status_text;
  // The next view has the new identity: the draft is the host's again.
  EXPECT_TRUE(frames_until(
      [&] {
        const auto now = host_automation_view(coordinator());
        return now && now->can_undo && now->identity != automation->identity;
      },
      400));
  keep("applied", {row, "host-automation-undo"});
}

TEST_P(PanelsWindowTest, AFactorySoundImportedThroughTheDialogIsWhatTheProcessorPlays) {
  // What the processor played before: its saved state in a processor of
  // its own.
  host::Ref<host::MemoryStream> saved(new host::MemoryStream());
  ASSERT_EQ(processor_->getState(saved.get()), vst3::kResultOk);
  const PanelsPlayed before = panels_play_state(*context_, saved->bytes());

  click("workbench-import-sound");
  ASSERT_TRUE(shows("host-factory:fm-bell")) << "the dialog lists the factory sounds";
  keep("import-dialog", {"host-factory:fm-bell", "host-factory-search", "host-import-file-path",
                         "host-import-cancel"});
  click("host-factory:fm-bell");
  // The worker prepares the sound while the current one plays on.
  ASSERT_TRUE(frames_within([&] {
    return view().named_widget("host-import-apply").has_value() &&
           view().named_widget("host-import-preview-body").has_value() &&
           !import_preview_pending(coordinator().import_preview) &&
           import_preview_view(coordinator()).candidate;
  })) << coordinator().import_preview.notice;
  (void)settled("host-import-preview-body");
  keep("import-candidate", {"host-import-preview-body", "host-import-preview-toggle",
                            "host-import-automation-toggle", "host-import-apply"});
  click("host-import-apply");
  const std::string bell = sound::build_factory_patch(1).name;
  ASSERT_TRUE(frames_within([&] {
    auto lock = core().model_lock.lock();
    return core().model.state.patch.name == bell;
  })) << coordinator().status_text
      << "; " << coordinator().import_preview.notice;
  EXPECT_TRUE(frames_until([&] { return !view().named_widget("host-sound-import"); }, 100));
  keep("imported", {"graph-canvas", "workbench-sound-name"});

  // The host's render: the FM bell, as a processor loaded with it plays it.
  const synth::Patch factory = sound::build_factory_sound_document(1, std::nullopt);
  auto reference_state = synth_host::initial_host_state_automatic(factory);
  ASSERT_TRUE(reference_state);
  auto text = synth_host::host_state_encode_json(reference_state->state);
  ASSERT_TRUE(text);
  host::Ref<host::MemoryStream> written(new host::MemoryStream());
  ASSERT_EQ(state_stream_write(
                written.get(),
                std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size())),
            vst3::kResultOk);
  const PanelsPlayed reference = panels_play_state(*context_, written->bytes());
  panels_start(*processor_);
  const PanelsPlayed now = panels_play(*processor_, 40);
  panels_stop(*processor_);
  EXPECT_TRUE(before.sounding && reference.sounding && now.sounding);
  EXPECT_EQ(now.digest, reference.digest) << "the processor plays the FM bell";
  EXPECT_NE(now.digest, before.digest) << "not the sound it played before";
}

TEST_P(PanelsWindowTest, AStoppedRenderShowsItsLineInLightRed) {
  // Answers of the processor's render diagnostics become the example, for
  // the sound the editor shows.
  ASSERT_TRUE(frames_until([&] { return coordinator().coherent_observation.has_value(); }));
  const synth_host::SessionRevision sound = coordinator().coherent_observation->document.session;
  const std::string example = panels_example_for(sound);
  to_controller().set_rewrite([example](const std::string& bytes) {
    auto frame = bridge::bridge_envelope_decode(bytes);
    if (!frame) return bytes;
    const auto* response = std::get_if<bridge::Response>(&*frame);
    if (response == nullptr || !bridge::render_diagnostic_payload_decode(response->payload)) {
      return bytes;
    }
    return bridge::bridge_envelope_encode(
               bridge::Response{response->pair, response->number, example})
        .value();
  });
  const std::string section(kRenderDiagnosticsSectionId);
  ASSERT_TRUE(frames_until(
      [&] {
        return coordinator().render_diagnostics &&
               coordinator().render_diagnostics->health.active &&
               view().named_widget(section).has_value();
      },
      400))
      << coordinator().status_text;
  (void)settled(section);
  const std::vector<std::uint32_t> pixels = keep("stopped", {section, "host-editor-status"});
  const NamedRect area = *view().named_widget(section);
  // The light red pixels: one line's band inside the section.
  float top = 1e9f;
  float bottom = -1.0f;
  std::size_t red = 0;
  for (std::size_t y = 0; y < kPanelsHeight; ++y) {
    for (std::size_t x = 0; x < kPanelsWidth; ++x) {
      if ((pixels[y * kPanelsWidth + x] & 0xffffff) != kPanelsStoppedPixel) continue;
      ++red;
      const auto fy = static_cast<float>(y);
      EXPECT_TRUE(fy >= area.top - 0.5f && fy <= area.bottom + 0.5f &&
                  static_cast<float>(x) >= area.left - 0.5f &&
                  static_cast<float>(x) <= area.right + 0.5f)
          << "a light red pixel outside the section at " << x << ", " << y;
      top = std::min(top, fy);
      bottom = std::max(bottom, fy);
    }
  }
  EXPECT_GT(red, 40u) << "the stopped line is drawn in (255, 128, 128)";
  EXPECT_LT(bottom - top, 24.0f) << "on one line";
  // Its lines and the events' menu button fit: nothing spills into the
  // margin under the section's content.
  const NamedRect margin{area.left, area.bottom, area.right, area.bottom + 6.0f};
  const std::vector<std::uint32_t> below = inside(pixels, margin);
  EXPECT_EQ(std::set<std::uint32_t>(below.begin(), below.end()).size(), 1u)
      << "drawn over the margin under the section's content, at " << area.bottom;
  to_controller().set_delivery(host::ConnectionProxy::Delivery::kForward);
}

TEST_P(PanelsWindowTest, DraggingTheDividerResizesTheOutputEffectsStrip) {
  const std::string handle_name = "workbench-output-effects-resize";
  const std::optional<NamedRect> split = settled("workbench-circuit-split");
  const std::optional<NamedRect> handle = view().named_widget(handle_name);
  ASSERT_TRUE(split && handle);
  const float strip = split->bottom - handle->bottom;
  EXPECT_NEAR(strip, workbench::kEffectsStripDefault, 1.0f);
  keep("strip-default", {"workbench-circuit-split", handle_name});
  const int x = static_cast<int>((handle->left + handle->right) / 2);
  const int y = static_cast<int>((handle->top + handle->bottom) / 2);
  run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
  frames(3);
  run({"xdotool", "mousedown", "1"});
  frames(2);
  for (int step = 1; step <= 6; ++step) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y - 10 * step)});
    frames(2);
  }
  run({"xdotool", "mouseup", "1"});
  frames(4);
  const std::optional<NamedRect> moved = settled(handle_name);
  const std::optional<NamedRect> after = view().named_widget("workbench-circuit-split");
  ASSERT_TRUE(moved && after);
  const float resized = after->bottom - moved->bottom;
  EXPECT_NEAR(resized, strip + 60.0f, 4.0f) << "the strip follows the pointer";
  keep("strip-dragged", {"workbench-circuit-split", handle_name, "graph-canvas"});
  // The size stays for the next frames.
  frames(10);
  const std::optional<NamedRect> later = view().named_widget(handle_name);
  ASSERT_TRUE(later);
  EXPECT_NEAR(later->bottom, moved->bottom, 0.5f);
}

// At the default size every control of the column beside the circuit lies
// inside it: the Parameters tab's rows before any module is selected, the
// Host automation list with several rows in view, and an Echo's page with
// its fields and Reset buttons.
TEST_P(PanelsWindowTest, TheInspectorColumnHoldsItsControlsAtTheDefaultSize) {
  const std::optional<NamedRect> column = settled("workbench-inspector");
  ASSERT_TRUE(column.has_value());
  const auto inside_column = [&](const std::string& step, std::string_view prefix) {
    const auto found = view().named_widgets(prefix);
    for (const auto& [name, rect] : found) {
      EXPECT_TRUE(rect.left >= column->left - 0.5f && rect.right <= column->right + 0.5f &&
                  rect.top >= column->top - 0.5f && rect.bottom <= column->bottom + 0.5f)
          << step << ": " << name << " (" << rect.left << ", " << rect.top << " to " << rect.right
          << ", " << rect.bottom << ") lies outside the column (" << column->left << ", "
          << column->top << " to " << column->right << ", " << column->bottom << ")";
    }
    return found.size();
  };
  // No module is selected: the tab shows the first module's rows.
  ASSERT_FALSE(view().named_widgets("parameter-value:").empty())
      << "the Parameters tab is blank without a selection";
  keep("parameters-unselected", {"workbench-module-numerics"});

  // The Host automation list shows at least three whole rows in the pane.
  click("workbench-inspector-tab:host-automation");
  ASSERT_TRUE(shows("host-automation-list"));
  (void)settled("host-automation-list");
  std::size_t whole = 0;
  for (const auto& [name, rect] : view().named_widgets("host-automation-target:")) {
    if (rect.top >= column->top && rect.bottom <= column->bottom) ++whole;
  }
  EXPECT_GE(whole, 3u) << "rows of the Host automation list in view";
  keep("host-automation-rows", {"host-automation-list"});
  click("workbench-inspector-tab:parameters");

  // An Echo, added from the strip and selected there.
  click("effect-add");
  ASSERT_TRUE(shows("effect-context-add:echo"));
  click("effect-context-add:echo");
  // The input node is 0; the Echo is the newest node.
  std::string slot;
  ASSERT_TRUE(frames_until(
      [&] {
        for (const auto& [name, rect] : view().named_widgets("effect-preview-node:")) {
          if (name != "effect-preview-node:0") slot = name;
        }
        return !slot.empty();
      },
      400))
      << coordinator().status_text;
  click(slot);
  ASSERT_TRUE(shows("effect-details-panel"));
  (void)settled("effect-details-panel");
  EXPECT_GT(inside_column("echo page", "effect-param:"), 0u);
  EXPECT_GT(inside_column("echo page", "effect-reset:"), 0u);
  keep("echo-page", {"effect-details-panel"});

  // The Live signals window over the workspace: its tabs are as wide as
  // their labels need.
  click("workbench-menu-design");
  ASSERT_TRUE(shows("signals-open"));
  click("signals-open");
  ASSERT_TRUE(shows("signals-panel"));
  const std::optional<NamedRect> panel = settled("signals-panel");
  ASSERT_TRUE(panel.has_value());
  EXPECT_GE(panel->right - panel->left, 400.0f) << "the Live signals window is squeezed";
  keep("live-signals", {"signals-panel", "signals-outputs", "signals-parameters"});
}

INSTANTIATE_TEST_SUITE_P(Themes, PanelsWindowTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Dark") : std::string("Light");
                         });

}  // namespace
}  // namespace veltrane::plugin::view
