// The render-diagnostic request end to end: the controller sends it through
// the host's connection proxy, the processor answers from its window, status
// and output scope, and the controller's codec decodes the answer.
#include <gtest/gtest.h>

#include <string>

#include "app/plugin/bridge/codec/client_codec.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/controller/edit_controller.hpp"
#include "app/plugin/processor/audio_processor.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

namespace host = test::vst3_host;

// Each test gets a fresh processor and controller joined by one connection. The two plugin objects
// are raw pointers that TearDown releases by hand, while the host context and the connection are
// owned by their smart pointers. The tests reach the processor both through messages and directly
// through processor_->core().
class RenderDiagnosticSessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    processor_ = new_audio_processor();
    ASSERT_NE(processor_, nullptr);
    vst3::FUnknown* made = new_edit_controller();
    ASSERT_NE(made, nullptr);
    // In VST3 both IEditController and IConnectionPoint derive from FUnknown, and EditController
    // is used as both here, so a direct downcast from FUnknown would be ambiguous. The cast
    // therefore names IEditController as the step in between.
    controller_ = static_cast<EditController*>(static_cast<vst3::IEditController*>(made));
    ASSERT_EQ(processor_->initialize(context_.get()), vst3::kResultOk);
    ASSERT_EQ(controller_->initialize(context_.get()), vst3::kResultOk);
    // The connection is made last, once both ends have been initialised.
    connection_ =
        std::make_unique<host::Connection>(static_cast<vst3::IConnectionPoint*>(processor_),
                                           static_cast<vst3::IConnectionPoint*>(controller_));
    ASSERT_TRUE(connection_->connected());
  }
  // The order mirrors SetUp backwards: the connection goes first, while both ends still exist,
  // then each object is terminated before its reference is released. GoogleTest runs TearDown even
  // when an assertion in SetUp failed, so either pointer can still be null here.
  void TearDown() override {
    connection_.reset();
    if (controller_ != nullptr) {
      controller_->terminate();
      controller_->release();
    }
    if (processor_ != nullptr) {
      processor_->terminate();
      processor_->release();
    }
  }

  // The answer bytes through the private interface.
  std::string ask_render_diagnostics() {
    const std::string request = *bridge::render_diagnostic_request_encode();
    // submitRequest fills the three ticket words, and takeResponse needs the same words to find
    // the answer to this request.
    vst3::uint64 ticket[3] = {};
    EXPECT_EQ(controller_->submitRequest(request.data(), static_cast<vst3::uint32>(request.size()),
                                         ticket),
              vst3::kResultOk);
    vst3::uint32 required = 0;
    // 1 << 17 is 131072 bytes, twice the 65536 bytes that the payload decoder accepts at most.
    std::string buffer(1 << 17, '\0');
    EXPECT_EQ(controller_->takeResponse(ticket, buffer.data(),
                                        static_cast<vst3::uint32>(buffer.size()), &required),
              vst3::kResultOk);
    // The response length comes back in required. Without this cut the zero bytes left in the
    // buffer would count as trailing text, which the decoder refuses.
    buffer.resize(required);
    return buffer;
  }

  // Setup comes before activation and activation before processing, the order VST3 asks of a host.
  // The setup allows blocks of up to 2048 frames, so frames must not exceed that.
  void render_blocks(int blocks, vst3::int32 frames) {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 2048, 48000.0};
    ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
    ASSERT_EQ(processor_->setActive(1), vst3::kResultOk);
    ASSERT_EQ(processor_->setProcessing(1), vst3::kResultOk);
    host::ProcessCall call(2048, 48000.0);
    for (int b = 0; b < blocks; ++b) {
      ASSERT_EQ(processor_->process(&call.data(frames)), vst3::kResultOk);
    }
  }

  host::Ref<host::HostApplication> context_ = host::make_ref<host::HostApplication>();
  AudioProcessor* processor_ = nullptr;
  EditController* controller_ = nullptr;
  std::unique_ptr<host::Connection> connection_;
};

