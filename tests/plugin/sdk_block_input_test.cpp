// The block input readers over scripted host lists: every conversion, and
// every refusal with its text.
#include "app/plugin/input/sdk_block_input.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "tests/support/vst3_host/host_object.hpp"

namespace veltrane::plugin {
namespace {

using test::vst3_host::HostObject;

// An event list that can lie about its count and fail one read.
class BlockInputEvents final : public HostObject<vst3::IEventList> {
 public:
  std::vector<vst3::Event> events;
  // Unset, the list reports its real size. A value set here changes just the answer to
  // getEventCount; getEvent keeps to the real vector, so a false count can't lead to a read
  // outside it.
  std::optional<vst3::int32> count;
  // The index of the event whose read fails. The default -1 matches no valid index.
  vst3::int32 failing = -1;
  ~BlockInputEvents() override = default;
  vst3::int32 getEventCount() override {
    return count.value_or(static_cast<vst3::int32>(events.size()));
  }
  vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) override {
    // A refused read leaves the caller's event untouched, so a reader that ignores the result
    // would use whatever its own event held before.
    if (index == failing || index < 0 || index >= static_cast<vst3::int32>(events.size())) {
      return vst3::kResultFalse;
    }
    *e = events[static_cast<std::size_t>(index)];
    return vst3::kResultOk;
  }
  vst3::tresult addEvent(vst3::Event*) override { return vst3::kResultFalse; }
};

// One parameter's automation, scripted like the event list: a count that may be false and one
// point that may fail, with points stored as offset and value.
class BlockInputQueue final : public HostObject<vst3::IParamValueQueue> {
 public:
  vst3::ParamID id = 0;
  std::vector<std::pair<vst3::int32, double>> points;
  std::optional<vst3::int32> count;
  vst3::int32 failing = -1;
  ~BlockInputQueue() override = default;
  vst3::ParamID getParameterId() override { return id; }
  vst3::int32 getPointCount() override {
    return count.value_or(static_cast<vst3::int32>(points.size()));
  }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32* offset, double* value) override {
    if (index == failing || index < 0 || index >= static_cast<vst3::int32>(points.size())) {
      return vst3::kResultFalse;
    }
    *offset = points[static_cast<std::size_t>(index)].first;
    *value = points[static_cast<std::size_t>(index)].second;
    return vst3::kResultOk;
  }
  vst3::tresult addPoint(vst3::int32, double, vst3::int32*) override { return vst3::kResultFalse; }
};

// The list of queues holds plain pointers and doesn't own them, so the queues of a test must
// outlive it.
class BlockInputChanges final : public HostObject<vst3::IParameterChanges> {
 public:
  std::vector<vst3::IParamValueQueue*> queues;  // null entries answer null
  std::optional<vst3::int32> count;
  ~BlockInputChanges() override = default;
  vst3::int32 getParameterCount() override {
    return count.value_or(static_cast<vst3::int32>(queues.size()));
  }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override {
    // An index past the end gets the same null as a null entry, so the reader under test has to
    // tell the two apart by the count.
    if (index < 0 || index >= static_cast<vst3::int32>(queues.size())) return nullptr;
    return queues[static_cast<std::size_t>(index)];
  }
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID*, vst3::int32*) override {
    return nullptr;
  }
};

// Tuning 25, velocity 0.75 and note id 7 are fixed and differ from each other, so an expected
// event shows at once if two fields were swapped. Length is 0 and the bus is 0.
vst3::Event note_on_event(vst3::int32 offset, vst3::int16 channel, vst3::int16 pitch) {
  vst3::Event e{};
  e.sampleOffset = offset;
  e.type = vst3::Event::kNoteOnEvent;
  e.noteOn = {channel, pitch, 25.0f, 0.75f, 0, 7};
  return e;
}

// The payload starts zeroed; a test that needs more fills the member that belongs to the type it
// passed.
vst3::Event typed_event(vst3::uint16 type, vst3::int32 offset = 0, vst3::int32 bus = 0) {
  vst3::Event e{};
  e.busIndex = bus;
  e.sampleOffset = offset;
  e.type = type;
  return e;
}

// For blocks whose capture must succeed; the tests of refused captures call
// sdk_block_input_capture themselves. The lists and the context remain the caller's, and a null
// stands for a host that passes none.
SdkBlockInput capture(BlockInputEvents* events, BlockInputChanges* changes,
                      vst3::ProcessContext* context = nullptr) {
  vst3::ProcessData data{};
  data.inputEvents = events;
  data.inputParameterChanges = changes;
  data.processContext = context;
  auto input = sdk_block_input_capture(data);
  EXPECT_TRUE(input.has_value());
  return *input;
}

