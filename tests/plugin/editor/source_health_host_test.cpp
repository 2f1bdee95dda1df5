// The source health body over the editor's own render diagnostics poll,
// against a real controller and processor paired through the test host's
// proxies, without a window: the processor's answers are rewritten on their
// way to the controller into a stopped render, a recovery and payloads that
// do not read, and the body drawn from what the coordinator kept says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/bridge/codec/envelope.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/history.hpp"
#include "app/plugin/view/hosted_frame.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/plugin/bridge/render_diagnostic_example.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"

namespace veltrane::plugin::editor_test {
namespace {

using namespace std::chrono_literals;

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: an empty one matches at each position and the
// loop would not end. A pattern that is not found leaves the text unchanged.
std::string health_replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The example for the sound `sound`: every revision of it, status and
// event, names that sound.
std::string health_example_for(synth_host::SessionRevision sound) {
  // The pattern is matched as plain text, so key order and spacing must agree with the example.
  // For a sound with owner 7 and number 1, each "owner":2,"number":4 becomes "owner":7,"number":1.
  return health_replace_all(
      std::string(test::kRenderDiagnosticExampleAnswer), R"("owner":2,"number":4)",
      R"("owner":)" + std::to_string(sound.owner) + R"(,"number":)" + std::to_string(sound.number));
}

// What the processor's render diagnostics answers become on their way.
enum class HealthAnswer {
  kTheProcessors,
  kStoppedHere,       // the example, for the current sound
  kStoppedElsewhere,  // the example as written, another sound's
  kRecovered,         // the example's event kept, rendering again
  kTooManyRetained,   // reads, but breaks the snapshot's rules
  kUnreadable,        // no diagnostics answer at all
};

// Each test sets answer_ to choose what the diagnostics answers turn into, moves time with
// pump_until until the coordinator has taken one in, and reads the result through drawn_texts. The
// rewriting happens in the proxy, so the controller side runs its own decoding and checks on the
// altered bytes.
class SourceHealthHostTest : public EditorHostFixture {
 protected:
  void SetUp() override {
    EditorHostFixture::SetUp();
    ASSERT_EQ(controller_->setComponentHandler(frame_.get()), vst3::kResultOk);
    // The host reads its time from the run loop of the handler, and now_ starts from that same
    // reading. From then on pump_until hands its own advancing time to the pump.
    host().set_clock([this] { return frame_->run_loop().now(); });
    now_ = host().now();
    // A created view is a pane the editor polls the diagnostics for.
    view_ = controller_->createView("editor");
    ASSERT_NE(view_, nullptr);
    // The hook sees all the bytes bound for the controller, so rewritten must hand back whatever
    // is not a diagnostics answer as it came.
    to_controller().set_rewrite([this](const std::string& bytes) { return rewritten(bytes); });
    headless_ = ui::acceptance_headless_context_new([this](ui::Context& c) { frame(c); });
  }
  void TearDown() override {
    // The view is still null when an assertion ends SetUp early, since googletest runs TearDown
    // even then.
    if (view_ != nullptr) view_->release();
    EditorHostFixture::TearDown();
  }
  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  // Bytes that are no envelope, envelopes that are no response and responses without a diagnostics
  // payload pass through untouched. Only a real answer to a poll is replaced, so a rewritten
  // answer follows a request the controller did send.
  std::string rewritten(const std::string& bytes) {
    auto frame = bridge::bridge_envelope_decode(bytes);
    if (!frame) return bytes;
    const auto* response = std::get_if<bridge::Response>(&*frame);
    if (response == nullptr || !bridge::render_diagnostic_payload_decode(response->payload)) {
      return bytes;
    }
    std::string payload;
    switch (answer_) {
      case HealthAnswer::kTheProcessors:
        // This return skips the counter below, so rewrites_ counts replaced answers only.
        return bytes;
      case HealthAnswer::kStoppedHere:
        payload = health_example_for(sound_);
        break;
      case HealthAnswer::kStoppedElsewhere:
        payload = std::string(test::kRenderDiagnosticExampleAnswer);
        break;
      case HealthAnswer::kRecovered:
        // Only the active flag changes; the event stays in the payload, which is why the recovered
        // body still lists one render event.
        payload =
            health_replace_all(health_example_for(sound_), R"("active":true)", R"("active":false)");
        break;
      case HealthAnswer::kTooManyRetained:
        payload =
            health_replace_all(health_example_for(sound_), R"("retained":1)", R"("retained":9)");
        break;
      case HealthAnswer::kUnreadable:
        payload = R"({"version":5,"render_diagnostics":null})";
        break;
    }
    ++rewrites_;
    // The pair and number of the original response are kept, so that the controller can match the
    // new payload to the request it has open.
    return bridge::bridge_envelope_encode(
               bridge::Response{response->pair, response->number, std::move(payload)})
        .value();
  }

  // The condition is tested before each pass, so one that already holds costs no time, and once
  // more after the last pass. Each pass adds 1 ms, so the default of 6000 passes covers six
  // simulated seconds. A pump error fails the test and ends the wait at once.
  bool pump_until(const std::function<bool()>& done, int passes = 6000) {
    for (int i = 0; i < passes; ++i) {
      if (done()) return true;
      // now_ is a member and carries over between calls, so the time given to the pump never steps
      // back within a test.
      now_ += 1ms;
      auto busy = history_pump_at(host(), host(), now_);
      // googletest evaluates the streamed message only on failure, so error() is not read from a
      // successful result.
      EXPECT_TRUE(busy) << session_text(busy.error());
      if (!busy) return false;
    }
    return done();
  }