TEST_F(RenderDiagnosticSessionFixture, QuietProcessorAnswersAnEmptyWindowWithItsStatus) {
  const std::string answer = ask_render_diagnostics();
  auto snapshot = bridge::render_diagnostic_payload_decode(answer);
  ASSERT_TRUE(snapshot) << answer;
  // The expected status is read from the core itself, so the test holds whatever session the
  // processor starts with.
  EXPECT_EQ(snapshot->status, processor_->core().session_status());
  EXPECT_EQ(snapshot->health, synth_host::RenderDiagnosticHealth{});
  EXPECT_EQ(snapshot->retained, 0u);
  EXPECT_TRUE(snapshot->output_scope.connected);
  EXPECT_FALSE(snapshot->output_scope.frame) << "nothing rendered yet";

  // The same bytes go through the controller's decoding path as well. The decoded value is held
  // without its type, and kind tells which type the cast may name.
  auto decoded =
      bridge::bridge_decode_render_diagnostic_response(*bridge::editor_client_codec(), answer);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->kind, bridge::ResponseKind::render_diagnostic);
  EXPECT_EQ(*static_cast<const bridge::RenderDiagnosticSnapshot*>(decoded->value.get()), *snapshot);
}

TEST_F(RenderDiagnosticSessionFixture, AnswerCarriesTheRenderedSessionAndTheNewestScopeFrame) {
  // Three blocks of 128 make 384 frames. A capture holds 256 samples per channel, so one is
  // complete and the remaining 128 frames are too few for a second: the sequence is 1 and the
  // first frame 0.
  render_blocks(3, 128);
  auto snapshot = bridge::render_diagnostic_payload_decode(ask_render_diagnostics());
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(snapshot->status.last_rendered);
  EXPECT_EQ(*snapshot->status.last_rendered, snapshot->status.installed);
  ASSERT_TRUE(snapshot->output_scope.frame) << "384 frames make one capture";
  EXPECT_EQ(snapshot->output_scope.frame->sample_rate_hz, 48000u);
  EXPECT_EQ(snapshot->output_scope.frame->sequence, 1u);
  EXPECT_EQ(snapshot->output_scope.frame->first_frame, 0u);
  EXPECT_EQ(snapshot->health.active, false);

  // The capture stays in later answers until a newer one arrives.
  auto again = bridge::render_diagnostic_payload_decode(ask_render_diagnostics());
  ASSERT_TRUE(again);
  // Nothing is rendered between the two requests, so equality shows that answering does not use up
  // the frame.
  EXPECT_EQ(again->output_scope, snapshot->output_scope);
}

TEST_F(RenderDiagnosticSessionFixture, ProcessorRoutesOnlyTheExactRequestToDiagnostics) {
  ProcessorCore& core = processor_->core();
  // The keys stand in the opposite order to the encoder's own request, which shows that the
  // routing parses the request and does not compare its bytes.
  EXPECT_TRUE(bridge::render_diagnostic_payload_decode(
      core.serve_request(R"({"request":"render_diagnostics","version":5})")));
  // Version 4 is not a render-diagnostic request, nor any editor request.
  EXPECT_EQ(core.serve_request(R"({"version":4,"request":"render_diagnostics"})"),
            R"({"version":1,"result":"invalid"})");
}

TEST(RenderDiagnosticClientCodec, RequestIsClassTwelveAndOnlyItsAnswerSuits) {
  auto codec = bridge::editor_client_codec();
  auto classified = codec->classify_request(*bridge::render_diagnostic_request_encode());
  ASSERT_TRUE(classified);
  EXPECT_EQ(classified->request_class, bridge::kRenderDiagnosticClass);
  auto status = codec->classify_request(R"({"version":1,"request":"status"})");
  ASSERT_TRUE(status);
  EXPECT_NE(status->request_class, bridge::kRenderDiagnosticClass);

  // A refusal answers it too; an editor result does not.
  auto refusal = bridge::bridge_decode_render_diagnostic_response(
      *codec, R"({"version":1,"result":"invalid"})");
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind, bridge::ResponseKind::refusal);
  const std::string revision = R"({"version":1,"kind":"session_revision","owner":1,"number":1})";
  // This is a well-formed status result built around the revision text. The codec's general
  // decoder must accept it first, so that the refusal on the last line can come only from its
  // being the wrong kind of answer.
  const std::string status_result =
      R"({"version":1,"result":{"status":{"status":{"version":1,"kind":"session_status",)"
      R"("latest_admitted":)" +
      revision + R"(,"installed":)" + revision + R"(,"last_rendered":null}}}})";
  ASSERT_TRUE(codec->decode_response(status_result));
  EXPECT_FALSE(bridge::bridge_decode_render_diagnostic_response(*codec, status_result));
}

}  // namespace
}  // namespace veltrane::plugin
