// The controller's own blob, the processor state it mirrors through
// setComponentState with the restart flags it raises, its lifecycle, the
// interface table of every face, and the answers of an unpaired bridge.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "app/plugin/com/identifiers.hpp"
#include "app/plugin/factory/plugin_factory.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "platform/cpu/float_control.hpp"
#include "platform/vst3/component.hpp"
#include "platform/vst3/iids.hpp"
#include "tests/plugin/controller/controller_fixture.hpp"

namespace veltrane::plugin {
namespace {

using controller_testing::ControllerHarness;
using controller_testing::framed_state;
namespace host = test::vst3_host;
using Kind = host::ComponentHandler::Kind;

// Four little-endian length bytes giving 5, then the five bytes they count: the four-letter tag
// and a version byte of 1.
const std::vector<std::uint8_t> kBlobStream = {5, 0, 0, 0, 'V', 'T', 'U', 'I', 1};

// Keeps the order of the calls, so a test can compare a whole sequence of restarts and also notice
// one too many.
std::vector<std::int32_t> restarts_of(const host::ComponentHandler& handler) {
  std::vector<std::int32_t> flags;
  for (const auto& call : handler.calls()) {
    if (call.kind == Kind::kRestartComponent) flags.push_back(call.flags);
  }
  return flags;
}

class ControllerState : public ::testing::Test {
 protected:
  // The made() check comes first because the harness dereferences its controller pointer, which is
  // null when creation failed. A fatal failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(harness_.made());
    harness_.start(handler_.get());
  }
  EditController& controller() { return harness_.controller(); }

  // Zero for chunk or failing_read leaves that behaviour of the stream alone. Otherwise chunk caps
  // the bytes moved per call, and failing_read picks the read call that reports kInternalError.
  vst3::tresult install(std::vector<std::uint8_t> bytes, vst3::int32 chunk = 0,
                        int failing_read = 0) {
    auto stream = host::make_ref<host::MemoryStream>(std::move(bytes));
    if (chunk > 0) stream->set_chunk_cap(chunk);
    if (failing_read > 0) {
      stream->fail_call(host::MemoryStream::Operation::kRead, failing_read, vst3::kInternalError);
    }
    return controller().setComponentState(stream.get());
  }