TEST(SdkBlockInputCapture, CountsTransportAndNegativeCounts) {
  // Null lists are a valid block with nothing in it, not an error, and a null context gives no
  // transport.
  SdkBlockInput empty = capture(nullptr, nullptr);
  EXPECT_EQ(*empty.event_count(), 0u);
  EXPECT_EQ(*empty.queue_count(), 0u);
  EXPECT_FALSE(empty.transport().has_value());

  vst3::ProcessContext context{};
  context.state = vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kPlaying;
  context.tempo = 96.0;
  // The position is filled in, but its valid flag isn't among those set above, so the transport
  // must leave it out rather than report 3.5.
  context.projectTimeMusic = 3.5;
  const auto transport = capture(nullptr, nullptr, &context).transport();
  ASSERT_TRUE(transport.has_value());
  EXPECT_EQ(transport->tempo, 96.0);
  EXPECT_FALSE(transport->position.has_value());
  EXPECT_TRUE(transport->playing);

  // One pass makes the event count negative, the other the queue count, so each is checked while
  // its neighbour is good. Both are refused at capture, before anything is read.
  for (const bool events_negative : {true, false}) {
    BlockInputEvents events;
    BlockInputChanges changes;
    (events_negative ? events.count : changes.count) = -1;
    vst3::ProcessData data{};
    data.inputEvents = &events;
    data.inputParameterChanges = &changes;
    const auto input = sdk_block_input_capture(data);
    ASSERT_FALSE(input.has_value());
    EXPECT_EQ(input.error(), "negative SDK queue count");
  }
}

