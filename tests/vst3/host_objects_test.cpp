// The test host's objects behave as a real host's where plug-ins depend on
// it: streams that read short and fail on cue, messages made through the
// host context, proxies that forward on the calling thread.
#include "tests/support/vst3_host/host_objects.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace veltrane::test::vst3_host {
namespace {

using Operation = MemoryStream::Operation;

// A short transfer still returns kResultOk, so only the moved count tells the caller how far it
// got. Seven bytes are offered and three taken, then four are offered from text + 3 and three
// taken, which leaves "abcdef" in the stream.
TEST(MemoryStream, ShortReadsAndWritesUnderAChunkCap) {
  auto stream = make_ref<MemoryStream>();
  stream->set_chunk_cap(3);
  char text[] = "abcdefg";
  // Starts at a value that no expected result has, so a call that left the count unwritten would
  // show.
  vst3::int32 moved = -1;
  EXPECT_EQ(stream->write(text, 7, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(stream->write(text + 3, 4, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 3);
  // The writes left the position at 6, the end of the data; without this rewind the read would
  // find nothing. The null third argument says that the new position is not wanted.
  EXPECT_EQ(stream->seek(0, vst3::kIBSeekSet, nullptr), vst3::kResultOk);
  char back[8] = {};
  EXPECT_EQ(stream->read(back, 8, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(std::string(back, 3), "abc");
}

// The end of the data is reported by a count of zero and not by an error code. A reader that loops
// until it sees a failure would therefore never stop on this stream.
TEST(MemoryStream, ReadAtTheEndIsOkWithNoBytes) {
  auto stream = make_ref<MemoryStream>(std::vector<std::uint8_t>{1, 2});
  char buffer[4];
  vst3::int32 moved = -1;
  EXPECT_EQ(stream->read(buffer, 4, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(stream->read(buffer, 4, &moved), vst3::kResultOk);
  EXPECT_EQ(moved, 0);
}

TEST(MemoryStream, ScriptedFailureMovesNothing) {
  auto stream = make_ref<MemoryStream>();
  // Calls are counted from one and per operation, so this fails the second write and leaves the
  // first and third alone.
  stream->fail_call(Operation::kWrite, 2, vst3::kResultFalse);
  char text[] = "xyz";
  vst3::int32 moved = -1;
  EXPECT_EQ(stream->write(text, 3, &moved), vst3::kResultOk);
  EXPECT_EQ(stream->write(text, 3, &moved), vst3::kResultFalse);
  // The failing call overwrites the 3 left by the first write with 0, so a stale count cannot pass
  // for progress.
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(stream->write(text, 3, &moved), vst3::kResultOk);
  // Two writes of three bytes arrived. The refused one adds no bytes, yet the call counter
  // includes it.
  EXPECT_EQ(stream->bytes().size(), 6u);
  EXPECT_EQ(stream->calls(Operation::kWrite), 3);
}

TEST(MemoryStream, SeekModes) {
  auto stream = make_ref<MemoryStream>(std::vector<std::uint8_t>(10));
  struct Case {
    vst3::int64 pos;
    vst3::int32 mode;
    vst3::tresult result;
    vst3::int64 position;
  };
  // The rows share one stream and each starts where the previous one ended, so their order
  // matters: 4, then 4 + 2 = 6, then 10 - 1 = 9. The fourth would land on 9 - 10 = -1 and is
  // refused, which keeps 9, as does the unknown mode 7.
  const Case cases[] = {
      {4, vst3::kIBSeekSet, vst3::kResultOk, 4},
      {2, vst3::kIBSeekCur, vst3::kResultOk, 6},
      {-1, vst3::kIBSeekEnd, vst3::kResultOk, 9},
      {-10, vst3::kIBSeekCur, vst3::kInvalidArgument, 9},
      {0, 7, vst3::kInvalidArgument, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream->seek(c.pos, c.mode, nullptr), c.result) << c.pos << " mode " << c.mode;
    vst3::int64 at = -1;
    stream->tell(&at);
    EXPECT_EQ(at, c.position) << c.pos << " mode " << c.mode;
  }
}

TEST(HostApplication, MakesMessagesAndListsAsArdourDoes) {
  auto host = make_ref<HostApplication>();
  vst3::Tuid message_id = vst3::iid::IMessage;
  vst3::Tuid list_id = vst3::iid::IAttributeList;
  vst3::Tuid stream_id = vst3::iid::IBStream;
  void* object = nullptr;

  ASSERT_EQ(host->createInstance(message_id.bytes, message_id.bytes, &object), vst3::kResultOk);
  Ref<vst3::IMessage> message(static_cast<vst3::IMessage*>(object));
  message->setMessageID("hello");
  EXPECT_STREQ(message->getMessageID(), "hello");
  ASSERT_NE(message->getAttributes(), nullptr);

  ASSERT_EQ(host->createInstance(list_id.bytes, list_id.bytes, &object), vst3::kResultOk);
  Ref<vst3::IAttributeList> list(static_cast<vst3::IAttributeList*>(object));

  // Any non-null address will do here. It makes the null checks below prove that a refused
  // createInstance clears the pointer, since otherwise a null could be left over from before.
  object = &object;
  EXPECT_EQ(host->createInstance(message_id.bytes, list_id.bytes, &object), vst3::kResultFalse);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(host->createInstance(stream_id.bytes, stream_id.bytes, &object), vst3::kResultFalse);
  EXPECT_EQ(object, nullptr);

  // Unknown interfaces get kResultFalse from Ardour's context, not kNoInterface.
  object = &object;
  EXPECT_EQ(host->queryInterface(vst3::iid::IComponent.data(), &object), vst3::kResultFalse);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(host->queryInterface(vst3::iid::IHostApplication.data(), &object), vst3::kResultOk);
  // A successful query hands the caller a reference of its own, which has to be given back or the
  // host object would outlive the test.
  static_cast<vst3::FUnknown*>(object)->release();
}

TEST(AttributeList, StringsAreCutToTheGivenBytes) {
  auto list = make_ref<AttributeList>();
  list->setString("name", u"abcdef");
  vst3::TChar out[8];
  // The filler makes a missing terminator visible: building the string from out would run on into
  // '#' characters.
  std::fill(std::begin(out), std::end(out), u'#');
  // The size is in bytes and not in characters: 4 * 2 = 8 bytes hold three characters and the
  // terminator, so "abcdef" comes back as "abc".
  ASSERT_EQ(list->getString("name", out, 4 * sizeof(vst3::TChar)), vst3::kResultOk);
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_EQ(list->getString("other", out, sizeof out), vst3::kResultFalse);

  const std::uint8_t bytes[] = {9, 8, 7};
  list->setBinary("blob", bytes, 3);
  const void* data = nullptr;
  vst3::uint32 size = 0;
  ASSERT_EQ(list->getBinary("blob", &data, &size), vst3::kResultOk);
  // ASSERT guards the memcmp below, which would read past a shorter blob.
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
}

// Adding an id that is already present returns the same queue and its old index, so the count
// stays at 2. An id is not an index: 0x10000 sits at index 1.
TEST(ParameterChanges, OneQueuePerParameter) {
  auto changes = make_ref<ParameterChanges>();
  vst3::ParamID a = 7;
  vst3::ParamID b = 0x10000;
  vst3::int32 index = -1;
  vst3::IParamValueQueue* first = changes->addParameterData(&a, &index);
  EXPECT_EQ(index, 0);
  changes->addParameterData(&b, &index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(changes->addParameterData(&a, &index), first);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(changes->getParameterCount(), 2);
  // With two queues the valid indices are 0 and 1; one past the end and a negative index both give
  // null.
  EXPECT_EQ(changes->getParameterData(2), nullptr);
  EXPECT_EQ(changes->getParameterData(-1), nullptr);
}

// A plug-in side connection point that records what reaches it.
class RecordingPoint final : public HostObject<vst3::IConnectionPoint> {
 public:
  vst3::tresult connect(vst3::IConnectionPoint* other) override {
    // Kept as a bare pointer with no reference taken, so the reference counts checked at the end
    // of the test reflect what Connection holds and not what this recorder holds.
    connected_to = other;
    return vst3::kResultOk;
  }
  vst3::tresult disconnect(vst3::IConnectionPoint*) override {
    connected_to = nullptr;
    return vst3::kResultOk;
  }
  vst3::tresult notify(vst3::IMessage*) override {
    ++received;
    return vst3::kResultOk;
  }
  vst3::IConnectionPoint* connected_to = nullptr;
  int received = 0;
};

TEST(Connection, PointsSeeTheProxyAndNotifyIsForwardedDroppedOrDuplicated) {
  auto a = make_ref<RecordingPoint>();
  auto b = make_ref<RecordingPoint>();
  {
    // The inner scope ends the connection before the last checks: its destructor must disconnect
    // both points and give up its references, which brings each count back to the test's own one.
    Connection connection(a.get(), b.get());
    ASSERT_TRUE(connection.connected());
    EXPECT_EQ(a->connected_to, &connection.a_to_b());
    EXPECT_EQ(b->connected_to, &connection.b_to_a());
    auto message = make_ref<Message>();
    struct Case {
      ConnectionProxy::Delivery delivery;
      int received;
    };
    const Case cases[] = {{ConnectionProxy::Delivery::kForward, 1},
                          {ConnectionProxy::Delivery::kDrop, 0},
                          {ConnectionProxy::Delivery::kDuplicate, 2}};
    for (const Case& c : cases) {
      // Reset for each row, so that the expected 1, 0 and 2 are counts for one notify and not
      // running totals.
      b->received = 0;
      connection.a_to_b().set_delivery(c.delivery);
      // Sent through the pointer that the point was given, as a plug-in would do it, so the
      // message passes the proxy and its delivery mode.
      a->connected_to->notify(message.get());
      EXPECT_EQ(b->received, c.received);
    }
  }
  EXPECT_EQ(a->connected_to, nullptr);
  EXPECT_EQ(a->reference_count(), 1);
  EXPECT_EQ(b->reference_count(), 1);
}

TEST(ComponentHandler, ScriptedAnswersAndReentrantCalls) {
  auto handler = make_ref<ComponentHandler>();
  handler->answer(ComponentHandler::Kind::kPerformEdit, vst3::kResultFalse);
  handler->on_call = [&](const ComponentHandler::Call& call) {
    // The nested call happens inside beginEdit, before it returns, and is itself recorded and
    // reported to on_call. The test on the kind is what stops the recursion: without it
    // restartComponent would set off another restartComponent.
    if (call.kind == ComponentHandler::Kind::kBeginEdit) handler->restartComponent(4);
  };
  EXPECT_EQ(handler->beginEdit(3), vst3::kResultOk);
  EXPECT_EQ(handler->performEdit(3, 0.25), vst3::kResultFalse);
  const auto calls = handler->calls();
  // The outer beginEdit is recorded before its hook runs, so the order is begin, restart, perform.
  // The performEdit that was answered with kResultFalse is recorded too, with its value.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, ComponentHandler::Kind::kBeginEdit);
  EXPECT_EQ(calls[1].kind, ComponentHandler::Kind::kRestartComponent);
  EXPECT_EQ(calls[1].flags, 4);
  EXPECT_EQ(calls[2].value, 0.25);
}

TEST(ProcessCall, BuildsABlockWithBorrowedHostObjects) {
  ProcessCall call(64, 48000.0);
  call.set_transport(90.0, true, 48000);
  vst3::ProcessData& data = call.data(32);
  EXPECT_EQ(data.numSamples, 32);
  ASSERT_EQ(data.numOutputs, 1);
  EXPECT_EQ(data.outputs[0].numChannels, 2);
  data.outputs[0].channelBuffers32[1][31] = 0.5f;
  // Written through the ProcessData pointers and read through the helper, which proves that both
  // reach the same memory. Index 31 is the last frame of a block of 32.
  EXPECT_EQ(call.channel(1)[31], 0.5f);
  ASSERT_NE(data.processContext, nullptr);
  EXPECT_TRUE(data.processContext->state & vst3::ProcessContext::kPlaying);
  // 48000 samples at 48000 Hz are one second, and 90 beats per minute make that 1.5 quarter notes.
  EXPECT_DOUBLE_EQ(data.processContext->projectTimeMusic, 1.5);
  // The second argument leaves the process context out, which lets a test run a plug-in on a block
  // with a null context.
  EXPECT_EQ(call.data(16, false).processContext, nullptr);
}

}  // namespace
}  // namespace veltrane::test::vst3_host