  // The body as the hosted frame draws it, from what the coordinator keeps.
  void frame(ui::Context& c) {
    // This stays empty until there is a coherent observation. Afterwards it lets the body tell a
    // stop of the current sound from one of another sound.
    std::optional<workbench::SoundIdentity> current;
    if (coordinator().coherent_observation) {
      current = coordinator().coherent_observation->document.session;
    }
    const bridge::RenderDiagnosticSnapshot* kept =
        coordinator().render_diagnostics ? &*coordinator().render_diagnostics : nullptr;
    // The kept snapshot and the unavailable flag are passed separately, so a failed poll can be
    // reported above the last snapshot that did read.
    const view::HostedDiagnostics diagnostics =
        view::hosted_diagnostics(kept, coordinator().render_diagnostics_unavailable, current);
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{0.0f, 0.0f};
    options.fixed_size = headless_.screen;
    ui::area(c, "source-health-host", options, [&](ui::Ui& ui) {
      workbench::source_health_body_show(ui, diagnostics.unavailable, diagnostics.state,
                                         diagnostics.current);
    });
  }
  std::vector<std::string> drawn_texts() {
    // Frames are run until the layout settles before the texts are read, so the list reflects the
    // coordinator's present state and not an earlier drawing.
    ui::acceptance_settle_frames(headless_);
    std::vector<std::string> texts;
    for (const ui::PaintedText& painted : ui::acceptance_painted_texts(headless_)) {
      texts.push_back(painted.text);
    }
    return texts;
  }

  test::vst3_host::Ref<test::vst3_host::ComponentHandler> frame_ =
      test::vst3_host::make_ref<test::vst3_host::ComponentHandler>();
  vst3::IPlugView* view_ = nullptr;
  Instant now_;
  ui::HeadlessUi headless_;
  HealthAnswer answer_ = HealthAnswer::kTheProcessors;
  // The test fills this in once the first observation has arrived. kStoppedHere, kRecovered and
  // kTooManyRetained build their payloads from it, so it must be set before any of them is chosen.
  synth_host::SessionRevision sound_;
  int rewrites_ = 0;
};

TEST_F(SourceHealthHostTest, TheBodySaysWhatTheLastPollsOfTheProcessorReported) {
  // answer_ is still kTheProcessors here, so the first snapshot kept is the processor's own.
  ASSERT_TRUE(pump_until([&] {
    return coordinator().session && coordinator().coherent_observation &&
           coordinator().render_diagnostics;
  })) << coordinator().status_text;
  sound_ = coordinator().coherent_observation->document.session;
  {
    const std::vector<std::string> quiet = drawn_texts();
    EXPECT_NE(std::find(quiet.begin(), quiet.end(), "Render events (0)"), quiet.end());
    EXPECT_EQ(quiet.size(), 1u) << "a processor rendering without faults: only the menu";
  }

  const std::string stopped =
      "Rendering stopped: Node 12 · 96/256 frames · numerical source failure";
  // The example as written names a different sound from the current one, so the same stop is
  // worded as the previous sound's.
  const std::string elsewhere =
      "Previous sound stopped: Node 12 · 96/256 frames · numerical source failure";
  const std::string recovered(workbench::kSourceRecoveredText);
  const std::string unavailable(workbench::kSourceHealthUnavailableText);
  struct Step {
    const char* what;
    HealthAnswer answer;
    bool unavailable;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  // The order matters, as the coordinator's state carries over from step to step. The second step
  // shows the stop kept from the first, and the fourth shows the recovery kept from the third.
  const Step steps[] = {
      {"a stopped render of the current sound",
       HealthAnswer::kStoppedHere,
       false,
       {stopped, "Render events (1)"},
       {recovered, unavailable}},
      {"a payload breaking the snapshot's rules, over the kept stop",
       HealthAnswer::kTooManyRetained,
       true,
       {unavailable, stopped, "Render events (1)"},
       {recovered}},
      {"a clean answer",
       HealthAnswer::kRecovered,
       false,
       {recovered, "Render events (1)"},
       {stopped, unavailable}},
      {"an unreadable answer, over the kept recovery",
       HealthAnswer::kUnreadable,
       true,
       {unavailable, recovered},
       {stopped}},
      {"another sound's stopped render",
       HealthAnswer::kStoppedElsewhere,
       false,
       {elsewhere},
       {stopped, recovered, unavailable}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    answer_ = step.answer;
    const int before = rewrites_;
    // A higher rewrites_ only says that altered bytes were on their way. The wait therefore also
    // needs the diagnostics request to be closed and the unavailable flag to have the step's value
    // before the body is drawn.
    ASSERT_TRUE(pump_until([&] {
      const PendingRequest& slot = coordinator().pending_request;
      const bool waiting = slot.sent_at && slot.kind == RequestKind::kRenderDiagnostics;
      return rewrites_ > before && !waiting &&
             coordinator().render_diagnostics_unavailable == step.unavailable;
    })) << "rewritten answers "
        << rewrites_ - before << "; " << coordinator().status_text;
    const std::vector<std::string> texts = drawn_texts();
    for (const std::string& line : step.shown) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    }
    for (const std::string& line : step.not_shown) {
      EXPECT_EQ(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    }
  }
  // The answers that did not read held no request open: the processor's
  // own answer comes through again.
  answer_ = HealthAnswer::kTheProcessors;
  // The snapshot is dereferenced without a check because one has been kept since the first wait.
  EXPECT_TRUE(pump_until([&] {
    return !coordinator().render_diagnostics_unavailable &&
           coordinator().render_diagnostics->health.ordinal == 0;
  })) << coordinator().status_text;
  EXPECT_EQ(coordinator().status_text.find("outstanding"), std::string::npos)
      << coordinator().status_text;
}

}  // namespace
}  // namespace veltrane::plugin::editor_test