TEST(SdkBlockInputEvents, ConvertsEachTypeAndRefusesBadAddresses) {
  vst3::Event off = typed_event(vst3::Event::kNoteOffEvent, 3);
  // Channel 2, pitch 61, velocity 0.9, note id 11 and tuning 50. The expected event has zeros for
  // velocity and tuning, so those two must be dropped.
  off.noteOff = {2, 61, 0.9f, 11, 50.0f};
  vst3::Event pressure = typed_event(vst3::Event::kPolyPressureEvent, 4);
  pressure.polyPressure = {15, 127, 0.5f, -1};
  vst3::Event expression = typed_event(vst3::Event::kNoteExpressionValueEvent, 5);
  // Type 2 is tuning, and 0.75 becomes (0.75 - 0.5) * 240 = 60 semitones. The SDK event names its
  // note by id 9 alone, so the channel and pitch of the converted event are 0.
  expression.noteExpressionValue = {2, 9, 0.75};
  vst3::Event volume = typed_event(vst3::Event::kNoteExpressionValueEvent, 6);
  // Type 0 isn't taken, so even NaN must end as an ignored event instead of an error.
  volume.noteExpressionValue = {0, 9, std::numeric_limits<double>::quiet_NaN()};
  vst3::Event bad_tuning = expression;
  bad_tuning.noteExpressionValue.value = 1.5;
  vst3::Event bad_pressure = pressure;
  bad_pressure.polyPressure.channel = 16;
  vst3::Event on_bus1 = note_on_event(0, 0, 60);
  on_bus1.busIndex = 1;
  vst3::Event negative_offset = note_on_event(-1, 0, 60);

  struct Case {
    const char* what;
    vst3::Event event;
    // Empty means that the read must be refused, and then the error text is compared instead.
    std::optional<SdkEvent> expected;
    std::string_view error;
  };
  // Channel 15 and pitch 127 are the last valid address, 16 and 128 the first refused. Types
  // without a use become Ignored but keep their offset, so data at 2 stays at 2. A bus other than
  // 0 or a negative offset is refused with the text of a failed read, and the bus counts even for
  // a data event that would otherwise be ignored.
  const Case cases[] = {
      {"note on", note_on_event(1, 3, 64),
       SdkEvent{1, SdkEventKind::NoteOn, 3, 64, 7, 25.0f, 0.75f}, ""},
      {"note off keeps no velocity or tuning", off,
       SdkEvent{3, SdkEventKind::NoteOff, 2, 61, 11, 0.0f, 0.0f}, ""},
      {"pressure", pressure, SdkEvent{4, SdkEventKind::Pressure, 15, 127, -1, 0.5f, 0.0f}, ""},
      {"expression", expression,
       synth_host::make_note_expression(5, 0, 0, 9, synth_host::NoteExpressionKind::Tuning, 60.0f),
       ""},
      {"unsupported expression", volume, SdkEvent{6, SdkEventKind::Ignored}, ""},
      {"data", typed_event(vst3::Event::kDataEvent, 2), SdkEvent{2, SdkEventKind::Ignored}, ""},
      {"chord", typed_event(vst3::Event::kChordEvent), SdkEvent{0, SdkEventKind::Ignored}, ""},
      {"scale", typed_event(vst3::Event::kScaleEvent), SdkEvent{0, SdkEventKind::Ignored}, ""},
      {"channel 16", note_on_event(0, 16, 60), std::nullopt, "invalid SDK note address"},
      {"channel -1", note_on_event(0, -1, 60), std::nullopt, "invalid SDK note address"},
      {"pitch 128", note_on_event(0, 0, 128), std::nullopt, "invalid SDK note address"},
      {"pressure channel 16", bad_pressure, std::nullopt, "invalid SDK pressure address"},
      {"tuning 1.5", bad_tuning, std::nullopt, "invalid SDK note expression value"},
      {"note on bus 1", on_bus1, std::nullopt, "SDK note event read failed"},
      {"data on bus 1", typed_event(vst3::Event::kDataEvent, 0, 1), std::nullopt,
       "SDK note event read failed"},
      {"negative offset", negative_offset, std::nullopt, "SDK note event read failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockInputEvents events;
    events.events = {c.event};
    const SdkBlockInput input = capture(&events, nullptr);
    const auto read = input.event(0);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// Two different refusals: event 1 exists but the host won't give it, while index 2 equals the
// count and is turned down as out of range. Without a list the count is 0, so already index 0 is
// too large.
TEST(SdkBlockInputEvents, IndexAndHostFailures) {
  BlockInputEvents events;
  events.events = {note_on_event(0, 0, 60), note_on_event(0, 0, 61)};
  events.failing = 1;
  const SdkBlockInput input = capture(&events, nullptr);
  EXPECT_EQ(input.event(1).error(), "SDK note event read failed");
  EXPECT_EQ(input.event(2).error(), "SDK event index overflow");
  EXPECT_EQ(capture(nullptr, nullptr).event(0).error(), "SDK event index overflow");
}

TEST(SdkBlockInputQueues, ReadsPointsAndRefusesBadQueues) {
  BlockInputQueue good;
  good.id = 0x10004;
  good.points = {{0, 0.25}, {64, 1.5}};
  BlockInputQueue negative;
  negative.count = -1;
  BlockInputQueue failing;
  // Both points of this queue are bad in different ways: the host refuses point 0, and point 1 is
  // delivered with offset -1. The reader gives the same text for both.
  failing.points = {{0, 0.0}, {-1, 0.5}};
  failing.failing = 0;
  BlockInputChanges changes;
  // The order matters to the checks below: 0 is good, 1 null, 2 has a negative point count, 3 has
  // bad points, and 4 is the first index past the end.
  changes.queues = {&good, nullptr, &negative, &failing};
  const SdkBlockInput input = capture(nullptr, &changes);
  // The null and the faulty queues count too. Capturing the block doesn't refuse them; each shows
  // its error when that queue is read, so the good one stays readable.
  EXPECT_EQ(*input.queue_count(), 4u);
  EXPECT_EQ(*input.queue_parameter_id(0), 0x10004u);
  EXPECT_EQ(*input.queue_point_count(0), 2u);
  EXPECT_EQ(*input.queue_point(0, 1), (SdkAutomationPoint{64, 1.5}));  // the runtime refuses 1.5
  EXPECT_EQ(input.queue_parameter_id(1).error(), "null SDK parameter queue");
  EXPECT_EQ(input.queue_point_count(2).error(), "negative SDK point count");
  EXPECT_EQ(input.queue_point(3, 0).error(), "SDK automation point read failed");
  EXPECT_EQ(input.queue_point(3, 1).error(), "SDK automation point read failed");
  EXPECT_EQ(input.queue_point_count(4).error(), "queue index outside SDK block");
  // The index check comes before the queue is fetched.
  EXPECT_EQ(input.queue_point(4, 2147483648u).error(), "SDK point index overflow");

  vst3::ProcessData data{};
  data.inputParameterChanges = nullptr;
  // Without a change list there are no queues, so even queue 0 lies outside the block.
  EXPECT_EQ(sdk_block_input_capture(data)->queue_point(0, 0).error(),
            "queue index outside SDK block");
}

TEST(SdkBlockInputReset, AllSoundOrNotesOffOnBusZeroOnly) {
  // The controller number is the first field of the payload; channel and values stay 0, as the
  // answer must not need them.
  const auto with_controller = [](vst3::uint8 controller, vst3::int32 bus) {
    vst3::Event e = typed_event(vst3::Event::kLegacyMIDICCOutEvent, 0, bus);
    e.midiCCOut = {controller, 0, 0, 0};
    return e;
  };
  struct Case {
    vst3::Event event;
    bool reset;
  };
  // In MIDI, controller 120 is all sound off and 123 all notes off. 121 resets controllers and
  // must not count. The last row is a note of pitch 120, which shows that the type of the event is
  // checked and not just a matching number.
  const Case cases[] = {{with_controller(120, 0), true},
                        {with_controller(123, 0), true},
                        {with_controller(121, 0), false},
                        {with_controller(123, 1), false},
                        {note_on_event(0, 0, 120), false}};
  for (const Case& c : cases) {
    BlockInputEvents events;
    // The deciding event comes second, so the search has to go on past an ordinary note.
    events.events = {note_on_event(0, 0, 60), c.event};
    EXPECT_EQ(capture(&events, nullptr).requests_reset(), c.reset);
    events.failing = 1;
    // An event that the host won't deliver counts as no request: with index 1 failing, even the
    // rows for 120 and 123 answer false.
    EXPECT_FALSE(capture(&events, nullptr).requests_reset());
  }
}

}  // namespace
}  // namespace veltrane::plugin