  ControllerHarness harness_;
  host::Ref<host::ComponentHandler> handler_ = host::make_ref<host::ComponentHandler>();
};

TEST_F(ControllerState, OwnBlobRoundTrips) {
  auto stream = host::make_ref<host::MemoryStream>();
  ASSERT_EQ(controller().getState(stream.get()), vst3::kResultOk);
  EXPECT_EQ(stream->bytes(), kBlobStream);
  // Writing left the position at the end of the blob, so the stream is rewound before the same
  // bytes are read back.
  ASSERT_EQ(stream->seek(0, vst3::kIBSeekSet, nullptr), vst3::kResultOk);
  EXPECT_EQ(controller().setState(stream.get()), vst3::kResultOk);

  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Each row breaks one thing. "one byte more" has a prefix of 6 that matches its six bytes, so
  // its framing is sound and the payload itself must be refused, while "short" promises five bytes
  // and holds three.
  const Row refused[] = {
      {"version 2", {5, 0, 0, 0, 'V', 'T', 'U', 'I', 2}},
      {"one byte more", {6, 0, 0, 0, 'V', 'T', 'U', 'I', 1, 0}},
      {"short", {5, 0, 0, 0, 'V', 'T', 'U'}},
      {"empty", {}},
      {"other tag", {5, 0, 0, 0, 'V', 'T', 'U', 'X', 1}},
  };
  for (const Row& row : refused) {
    auto bad = host::make_ref<host::MemoryStream>(row.bytes);
    EXPECT_EQ(controller().setState(bad.get()), vst3::kInvalidArgument) << row.name;
  }
  EXPECT_EQ(controller().setState(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(controller().getState(nullptr), vst3::kInvalidArgument);

  auto refusing = host::make_ref<host::MemoryStream>();
  // The second write is refused, and getState hands back the stream's own kResultFalse, unlike the
  // kInvalidArgument given for a null stream.
  refusing->fail_call(host::MemoryStream::Operation::kWrite, 2, vst3::kResultFalse);
  EXPECT_EQ(controller().getState(refusing.get()), vst3::kResultFalse);
  // Written a byte per call, the blob is the same.
  auto trickle = host::make_ref<host::MemoryStream>();
  // With one byte accepted per call, the nine bytes need at least nine writes, so getState has to
  // carry on after each short write.
  trickle->set_chunk_cap(1);
  ASSERT_EQ(controller().getState(trickle.get()), vst3::kResultOk);
  EXPECT_EQ(trickle->bytes(), kBlobStream);
}

TEST_F(ControllerState, ComponentStateReplacesTheMirror) {
  synth_host::State state = harness_.state();
  // Values are stored as the bit patterns of doubles. The ones used here, such as 0.75 and 0.4375,
  // are exact in binary, so they can be compared for equality.
  state.normalized_bits[0] = std::bit_cast<std::uint64_t>(0.75);
  state.pedals.bits[2] = std::bit_cast<std::uint64_t>(1.0);
  // A value other than the slot's own, which would be no change.
  ASSERT_NE(controller().getParamNormalized(1), 0.4375);
  ASSERT_EQ(controller().setParamNormalized(1, 0.4375), vst3::kResultOk);
  // Sets up the later check: the host's write marks slot 1, and installing a component state must
  // clear that mark along with the value.
  ASSERT_TRUE(harness_.core().model.host_written[1]);
  const std::uint64_t generation = harness_.core().generation.load();

  // One byte per read, as some hosts deliver it.
  ASSERT_EQ(install(framed_state(state), 1), vst3::kResultOk);
  EXPECT_EQ(controller().getParamNormalized(0), 0.75);
  EXPECT_EQ(controller().getParamNormalized(0x11002), 1.0);
  EXPECT_EQ(harness_.state(), state);
  EXPECT_FALSE(harness_.core().model.host_written[1]);
  // One install moves the generation by exactly one, even though the stream was delivered in many
  // small reads.
  EXPECT_EQ(harness_.core().generation.load(), generation + 1);
  EXPECT_EQ(restarts_of(*handler_), std::vector<std::int32_t>{20});
}

TEST_F(ControllerState, ComponentStateWithLatencyRaisesTwentyEight) {
  const synth_host::State initial = harness_.state();
  fx::EffectDocument effects = fx::effect_document_passthrough();
  effects.schema_version = 7;  // saturation needs a later schema
  effects.nodes.push_back(fx::effect_node_with_input(
      fx::EffectNodeSpec{3, fx::effect_kind(fx::EffectKindId::Saturation), {}, {}}, 0, 1.0));
  // Selects the node just added, which carries the number 3, as the document's output. The latency
  // checked below depends on the saturation node being part of the signal path.
  effects.output = 3;
  auto with_effects = synth_host::initial_host_state(
      initial.patch, effects, {synth_host::BindingSelection::AutomaticNewTargets{}});
  ASSERT_TRUE(with_effects) << synth_host::host_error_text(with_effects.error());
  // Pins the latency so the restarts below have a known cause.
  ASSERT_EQ(synth_host::host_state_output_latency(with_effects->state), std::uint64_t{42});

  ASSERT_EQ(install(framed_state(with_effects->state)), vst3::kResultOk);
  ASSERT_EQ(install(framed_state(with_effects->state)), vst3::kResultOk);
  ASSERT_EQ(install(framed_state(initial)), vst3::kResultOk);
  // 28 is 20 with 8 added, and the extra 8 appears when the output latency changes. Going from the
  // initial state to 42 gives 28, installing 42 again gives 20, and returning to the initial state
  // gives 28.
  EXPECT_EQ(restarts_of(*handler_), (std::vector<std::int32_t>{28, 20, 28}));
}

// As a host hands over a saved instance: the processor's stream, read back
// by the controller, under the host's flush-to-zero setting.
TEST_F(ControllerState, MirrorsTheProcessorsStateInTheDefaultFloatEnvironment) {
  vst3::IPluginFactory* factory = new_plugin_factory();
  ASSERT_NE(factory, nullptr);
  void* made = nullptr;
  ASSERT_EQ(factory->createInstance(kProcessorClassId.data(), vst3::iid::IComponent.data(), &made),
            vst3::kResultOk);
  // A void pointer may only be cast to the interface that was asked for, here IComponent, because
  // other interfaces of the same object can lie at other addresses.
  auto* component = static_cast<vst3::IComponent*>(made);
  auto stream = host::make_ref<host::MemoryStream>();
  ASSERT_EQ(component->getState(stream.get()), vst3::kResultOk);
  // The stream holds its own copy of the bytes, so the processor and the factory can go before the
  // controller reads them.
  component->release();
  factory->release();
  ASSERT_EQ(stream->seek(0, vst3::kIBSeekSet, nullptr), vst3::kResultOk);

  cpu::FloatControlState host_state;
  host_state.flush_to_zero = true;
  host_state.denormals_are_zero = true;
  // Left empty unless the handler is called, which separates "no call came" from "a call came in
  // the wrong float state".
  std::optional<cpu::FloatControlState> inside;
  // The float state is sampled from within the controller's call to the handler, the one moment at
  // which the test can see what setComponentState runs under.
  handler_->on_call = [&](const host::ComponentHandler::Call&) {
    inside = cpu::read_float_control_state();
  };
  vst3::tresult result = vst3::kResultFalse;
  cpu::FloatControlState after;
  {
    // Applies to this block only. Results are stored in locals and checked after it, so the
    // assertions run in the test's usual float state.
    const cpu::ScopedFloatControl as_host(host_state);
    result = controller().setComponentState(stream.get());
    // Must be read before the block ends. After that, the scope has put back the test's own state
    // and the reading would say nothing about the controller.
    after = cpu::read_float_control_state();
  }
  // The callback refers to locals of this test, while the handler lives on in the fixture until
  // after they are gone, so it is detached here.
  handler_->on_call = nullptr;
  EXPECT_EQ(result, vst3::kResultOk);
  EXPECT_EQ(restarts_of(*handler_), std::vector<std::int32_t>{20});
  ASSERT_TRUE(inside.has_value());
  EXPECT_TRUE(cpu::is_default_float_control(*inside)) << "our code runs in the default state";
  EXPECT_EQ(after, host_state) << "the host's state is restored";
  // The processor starts from the same initial state the controller did.
  ControllerHarness fresh;
  EXPECT_EQ(harness_.state(), fresh.state());
}

TEST_F(ControllerState, RefusedStreamsKeepTheMirror) {
  const synth_host::State before = harness_.state();
  // Differs from the mirror in slot 0, so a partly applied stream would show up in the comparison
  // at the end.
  synth_host::State changed = before;
  changed.normalized_bits[0] = std::bit_cast<std::uint64_t>(0.125);
  const std::vector<std::uint8_t> good = framed_state(changed);

  std::vector<std::uint8_t> too_long = {0x01, 0x00, 0x20, 0x04};  // 0x4200001
  // The length of 3 matches the three bytes that follow, so the framing is good and the refusal
  // has to come from decoding the document.
  std::vector<std::uint8_t> not_json = {3, 0, 0, 0, 'a', 'b', 'c'};
  // The prefix still promises the full document, which now ends one byte early.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  // A complete prefix announcing zero bytes, as opposed to the "nothing at all" row, where even
  // the prefix is missing.
  std::vector<std::uint8_t> no_document = {0, 0, 0, 0};
  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    vst3::int32 chunk;
    int failing_read;
  };
  const Row rows[] = {
      {"length over the limit", too_long, 0, 0}, {"not a host state", not_json, 0, 0},
      {"one byte short", truncated, 0, 0},       {"empty document", no_document, 0, 0},
      {"read fails midway", good, 16, 3},        {"nothing at all", {}, 0, 0},
  };
  // Every row gives kInvalidArgument, including the failed read whose stream reports
  // kInternalError. In that row, reads of at most 16 bytes failing on the third leave no more than
  // 32 bytes delivered.
  for (const Row& row : rows) {
    EXPECT_EQ(install(row.bytes, row.chunk, row.failing_read), vst3::kInvalidArgument) << row.name;
  }
  EXPECT_EQ(controller().setComponentState(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(harness_.state(), before);
  EXPECT_TRUE(restarts_of(*handler_).empty());
}

// The mirror holds only what the processor would: a state whose patch the
// processor cannot compile (a name over 128 bytes) passes the host state's
// own checks, and the processor's setState refuses it when it installs.
// The controller refuses the same bytes with the same result, and each side
// keeps what it had.
TEST_F(ControllerState, RefusesWhatTheProcessorRefusesWithTheSameResult) {
  vst3::IPluginFactory* factory = new_plugin_factory();
  ASSERT_NE(factory, nullptr);
  void* made = nullptr;
  ASSERT_EQ(factory->createInstance(kProcessorClassId.data(), vst3::iid::IComponent.data(), &made),
            vst3::kResultOk);
  factory->release();
  auto* component = static_cast<vst3::IComponent*>(made);
  // Uses EXPECT because a fatal assertion expands to a bare return, which a lambda returning a
  // value cannot contain.
  const auto processor_state = [&] {
    auto stream = host::make_ref<host::MemoryStream>();
    EXPECT_EQ(component->getState(stream.get()), vst3::kResultOk);
    return stream->bytes();
  };
  const auto set_processor_state = [&](const std::vector<std::uint8_t>& bytes) {
    auto stream = host::make_ref<host::MemoryStream>(bytes);
    return component->setState(stream.get());
  };

  const synth_host::State initial = harness_.state();
  struct Row {
    const char* name;
    std::size_t name_bytes;
    vst3::tresult result;
  };
  // The two lengths sit on either side of the limit. The refused row comes first, so the accepted
  // one also shows that a refusal does not block a later install.
  const Row rows[] = {
      {"a name of 129 bytes", 129, vst3::kResultFalse},
      {"a name of 128 bytes", 128, vst3::kResultOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    synth_host::State state = initial;
    state.patch.name.assign(row.name_bytes, 'n');
    const std::vector<std::uint8_t> bytes = framed_state(state);
    // Taken anew for each row, since an accepted row changes what both sides hold.
    const std::vector<std::uint8_t> processor_before = processor_state();
    const synth_host::State mirror_before = harness_.state();
    const std::size_t restarts_before = restarts_of(*handler_).size();

    // This refusal is kResultFalse and not the kInvalidArgument of an unreadable stream: the bytes
    // decode, but the state cannot be installed. Both sides must make the same distinction.
    EXPECT_EQ(set_processor_state(bytes), row.result);
    EXPECT_EQ(install(bytes), row.result);
    if (row.result == vst3::kResultOk) {
      EXPECT_EQ(processor_state(), bytes);
      EXPECT_EQ(harness_.state(), state);
    } else {
      EXPECT_EQ(processor_state(), processor_before);
      EXPECT_EQ(harness_.state(), mirror_before);
      // Compared with the earlier number because the handler keeps its calls for the whole test.
      EXPECT_EQ(restarts_of(*handler_).size(), restarts_before);
    }
  }
  component->release();
}

TEST_F(ControllerState, LifecycleAndUnpairedBridge) {
  auto context = host::make_ref<host::HostApplication>();
  // The fixture has already initialized the controller, so a second call is refused until
  // terminate() has run. After that, even a null context is accepted.
  EXPECT_EQ(controller().initialize(static_cast<vst3::FUnknown*>(context.get())),
            vst3::kResultFalse)
      << "already initialized";
  EXPECT_EQ(controller().terminate(), vst3::kResultOk);
  EXPECT_FALSE(harness_.core().initialized.load());
  EXPECT_EQ(controller().initialize(nullptr), vst3::kResultOk);

  auto peer =
      host::make_ref<host::ConnectionProxy>(static_cast<vst3::IConnectionPoint*>(&controller()));
  EXPECT_EQ(controller().connect(peer.get()), vst3::kResultFalse);
  EXPECT_EQ(controller().disconnect(peer.get()), vst3::kResultFalse);
  EXPECT_EQ(controller().connect(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(controller().disconnect(nullptr), vst3::kInvalidArgument);
  auto message = host::make_ref<host::Message>();
  EXPECT_EQ(controller().notify(message.get()), vst3::kInvalidArgument);
  vst3::IPlugView* view = controller().createView("editor");
  EXPECT_NE(view, nullptr) << "the editor is offered on an initialized controller";
  if (view != nullptr) view->release();
  // The view name is matched with case, so "Editor" gets no view where "editor" does.
  EXPECT_EQ(controller().createView("Editor"), nullptr);

  // Filled with non-zero values so that the check below proves a refused request clears the
  // ticket. The three words OR to 0 only if each of them is 0.
  vst3::uint64 ticket[3] = {7, 7, 7};
  const char payload[] = "{}";
  EXPECT_EQ(controller().submitRequest(payload, 0, ticket), vst3::kInvalidArgument);
  EXPECT_EQ(ticket[0] | ticket[1] | ticket[2], 0u);
  // The stated size is far beyond the small payload array, so it must be refused before any of the
  // payload is read.
  EXPECT_EQ(controller().submitRequest(payload, 0x8800001, ticket), vst3::kInvalidArgument);
  EXPECT_EQ(controller().submitRequest(payload, 2, nullptr), vst3::kInvalidArgument);
  // Size and pointers are valid here, the size of 2 leaving out the terminator. What remains is
  // the absent peer, reported as kResultFalse instead of kInvalidArgument.
  EXPECT_EQ(controller().submitRequest(payload, 2, ticket), vst3::kResultFalse);
  const vst3::uint64 some_ticket[3] = {1, 2, 3};
  // Starts at 99 so that the 0 expected below must have been written by the refused call.
  vst3::uint32 required = 99;
  char buffer[8];
  EXPECT_EQ(controller().takeResponse(some_ticket, buffer, 8, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(controller().takeResponse(some_ticket, buffer, 8, &required), vst3::kInvalidArgument);
  EXPECT_EQ(required, 0u);
  EXPECT_EQ(controller().pollRequest(some_ticket), vst3::kInvalidArgument);
  EXPECT_EQ(controller().pollRequest(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(harness_.core().host_calls.load(), 0u);
}

TEST(ControllerFaces, EveryFaceAnswersTheWholeTable) {
  ControllerHarness harness;
  ASSERT_TRUE(harness.made());
  EditController& controller = harness.controller();
  struct Row {
    const char* name;
    const vst3::Tuid& iid;
    // An index into the controller's faces, compared by address with face(). The last loop of the
    // test then ties those addresses to their offsets in the block.
    int face;  // -1: not answered
  };
  const Row rows[] = {
      {"FUnknown", vst3::iid::FUnknown, 0},
      {"IPluginBase", vst3::iid::IPluginBase, 0},
      {"IEditController", vst3::iid::IEditController, 0},
      {"INoteExpressionController", vst3::iid::INoteExpressionController, 1},
      {"IMidiMapping", vst3::iid::IMidiMapping, 2},
      {"IUnitInfo", vst3::iid::IUnitInfo, 3},
      {"IConnectionPoint", vst3::iid::IConnectionPoint, 4},
      {"private editor", kPrivateEditorIid, 5},
      {"IEditController2", vst3::iid::IEditController2, -1},
      {"IComponent", vst3::iid::IComponent, -1},
      {"IAudioProcessor", vst3::iid::IAudioProcessor, -1},
      {"IPlugView", vst3::iid::IPlugView, -1},
  };
  for (int face = 0; face < 6; ++face) {
    auto* unknown = static_cast<vst3::FUnknown*>(controller.face(face));
    for (const Row& row : rows) {
      void* obj = &controller;
      const vst3::tresult result = unknown->queryInterface(row.iid.data(), &obj);
      if (row.face < 0) {
        EXPECT_EQ(result, vst3::kNoInterface) << row.name << " on face " << face;
        EXPECT_EQ(obj, nullptr) << row.name;
        continue;
      }
      // Fatal on purpose, because the pointer is used for the release just below and would be null
      // after a refusal.
      ASSERT_EQ(result, vst3::kResultOk) << row.name << " on face " << face;
      EXPECT_EQ(obj, controller.face(row.face)) << row.name << " on face " << face;
      static_cast<vst3::FUnknown*>(obj)->release();
    }
  }
  // Eight answered rows on six faces take 48 references, each given back at once, which leaves the
  // harness's own.
  EXPECT_EQ(controller.reference_count(), 1);
  // Faces lie one pointer apart from the block's start.
  for (int face = 0; face < 6; ++face) {
    EXPECT_EQ(static_cast<char*>(controller.face(face)) - reinterpret_cast<char*>(&controller),
              8 * face);
  }
}

// A host that opens and closes instances keeps its handler and context
// references balanced, whether or not it terminates before releasing.
TEST(ControllerFaces, InstanceCyclesGiveBackEveryHostReference) {
  vst3::IPluginFactory* factory = new_plugin_factory();
  ASSERT_NE(factory, nullptr);
  auto handler = host::make_ref<host::ComponentHandler>();
  auto context = host::make_ref<host::HostApplication>();
  for (int cycle = 0; cycle < 100; ++cycle) {
    void* made = nullptr;
    ASSERT_EQ(factory->createInstance(kControllerClassId.data(), vst3::iid::IEditController.data(),
                                      &made),
              vst3::kResultOk);
    auto* controller = static_cast<vst3::IEditController*>(made);
    ASSERT_EQ(controller->initialize(static_cast<vst3::FUnknown*>(context.get())), vst3::kResultOk);
    ASSERT_EQ(controller->setComponentHandler(handler.get()), vst3::kResultOk);
    // Even cycles terminate first and odd ones go straight to release, so fifty cycles of each
    // kind must drop the handler and the context.
    if (cycle % 2 == 0) {
      EXPECT_EQ(controller->terminate(), vst3::kResultOk);
    }
    EXPECT_EQ(controller->release(), 0u);
    // The one reference left is the test's own. Checking in every cycle stops at the first leak
    // and prints the cycle, whose parity tells which path kept the reference.
    ASSERT_EQ(handler->reference_count(), 1) << cycle;
    ASSERT_EQ(context->reference_count(), 1) << cycle;
  }
  factory->release();
}

TEST(ControllerFaces, FactoryMakesTheControllerClassOnly) {
  vst3::IPluginFactory* factory = new_plugin_factory();
  ASSERT_NE(factory, nullptr);
  void* obj = &obj;
  // The class is known but does not answer this interface, so the call fails with kNoInterface and
  // clears obj, which deliberately started out non-null.
  EXPECT_EQ(
      factory->createInstance(kControllerClassId.data(), vst3::iid::IAudioProcessor.data(), &obj),
      vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(
      factory->createInstance(kControllerClassId.data(), vst3::iid::IConnectionPoint.data(), &obj),
      vst3::kResultOk);
  auto* point = static_cast<vst3::IConnectionPoint*>(obj);
  // createInstance hands over exactly one reference, so the count runs 2, 1, 0. It is driven
  // through the connection face alone, which is enough to end the whole object.
  EXPECT_EQ(point->addRef(), 2u);
  EXPECT_EQ(point->release(), 1u);
  EXPECT_EQ(point->release(), 0u);
  factory->release();
}

}  // namespace
}  // namespace veltrane::plugin
