// The audio processor driven in process as Ardour drives it: faces, buses,
// setup refusals, every path of the process call, state streams and the
// sound it makes.
#include "app/plugin/processor/audio_processor.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/plugin/com/identifiers.hpp"
#include "app/plugin/factory/plugin_factory.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "platform/cpu/float_control.hpp"
#include "platform/vst3/iids.hpp"
#include "tests/support/pitch.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/support/vst3_host/host_objects.hpp"

namespace veltrane::plugin {
namespace {

using test::vst3_host::HostApplication;
using test::vst3_host::MemoryStream;
using test::vst3_host::ProcessCall;
using test::vst3_host::Ref;

// Drives one factory-made processor through its VST3 interfaces and judges it by result codes,
// output samples, silence flags and saved state. The fixture holds the factory, two interfaces of
// the same object and a host; start() takes the processor through the call order it needs before
// it can sound. Tests put events and parameter changes into a ProcessCall, and render() delivers
// them with the first block and clears them. Sounds other than the initial one go in through
// install_sound(), which takes the same setState path as a saved session.
constexpr double kMiddleC = 261.6255653005986;

// Builds a note on channel 0 with note id -1. A type other than note-on is filled in as a
// note-off, and the velocity argument then has no effect.
vst3::Event note_event(vst3::uint16 type, vst3::int32 offset, vst3::int16 pitch,
                       float velocity = 0.8f) {
  vst3::Event e{};
  e.sampleOffset = offset;
  e.type = type;
  if (type == vst3::Event::kNoteOnEvent) {
    e.noteOn = {0, pitch, 0.0f, velocity, 0, -1};
  } else {
    e.noteOff = {0, pitch, 0.0f, -1, 0.0f};
  }
  return e;
}

// Appends in the order of the calls and does not sort by offset, so a caller can build a list that
// runs backwards in time.
void add_note(ProcessCall& call, vst3::uint16 type, vst3::int32 offset, vst3::int16 pitch) {
  vst3::Event e = note_event(type, offset, pitch);
  call.input_events().addEvent(&e);
}

// Asks for an interface and returns null on a refusal. Success hands the caller a reference to
// release. The void pointer is cast straight to Interface, so iid must be the identifier of that
// same type.
template <class Interface>
Interface* query(vst3::FUnknown* object, const vst3::Tuid& iid) {
  void* found = nullptr;
  if (object->queryInterface(iid.data(), &found) != vst3::kResultOk) return nullptr;
  return static_cast<Interface*>(found);
}

// One processor made by the factory, with the host objects around it.
class ProcessorFixture : public ::testing::Test {
 protected:
  // Leaves two references on the processor, one from createInstance and one from the query for the
  // audio interface. Some tests call this by hand after TearDown to get a fresh processor.
  void SetUp() override {
    factory_ = new_plugin_factory();
    ASSERT_NE(factory_, nullptr);
    void* made = nullptr;
    ASSERT_EQ(
        factory_->createInstance(kProcessorClassId.data(), vst3::iid::IComponent.data(), &made),
        vst3::kResultOk);
    component_ = static_cast<vst3::IComponent*>(made);
    audio_ = query<vst3::IAudioProcessor>(component_, vst3::iid::IAudioProcessor);
    ASSERT_NE(audio_, nullptr);
  }
  // The audio reference goes first so that the component's release is the last one and must return
  // 0; a reference leaked anywhere in a test shows up here. The null checks cover a SetUp that
  // stopped at a failed assertion.
  void TearDown() override {
    if (audio_ != nullptr) audio_->release();
    if (component_ != nullptr) {
      EXPECT_EQ(component_->release(), 0u);
    }
    if (factory_ != nullptr) factory_->release();
  }

  // Reaches past the interfaces to the concrete class, for checks on its core() that no VST3 call
  // offers.
  AudioProcessor& object() { return *static_cast<AudioProcessor*>(component_); }

  // Ardour's order: initialize, setup, activate, process.
  void start(vst3::int32 max_block = 2048, double rate = 48000.0) {
    // A failed ASSERT in this helper leaves only start(); the calling test carries on with its
    // next line.
    ASSERT_EQ(component_->initialize(host_.get()), vst3::kResultOk);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, max_block, rate};
    ASSERT_EQ(audio_->setupProcessing(&setup), vst3::kResultOk);
    ASSERT_EQ(component_->setActive(1), vst3::kResultOk);
    ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);
  }

  // Renders `blocks` blocks of `frames`, appending the left channel.
  void render(ProcessCall& call, int blocks, vst3::int32 frames, std::vector<float>* left) {
    for (int b = 0; b < blocks; ++b) {
      vst3::ProcessData& data = call.data(frames);
      ASSERT_EQ(audio_->process(&data), vst3::kResultOk);
      // Events and changes belong to the first block alone. After add_note, a render of 20 blocks
      // sends the note in block 0 and 19 blocks without input; without the clearing the note would
      // start again in every block.
      call.input_events().clear();
      call.input_changes().clear();
      if (left != nullptr)
        left->insert(left->end(), call.channel(0).begin(), call.channel(0).begin() + frames);
    }
  }

  // Returns the whole stream, including the four length bytes in front of the JSON, which callers
  // skip with begin() + 4. It uses EXPECT because ASSERT cannot return from a function with a
  // value.
  std::vector<std::uint8_t> state_bytes() {
    Ref<MemoryStream> stream(new MemoryStream());
    EXPECT_EQ(component_->getState(stream.get()), vst3::kResultOk);
    return stream->bytes();
  }

  vst3::IPluginFactory* factory_ = nullptr;
  vst3::IComponent* component_ = nullptr;
  vst3::IAudioProcessor* audio_ = nullptr;
  // Outlives TearDown, as members are destroyed after it. This Ref is the one reference that the
  // reference_count() checks expect to remain.
  Ref<HostApplication> host_{new HostApplication()};
};

// Asks each of the four faces for each of the ten identifiers. The answer must depend on the
// identifier and not on the face asked, so FUnknown leads to face 0 from everywhere, which is
// COM's rule for object identity.
TEST_F(ProcessorFixture, EveryInterfaceOnEveryFaceAnswersTheSameTable) {
  struct Row {
    const char* name;
    vst3::Tuid iid;
    int face;  // -1: not answered
  };
  const Row rows[] = {
      {"FUnknown", vst3::iid::FUnknown, 0},
      {"IPluginBase", vst3::iid::IPluginBase, 0},
      {"IComponent", vst3::iid::IComponent, 0},
      {"IAudioProcessor", vst3::iid::IAudioProcessor, 1},
      {"IProcessContextRequirements", vst3::iid::IProcessContextRequirements, 2},
      {"IConnectionPoint", vst3::iid::IConnectionPoint, 3},
      {"IEditController", vst3::iid::IEditController, -1},
      {"IPluginFactory", vst3::iid::IPluginFactory, -1},
      {"IUnitInfo", vst3::iid::IUnitInfo, -1},
      {"private editor", kPrivateEditorIid, -1},
  };
  auto* base = reinterpret_cast<char*>(component_);
  for (int face = 0; face < 4; ++face) {
    // Treats the object as a row of vtable pointers, one per face. With 8-byte pointers, face 3
    // lies 24 bytes past the component pointer. The raw cast is deliberate: the layout itself is
    // under test.
    auto* unknown = reinterpret_cast<vst3::FUnknown*>(base + face * sizeof(void*));
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << "face " << face << " asked " << row.name);
      // A non-null start value proves that a refusal writes null rather than leaving the pointer
      // alone.
      void* found = reinterpret_cast<void*>(1);
      const vst3::tresult result = unknown->queryInterface(row.iid.data(), &found);
      if (row.face < 0) {
        EXPECT_EQ(result, vst3::kNoInterface);
        EXPECT_EQ(found, nullptr);
        continue;
      }
      ASSERT_EQ(result, vst3::kResultOk);
      EXPECT_EQ(found, base + row.face * sizeof(void*));
      // Gives back the reference the query added; otherwise the count in TearDown would not reach
      // 0.
      static_cast<vst3::FUnknown*>(found)->release();
    }
  }
  void* found = nullptr;
  EXPECT_EQ(component_->queryInterface(nullptr, &found), vst3::kInvalidArgument);
  EXPECT_EQ(component_->queryInterface(vst3::iid::IComponent.data(), nullptr),
            vst3::kInvalidArgument);
}

TEST_F(ProcessorFixture, FactoryHandsOutTheAskedFaceOrNothing) {
  // Starts non-null, so the check below shows that a refused creation clears the pointer.
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(
      factory_->createInstance(kProcessorClassId.data(), vst3::iid::IEditController.data(), &made),
      vst3::kNoInterface);
  EXPECT_EQ(made, nullptr);
  ASSERT_EQ(
      factory_->createInstance(kProcessorClassId.data(), vst3::iid::IConnectionPoint.data(), &made),
      vst3::kResultOk);
  auto* point = static_cast<vst3::IConnectionPoint*>(made);
  // This downcast applies the compiler's own base offset, so the two comparisons that follow tie
  // face(3) and the three-pointer distance to the real class layout.
  AudioProcessor* processor = static_cast<AudioProcessor*>(point);
  EXPECT_EQ(static_cast<void*>(point), processor->face(3));
  EXPECT_EQ(reinterpret_cast<char*>(point) - 3 * sizeof(void*),
            static_cast<void*>(static_cast<vst3::IComponent*>(processor)));
  // Until the editor bridge pairs it, the connection point refuses.
  EXPECT_EQ(point->connect(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(point->connect(point), vst3::kResultFalse);
  EXPECT_EQ(point->disconnect(point), vst3::kResultFalse);
  EXPECT_EQ(point->notify(nullptr), vst3::kInvalidArgument);
  // The object was created through this interface and has no other owner, so 0 also shows that the
  // refused connect calls kept no reference.
  EXPECT_EQ(point->release(), 0u);
}

TEST_F(ProcessorFixture, BusesArrangementsAndFixedAnswers) {
  struct Pair {
    vst3::MediaType type;
    vst3::BusDirection dir;
    int count;
  };
  // Covers the four combinations of audio and event with input and output, plus a media type that
  // is neither. Index 1 is refused even where a bus exists, since no direction has more than one.
  for (const Pair p : {Pair{vst3::kEvent, vst3::kInput, 1}, Pair{vst3::kAudio, vst3::kOutput, 1},
                       Pair{vst3::kAudio, vst3::kInput, 0}, Pair{vst3::kEvent, vst3::kOutput, 0},
                       Pair{2, vst3::kInput, 0}}) {
    SCOPED_TRACE(::testing::Message() << p.type << "/" << p.dir);
    EXPECT_EQ(component_->getBusCount(p.type, p.dir), p.count);
    vst3::BusInfo info;
    std::memset(&info, 0xAA, sizeof info);
    const vst3::tresult expected = p.count == 1 ? vst3::kResultOk : vst3::kInvalidArgument;
    EXPECT_EQ(component_->getBusInfo(p.type, p.dir, 0, &info), expected);
    EXPECT_EQ(component_->activateBus(p.type, p.dir, 0, 1), expected);
    EXPECT_EQ(component_->getBusInfo(p.type, p.dir, 1, &info), vst3::kInvalidArgument);
    EXPECT_EQ(component_->activateBus(p.type, p.dir, 1, 1), vst3::kInvalidArgument);
    EXPECT_EQ(component_->getBusInfo(p.type, p.dir, 0, nullptr), vst3::kInvalidArgument);
  }
  vst3::BusInfo expected{};
  expected.mediaType = vst3::kAudio;
  expected.direction = vst3::kOutput;
  expected.channelCount = 2;
  // Twelve bytes are the six UTF-16 units of the name. The rest of the array is zero from the
  // braces above.
  std::memcpy(expected.name, u"Stereo", 12);
  expected.busType = vst3::kMain;
  expected.flags = 1;
  vst3::BusInfo info;
  // Filling the struct with 0xAA first makes a field or name tail that getBusInfo leaves unwritten
  // differ from the zeroed expectation in the memcmp below.
  std::memset(&info, 0xAA, sizeof info);
  ASSERT_EQ(component_->getBusInfo(vst3::kAudio, vst3::kOutput, 0, &info), vst3::kResultOk);
  EXPECT_EQ(std::memcmp(&expected, &info, sizeof info), 0);
  ASSERT_EQ(component_->getBusInfo(vst3::kEvent, vst3::kInput, 0, &info), vst3::kResultOk);
  EXPECT_EQ(info.channelCount, 16);
  EXPECT_EQ(std::u16string(info.name), u"Notes");

  vst3::SpeakerArrangement stereo = vst3::kStereo, mono = vst3::kMono;
  // Accepted only as no inputs and one stereo output. The three variations after it each get
  // kResultFalse, and the arrangement read back is still stereo.
  EXPECT_EQ(audio_->setBusArrangements(nullptr, 0, &stereo, 1), vst3::kResultOk);
  EXPECT_EQ(audio_->setBusArrangements(nullptr, 0, &mono, 1), vst3::kResultFalse);
  EXPECT_EQ(audio_->setBusArrangements(&stereo, 1, &stereo, 1), vst3::kResultFalse);
  EXPECT_EQ(audio_->setBusArrangements(nullptr, 0, nullptr, 1), vst3::kResultFalse);
  vst3::SpeakerArrangement arrangement = 0;
  EXPECT_EQ(audio_->getBusArrangement(vst3::kOutput, 0, &arrangement), vst3::kResultOk);
  EXPECT_EQ(arrangement, vst3::kStereo);
  EXPECT_EQ(audio_->getBusArrangement(vst3::kInput, 0, &arrangement), vst3::kInvalidArgument);
  EXPECT_EQ(audio_->canProcessSampleSize(vst3::kSample32), vst3::kResultTrue);
  EXPECT_EQ(audio_->canProcessSampleSize(vst3::kSample64), vst3::kResultFalse);
  EXPECT_EQ(audio_->getTailSamples(), 0xFFFFFFFFu);
  // Answered before any setup. Without output effects the same 89 is expected after setup at other
  // rates too.
  EXPECT_EQ(audio_->getLatencySamples(), 89u);
  auto* requirements =
      query<vst3::IProcessContextRequirements>(component_, vst3::iid::IProcessContextRequirements);
  ASSERT_NE(requirements, nullptr);
  EXPECT_EQ(requirements->getProcessContextRequirements(), 1092u);
  requirements->release();
  char cid[16] = {};
  EXPECT_EQ(component_->getControllerClassId(cid), vst3::kResultOk);
  EXPECT_EQ(std::memcmp(cid, kControllerClassId.bytes, 16), 0);
  EXPECT_EQ(component_->getControllerClassId(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(component_->getRoutingInfo(nullptr, nullptr), vst3::kNotImplemented);
  EXPECT_EQ(component_->setIoMode(vst3::kOfflineProcessing), vst3::kResultOk);
}

// Ardour's scanner: initialize, sample size, every bus pair, then stop,
// deactivate and terminate a component it never activated.
TEST_F(ProcessorFixture, AnswersTheScannersSequence) {
  ASSERT_EQ(component_->initialize(host_.get()), vst3::kResultOk);
  EXPECT_EQ(audio_->canProcessSampleSize(vst3::kSample32), vst3::kResultOk);
  int buses = 0;
  for (const vst3::MediaType type : {vst3::kAudio, vst3::kEvent}) {
    for (const vst3::BusDirection dir : {vst3::kInput, vst3::kOutput}) {
      for (vst3::int32 index = 0; index < component_->getBusCount(type, dir); ++index) {
        vst3::BusInfo info{};
        EXPECT_EQ(component_->getBusInfo(type, dir, index, &info), vst3::kResultOk);
        ++buses;
      }
    }
  }
  EXPECT_EQ(buses, 2);
  // Stopping and deactivating something that was never started must succeed, or the scanner's
  // sequence would end in an error.
  EXPECT_EQ(audio_->setProcessing(0), vst3::kResultOk);
  EXPECT_EQ(component_->setActive(0), vst3::kResultOk);
  EXPECT_EQ(component_->terminate(), vst3::kResultOk);
}

TEST_F(ProcessorFixture, InitializeOnceUntilTerminate) {
  EXPECT_EQ(component_->initialize(host_.get()), vst3::kResultOk);
  // A second initialize is turned down without an error code for bad arguments, and a terminate
  // makes the component ready again, even for a null host.
  EXPECT_EQ(component_->initialize(host_.get()), vst3::kResultFalse);
  EXPECT_EQ(component_->terminate(), vst3::kResultOk);
  EXPECT_EQ(component_->initialize(nullptr), vst3::kResultOk);
  EXPECT_EQ(component_->terminate(), vst3::kResultOk);
  // Back to the fixture's own reference: terminate let go of the host, and the refused second
  // initialize did not keep an extra one.
  EXPECT_EQ(host_->reference_count(), 1);
}

TEST_F(ProcessorFixture, SetupRefusalsKeepTheOldSetup) {
  struct Case {
    const char* what;
    vst3::int32 sample_size;
    vst3::int32 block;
    double rate;
  };
  // Each row spoils one field and keeps the others acceptable, so a refusal has a single cause.
  // NaN needs its own row because every ordered comparison with it is false, and a test for too
  // low or too high would let it through.
  const Case cases[] = {
      {"64-bit samples", vst3::kSample64, 512, 44100.0},
      {"7999 Hz", vst3::kSample32, 512, 7999.0},
      {"384000.5 Hz", vst3::kSample32, 512, 384000.5},
      {"NaN", vst3::kSample32, 512, std::nan("")},
      {"0 frames", vst3::kSample32, 0, 44100.0},
      {"over the runtime's block", vst3::kSample32, 1048577, 44100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vst3::ProcessSetup setup{vst3::kRealtime, c.sample_size, c.block, c.rate};
    EXPECT_EQ(audio_->setupProcessing(&setup), vst3::kInvalidArgument);
    // 2048 is the block size in force before any setup has succeeded; a refused setup must not
    // replace it, nor set a rate.
    EXPECT_EQ(object().core().max_block(), 2048);
  }
  EXPECT_EQ(audio_->setupProcessing(nullptr), vst3::kInvalidArgument);
  EXPECT_FALSE(object().core().negotiated_rate().has_value());

  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 512, 44100.0};
  ASSERT_EQ(audio_->setupProcessing(&setup), vst3::kResultOk);
  EXPECT_EQ(object().core().negotiated_rate(), 44100.0);
  EXPECT_EQ(object().core().rounded_rate(), 44100u);
  EXPECT_EQ(audio_->getLatencySamples(), 89u);
  ASSERT_EQ(component_->setActive(1), vst3::kResultOk);
  // A setup that would be fine while inactive is refused while active, so a host has to deactivate
  // before it changes the rate.
  setup.sampleRate = 48000.0;
  EXPECT_EQ(audio_->setupProcessing(&setup), vst3::kInvalidArgument);
  ASSERT_EQ(component_->setActive(0), vst3::kResultOk);

  // The buffers are sized for 1024 frames, so 513 fits them and only breaks the negotiated maximum
  // of 512. The processor is inactive here, yet the answer is kInvalidArgument and not
  // kResultFalse: the size is checked before the running state.
  ProcessCall call(1024, 44100.0);
  vst3::ProcessData& data = call.data(513);
  EXPECT_EQ(audio_->process(&data), vst3::kInvalidArgument);
}

// A zero-frame call with null outputs applies its events and automation
// whether or not the processor is set up or active.
TEST_F(ProcessorFixture, FlushCallAppliesEventsEvenBeforeSetup) {
  ProcessCall call(2048, 48000.0);
  const auto flush = [&] {
    vst3::ProcessData& data = call.data(0);
    data.outputs = nullptr;
    data.numOutputs = 0;
    EXPECT_EQ(audio_->process(&data), vst3::kResultOk);
    call.input_events().clear();
    call.input_changes().clear();
  };
  // Before setup: the value survives setup, which keeps the runtime's state.
  call.input_changes().add(0, 0, 0.75);
  flush();
  ASSERT_EQ(component_->initialize(host_.get()), vst3::kResultOk);
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 2048, 48000.0};
  ASSERT_EQ(audio_->setupProcessing(&setup), vst3::kResultOk);
  const std::vector<std::uint8_t> bytes = state_bytes();
  // Skips the four length bytes to reach the JSON text.
  const auto state =
      synth_host::host_state_decode_json(std::string(bytes.begin() + 4, bytes.end()));
  ASSERT_TRUE(state.has_value());
  // Compares the bits of the double, so the automated value must come back exactly and not merely
  // close.
  EXPECT_EQ(state->normalized_bits[0], std::bit_cast<std::uint64_t>(0.75));

  // Set up but not active: a note started by a flush sounds once processing.
  add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
  flush();
  ASSERT_EQ(component_->setActive(1), vst3::kResultOk);
  ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);
  std::vector<float> left;
  // No event is added for these blocks, as flush() cleared the list. Whatever sounds in the 2048
  // frames must come from the note delivered while inactive.
  render(call, 4, 512, &left);
  float peak = 0.0f;
  for (const float s : left) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.01f);
}

TEST_F(ProcessorFixture, SilentAnswersWhenNotRunningOrLocked) {
  ProcessCall call(2048, 48000.0);
  const auto fill = [](vst3::ProcessData& data, float value) {
    for (int c = 0; c < 2; ++c) std::fill_n(data.outputs[0].channelBuffers32[c], 256, value);
  };
  struct Case {
    const char* what;
    bool active;
    bool processing;
    bool hold_render_lock;
  };
  // Starts fully running; each round then changes the state it inherits. The last round calls
  // setActive(1) on a component that is already active, and that must succeed too.
  start();
  for (const Case c :
       {Case{"inactive", false, false, false}, Case{"active, not processing", true, false, false},
        Case{"render lock held", true, true, true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(component_->setActive(c.active ? 1 : 0), vst3::kResultOk);
    if (c.processing) {
      ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);
    }
    vst3::ProcessData& data = call.data(256);
    // Non-zero contents, so the zeros checked below must have been written by process itself.
    fill(data, 7.0f);
    std::optional<PoisonMutex::Guard> held;
    // The guard is taken on this same thread and kept across the calls below. process therefore
    // must not wait for the lock: it has to see that it is taken and answer with silence.
    if (c.hold_render_lock) held.emplace(*object().core().render_lock().try_lock());
    EXPECT_EQ(audio_->process(&data), vst3::kResultFalse);
    if (c.hold_render_lock) {
      EXPECT_EQ(audio_->setProcessing(0), vst3::kResultFalse);
    }
    held.reset();
    // Bits 0 and 1, one for each of the two channels.
    EXPECT_EQ(data.outputs[0].silenceFlags, 3u);
    for (int ch = 0; ch < 2; ++ch) {
      for (int i = 0; i < 256; ++i) ASSERT_EQ(call.channel(ch)[i], 0.0f);
    }
  }
}

TEST_F(ProcessorFixture, BadOutputsStayUntouchedAndRefusedBlocksLeaveZeros) {
  start();
  // One float more than is checked. The misaligned channel starts at byte 2401 and its 256 frames
  // end at byte 3425, inside the storage, so alignment is all that is wrong with it.
  std::vector<float> storage(1024 + 1, 7.0f);
  float* left = storage.data();
  // Frames 100 to 255 of the left channel are also the first 156 frames of this one.
  float* overlapping = storage.data() + 100;
  float* misaligned = reinterpret_cast<float*>(reinterpret_cast<char*>(storage.data() + 600) + 1);
  float* right = storage.data() + 512;
  struct Case {
    const char* what;
    float* left;
    float* right;
    int channels;
  };
  for (const Case c :
       {Case{"overlap", left, overlapping, 2}, Case{"misaligned", left, misaligned, 2},
        Case{"null channel", left, nullptr, 2}, Case{"mono", left, right, 1}}) {
    SCOPED_TRACE(c.what);
    std::fill(storage.begin(), storage.end(), 7.0f);
    float* channels[2] = {c.left, c.right};
    vst3::AudioBusBuffers bus{};
    bus.numChannels = c.channels;
    // A value that differs from both the 3 of a silent block and the 0 of a sounding one, so any
    // write to the flags is visible.
    bus.silenceFlags = 0xF0;
    bus.channelBuffers32 = channels;
    vst3::ProcessData data{};
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = 256;
    data.numOutputs = 1;
    data.outputs = &bus;
    EXPECT_EQ(audio_->process(&data), vst3::kInvalidArgument);
    EXPECT_EQ(bus.silenceFlags, 0xF0u);
    for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(storage[i], 7.0f) << i;
  }

  // A block the runtime refuses (events out of order) gets zeros, not stale memory.
  ProcessCall call(2048, 48000.0);
  // Offset 100 comes before offset 50. Unlike the cases above, the output buffers are usable, so
  // the refused call can and must clear them.
  add_note(call, vst3::Event::kNoteOnEvent, 100, 60);
  add_note(call, vst3::Event::kNoteOnEvent, 50, 64);
  vst3::ProcessData& data = call.data(256);
  for (int ch = 0; ch < 2; ++ch) std::fill_n(data.outputs[0].channelBuffers32[ch], 256, 7.0f);
  EXPECT_EQ(audio_->process(&data), vst3::kInvalidArgument);
  EXPECT_EQ(data.outputs[0].silenceFlags, 3u);
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < 256; ++i) ASSERT_EQ(call.channel(ch)[i], 0.0f);
  }
}

TEST_F(ProcessorFixture, BadInputFailsEvenAFlushCall) {
  start();
  // An event list whose count is negative, which a loop over the events would treat as empty;
  // process has to refuse it explicitly.
  struct NegativeEvents final : test::vst3_host::HostObject<vst3::IEventList> {
    ~NegativeEvents() override = default;
    vst3::int32 getEventCount() override { return -1; }
    vst3::tresult getEvent(vst3::int32, vst3::Event*) override { return vst3::kResultFalse; }
    vst3::tresult addEvent(vst3::Event*) override { return vst3::kResultFalse; }
  } negative;
  ProcessCall call(2048, 48000.0);
  // Zero frames takes the flush path, which must check its input just like a block with audio.
  for (const vst3::int32 frames : {0, 256}) {
    vst3::ProcessData& data = call.data(frames);
    data.inputEvents = &negative;
    EXPECT_EQ(audio_->process(&data), vst3::kInvalidArgument) << frames;
  }
  vst3::ProcessData& data = call.data(256);
  // The processor has no audio input, so a call that brings one is refused. Each spoiled field is
  // put back before the next is tried, to keep one cause per refusal.
  data.numInputs = 1;
  EXPECT_EQ(audio_->process(&data), vst3::kInvalidArgument);
  data.numInputs = 0;
  data.symbolicSampleSize = vst3::kSample64;
  EXPECT_EQ(audio_->process(&data), vst3::kInvalidArgument);
  data.symbolicSampleSize = vst3::kSample32;
  data.numSamples = -1;
  EXPECT_EQ(audio_->process(&data), vst3::kInvalidArgument);
  EXPECT_EQ(audio_->process(nullptr), vst3::kInvalidArgument);
}

TEST_F(ProcessorFixture, NoteAtAnOffsetStartsThereAtMiddleC) {
  start();
  ProcessCall call(2048, 48000.0);
  // Inside the block and leaving room for the latency: 301 + 89 = 390, so 122 frames of the 512
  // remain in which the note can be heard.
  constexpr vst3::int32 kOffset = 301;
  add_note(call, vst3::Event::kNoteOnEvent, kOffset, 60);
  vst3::ProcessData& data = call.data(512);
  ASSERT_EQ(audio_->process(&data), vst3::kResultOk);
  for (int ch = 0; ch < 2; ++ch) {
    // Exact zeros up to the event, on both channels; a voice started at the top of the block would
    // fail here.
    for (int i = 0; i < kOffset; ++i) ASSERT_EQ(call.channel(ch)[i], 0.0f) << ch << " " << i;
    bool sounds = false;
    for (int i = kOffset; i < 512; ++i) sounds = sounds || call.channel(ch)[i] != 0.0f;
    EXPECT_TRUE(sounds);
  }
  EXPECT_EQ(data.outputs[0].silenceFlags, 0u);
  call.input_events().clear();
  std::vector<float> left;
  render(call, 20, 2048, nullptr);  // past the attack and decay
  // 48 blocks are 98304 frames, about two seconds at 48 kHz. The tolerance of 3 cents is roughly
  // 0.45 Hz at middle C.
  render(call, 48, 2048, &left);
  EXPECT_NEAR(test::cents(test::fundamental_frequency(left, 48000.0, kMiddleC), kMiddleC), 0.0,
              3.0);
}

// Output effects whose only work is a known delay: an expander with a
// 96-frame lookahead that never expands (ratio 1, no attenuation).
fx::EffectDocument lookahead_effects() {
  fx::EffectDocument document = fx::effect_document_passthrough();
  fx::EffectNodeSpec expander{
      1,
      fx::EffectKind{fx::ExpanderKind{fx::ExpanderLookahead::Short}},
      {{fx::EffectParameterId::Ratio, 1.0}, {fx::EffectParameterId::RangeDb, 0.0}},
      {{0, 1.0}}};
  // Has to come before the push_back, which moves the expander away.
  document.schema_version = fx::effect_node_minimal_schema_version(expander);
  document.nodes.push_back(std::move(expander));
  // The id given to the expander above, so the document's output is taken from it.
  document.output = 1;
  return document;
}

// A sound whose note is one frame of sound at its start: the gate less the
// gate one frame earlier.
constexpr std::string_view kImpulsePatch = R"({
  "schema_version": 1,
  "name": "Impulse",
  "nodes": [
    {"id": 1, "kind": {"type": "performance"}},
    {"id": 2, "kind": {"type": "unit_delay"}},
    {"id": 3, "kind": {"type": "math", "operation": "subtract"}},
    {"id": 4, "kind": {"type": "output"}}
  ],
  "cables": [
    {"from": [1, 2], "to": [2, 0], "scale": 1, "offset": 0},
    {"from": [1, 2], "to": [3, 0], "scale": 1, "offset": 0},
    {"from": [2, 0], "to": [3, 1], "scale": 1, "offset": 0},
    {"from": [3, 0], "to": [4, 0], "scale": 1, "offset": 0}
  ],
  "output": 4,
  "voice": {
    "envelope": {"attack_ms": 0.5, "decay_ms": 1, "sustain": 1, "release_ms": 2},
    "velocity_amount": 0,
    "gain": 1
  },
  "macros": []
})";

// Installs the patch `patch_json`, with `effects` as its output effects,
// through the component's setState.
void install_sound(vst3::IComponent& component, std::string_view patch_json,
                   const std::optional<fx::EffectDocument>& effects = std::nullopt) {
  // Goes from patch text to patch, to an initial host state, to JSON, to a length-prefixed stream.
  // A failed ASSERT returns from this helper alone, so a caller that must stop checks
  // HasFatalFailure afterwards.
  auto patch = synth::decode_patch_json(patch_json);
  ASSERT_TRUE(patch.has_value()) << synth::fmt_patch_document_error(patch.error());
  auto initial = synth_host::initial_host_state_automatic(*patch);
  ASSERT_TRUE(initial.has_value()) << synth_host::host_error_text(initial.error());
  synth_host::State state = initial->state;
  state.output_effects = effects;
  // Computed after the effects are stored, since the version a state requires is worked out from
  // its contents.
  state.version = synth_host::host_state_required_version(state);
  const auto json = synth_host::host_state_encode_json(state);
  ASSERT_TRUE(json.has_value());
  std::vector<std::uint8_t> stream(4);
  // Writes the JSON size in little-endian order. The multiplication binds before the shift, so a
  // size of 0x1234 becomes the bytes 34 12 00 00.
  for (int b = 0; b < 4; ++b) stream[b] = static_cast<std::uint8_t>(json->size() >> 8 * b);
  stream.insert(stream.end(), json->begin(), json->end());
  Ref<MemoryStream> in(new MemoryStream(stream));
  ASSERT_EQ(component.setState(in.get()), vst3::kResultOk);
}

// The clean-modulation FM fixture: a phase-modulated operator on the
// reconstructed phase law plays middle C in the plug-in as in the program.
TEST_F(ProcessorFixture, CleanModulationFixturePlaysMiddleC) {
  std::ifstream in(std::string(VT_PLAYED_FIXTURES) + "/clean_modulation_fm.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_EQ(component_->initialize(host_.get()), vst3::kResultOk);
  // Installed between initialize and setupProcessing, so the setup below must keep the sound
  // already in place.
  install_sound(*component_, text.str());
  if (::testing::Test::HasFatalFailure()) return;
  vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 2048, 48000.0};
  ASSERT_EQ(audio_->setupProcessing(&setup), vst3::kResultOk);
  ASSERT_EQ(component_->setActive(1), vst3::kResultOk);
  ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);
  ProcessCall call(2048, 48000.0);
  add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
  render(call, 20, 2048, nullptr);
  std::vector<float> left;
  render(call, 24, 2048, &left);
  // Five cents are about 0.76 Hz at middle C, measured over 24 blocks, or roughly one second.
  EXPECT_NEAR(test::cents(test::fundamental_frequency(left, 48000.0, kMiddleC), kMiddleC), 0.0,
              5.0);
}

// A sound that is the modulation wheel itself: silent at rest.
constexpr std::string_view kWheelPatch = R"({
  "schema_version": 1,
  "name": "Wheel",
  "nodes": [
    {"id": 1, "kind": {"type": "performance"}},
    {"id": 2, "kind": {"type": "output"}}
  ],
  "cables": [
    {"from": [1, 5], "to": [2, 0], "scale": 1, "offset": 0}
  ],
  "output": 2,
  "voice": {
    "envelope": {"attack_ms": 0.5, "decay_ms": 1, "sustain": 1, "release_ms": 2},
    "velocity_amount": 0,
    "gain": 1
  },
  "macros": []
})";

// A host compensates the latency the processor reports, so a note must
// sound exactly that many frames after its event: from the first block
// after activation, after a reset, at every rate and block size.
TEST_F(ProcessorFixture, ImpulseNotesLandExactlyAtTheReportedLatency) {
  struct Effects {
    const char* what;
    std::optional<fx::EffectDocument> document;
    vst3::uint32 latency;
  };
  // The second row adds the lookahead to the processor's own delay: 89 + 96 = 185 frames.
  const Effects effects[] = {{"no output effects", std::nullopt, 89},
                             {"a 96-frame lookahead", lookahead_effects(), 89 + 96}};
  for (const Effects& e : effects) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
      for (const vst3::int32 block : {1, 32, 512, 4096}) {
        SCOPED_TRACE(::testing::Message() << e.what << ", " << rate << " Hz, blocks of " << block);
        // Gives each of the 24 combinations a processor of its own, so no voice or setting carries
        // over. The calls stay paired: the framework's SetUp made the first processor and its
        // TearDown releases the last.
        ProcessorFixture::TearDown();
        ProcessorFixture::SetUp();
        ASSERT_EQ(component_->initialize(host_.get()), vst3::kResultOk);
        install_sound(*component_, kImpulsePatch, e.document);
        if (::testing::Test::HasFatalFailure()) return;

        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 4096, rate};
        ASSERT_EQ(audio_->setupProcessing(&setup), vst3::kResultOk);
        // The reported figure must already include the installed effects once setup is done,
        // before activation.
        ASSERT_EQ(audio_->getLatencySamples(), e.latency);
        ASSERT_EQ(component_->setActive(1), vst3::kResultOk);
        ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);

        ProcessCall call(4096, rate);
        // Enough blocks to cover the latency twice plus 256 frames. For 89 frames that is 434: 435
        // blocks of 1, 14 blocks of 32, and one block of 512 or 4096. The cast covers the whole
        // sum, so the division is between integers.
        const int blocks = static_cast<int>(e.latency * 2 + 256) / block + 1;
        const auto expect_one_impulse = [&](const std::vector<float>& left, std::size_t at) {
          // Without this bound, an impulse beyond the rendered samples would pass unnoticed if all
          // of them were zero.
          ASSERT_LT(at, left.size());
          for (std::size_t i = 0; i < left.size(); ++i) {
            if (i == at) {
              EXPECT_NE(left[i], 0.0f) << "no impulse at " << at;
            } else if (left[i] != 0.0f) {
              // Reports the first stray frame and stops, because a sustained sound would otherwise
              // give one failure per frame.
              ADD_FAILURE() << "sound at " << i << " beside the impulse at " << at;
              return;
            }
          }
        };
        // At the first frame of the first block after activation.
        add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
        std::vector<float> left;
        render(call, blocks, block, &left);
        // The gate runs 0, 1, 1, and the patch subtracts its previous value: 1 - 0 = 1, then 1 - 1
        // = 0. One non-zero frame is left, and it must sit at the latency exactly.
        expect_one_impulse(left, e.latency);
        add_note(call, vst3::Event::kNoteOffEvent, 0, 60);
        // Renders at least 2048 frames whatever the block size. Even at 96 kHz that is 21 ms, well
        // past the patch's release of 2 ms.
        render(call, 2048 / block + 1, block, nullptr);

        // Stopping and starting resets the processor; the next note must land with the same delay
        // as the first.
        ASSERT_EQ(audio_->setProcessing(0), vst3::kResultOk);
        ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);
        // Inside a block wherever blocks are longer than one frame.
        const vst3::int32 offset = block > 1 ? block / 2 + 1 : 0;
        add_note(call, vst3::Event::kNoteOnEvent, offset, 64);
        // render() appends, so the first note's samples have to go or the expected index would be
        // wrong.
        left.clear();
        render(call, blocks, block, &left);
        expect_one_impulse(left, offset + e.latency);
        // Ends the test at the first failing combination; HasFailure also counts the non-fatal
        // checks made in the lambda.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Root mean square of the samples, squared in double so that quiet signals keep their precision.
// The list must not be empty: zero divided by zero gives NaN.
double block_rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// A host turns the MIDI controllers it receives into changes of the
// parameters the controller's mapping names (Ardour does this for every
// region and input); each of them must reach the sound.
TEST_F(ProcessorFixture, MidiControllersThroughTheControllersMappingChangeTheSound) {
  void* made = nullptr;
  ASSERT_EQ(
      factory_->createInstance(kControllerClassId.data(), vst3::iid::IMidiMapping.data(), &made),
      vst3::kResultOk);
  auto* mapping = static_cast<vst3::IMidiMapping*>(made);
  // Looks the parameter up through the mapping for each use, so the test follows the path of a
  // host and does not rely on parameter numbers of its own.
  const auto mapped = [&](vst3::int16 channel, vst3::CtrlNumber number) {
    vst3::ParamID id = 0;
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, channel, number, &id), vst3::kResultOk)
        << number;
    return id;
  };
  // 1 and 64 are MIDI controller numbers. 129 lies above their range of 0 to 127; VST3 uses it to
  // map pitch bend like a controller.
  constexpr vst3::CtrlNumber kModWheel = 1, kSustain = 64, kPitchBend = 129;
  start();
  // What a note on channel `channel` sounds like with controller `number`
  // at `value` from the note's start, after `release` frames of its key
  // being up; the left channel of the last two blocks.
  const auto play = [&](vst3::int16 channel, vst3::CtrlNumber number, double value, bool release) {
    ProcessCall call(2048, 48000.0);
    vst3::Event on = note_event(vst3::Event::kNoteOnEvent, 0, 60);
    on.busIndex = 0;
    on.noteOn.channel = channel;
    call.input_events().addEvent(&on);
    // At offset 0 of the same block as the note-on, so the controller already applies when the
    // note begins.
    call.input_changes().add(mapped(channel, number), 0, value);
    render(call, 20, 2048, nullptr);
    if (release) {
      vst3::Event off = note_event(vst3::Event::kNoteOffEvent, 0, 60);
      off.noteOff.channel = channel;
      call.input_events().addEvent(&off);
      render(call, 20, 2048, nullptr);  // 0.85 s: far past the 250 ms release
    }
    std::vector<float> left;
    render(call, 2, 2048, &left);
    // Back to rest, so the next note starts from the defaults.
    vst3::Event off = note_event(vst3::Event::kNoteOffEvent, 0, 60);
    off.noteOff.channel = channel;
    call.input_events().addEvent(&off);
    // All three controllers are reset whichever one was used. Bend rests at 0.5, the middle of its
    // normalized range, while pedal and wheel rest at 0. With the pedal still down, the note would
    // ring into the next call.
    call.input_changes().add(mapped(channel, kPitchBend), 0, 0.5);
    call.input_changes().add(mapped(channel, kSustain), 0, 0.0);
    call.input_changes().add(mapped(channel, kModWheel), 0, 0.0);
    render(call, 30, 2048, nullptr);
    return left;
  };
  for (const vst3::int16 channel : {0, 9, 15}) {
    SCOPED_TRACE(channel);
    // Two semitones up: 261.63 Hz times 2 to the power 1/6, about 293.66 Hz.
    const double up = kMiddleC * std::exp2(2.0 / 12.0);
    const std::vector<float> bent = play(channel, kPitchBend, 1.0, false);
    EXPECT_NEAR(test::cents(test::fundamental_frequency(bent, 48000.0, up), up), 0.0, 3.0);
    // Same note and same release, with the pedal down here and up on the next line. The pair shows
    // that the pedal, and not a slow release, keeps the sound going.
    EXPECT_GT(block_rms(play(channel, kSustain, 1.0, true)), 1e-2);
    EXPECT_LT(block_rms(play(channel, kSustain, 0.0, true)), 1e-4);
  }
  // The initial sound ignores the wheel; one that plays it shows it.
  install_sound(*component_, kWheelPatch);
  for (const vst3::int16 channel : {0, 9, 15}) {
    SCOPED_TRACE(channel);
    // Exactly zero, not just quiet: the patch sends the wheel's value straight to its output, so a
    // wheel at rest yields zero samples.
    EXPECT_EQ(block_rms(play(channel, kModWheel, 0.0, false)), 0.0);
    EXPECT_GT(block_rms(play(channel, kModWheel, 1.0, false)), 1e-2);
  }
  // createInstance gave this test the reference, and the fixture knows nothing of it.
  mapping->release();
}

TEST_F(ProcessorFixture, PitchBendEndsMoveTheNoteTwoSemitones) {
  start();
  for (const double bend : {0.0, 1.0}) {
    SCOPED_TRACE(bend);
    ProcessCall call(2048, 48000.0);
    add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
    // Here the bend parameter is addressed by its number, without the controller's mapping.
    call.input_changes().add(0x10000, 0, bend);
    render(call, 20, 2048, nullptr);
    std::vector<float> left;
    render(call, 48, 2048, &left);
    // About 233.08 Hz for a bend of 0 and 293.66 Hz for a bend of 1, two semitones either side of
    // middle C.
    const double expected = kMiddleC * std::exp2((bend == 0.0 ? -2.0 : 2.0) / 12.0);
    EXPECT_NEAR(test::cents(test::fundamental_frequency(left, 48000.0, expected), expected), 0.0,
                3.0);
    add_note(call, vst3::Event::kNoteOffEvent, 0, 60);
    // The same processor plays the second pass, so the bend returns to its centre and the old note
    // fades out first.
    call.input_changes().add(0x10000, 0, 0.5);
    render(call, 30, 2048, nullptr);
  }
}

TEST_F(ProcessorFixture, SustainPedalHoldsAReleasedNote) {
  start();
  // Indexed by the pedal flag: element 0 is the level without the pedal, element 1 with it.
  double level[2] = {};
  for (const bool pedal : {false, true}) {
    ProcessCall call(2048, 48000.0);
    call.input_changes().add(0x11000, 0, pedal ? 1.0 : 0.0);
    add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
    render(call, 10, 2048, nullptr);
    add_note(call, vst3::Event::kNoteOffEvent, 0, 60);
    render(call, 20, 2048, nullptr);  // 0.85 s: far past the 250 ms release
    std::vector<float> left;
    render(call, 2, 2048, &left);
    level[pedal] = block_rms(left);
    // Lifts the pedal and lets the held note die away, so that it cannot sound on after this pass.
    call.input_changes().add(0x11000, 0, 0.0);
    render(call, 30, 2048, nullptr);
  }
  EXPECT_LT(level[0], 1e-4);
  EXPECT_GT(level[1], 1e-2);
}

// Stopping and restarting processing silences the held note; the note
// played right after must sound, although the old voice is still fading.
TEST_F(ProcessorFixture, FirstNoteAfterRestartingProcessingSounds) {
  start();
  ProcessCall call(2048, 48000.0);
  add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
  render(call, 2, 2048, nullptr);
  ASSERT_EQ(audio_->setProcessing(0), vst3::kResultOk);
  ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);
  // The same key again, with no note-off in between: the first note was still held when processing
  // stopped.
  add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
  render(call, 10, 2048, nullptr);  // long past the old voice's fade
  std::vector<float> left;
  render(call, 2, 2048, &left);
  EXPECT_GT(block_rms(left), 1e-2);
}

TEST_F(ProcessorFixture, SlotAutomationReachesTheSavedState) {
  start();
  const std::vector<std::uint8_t> initial = state_bytes();
  const auto before =
      synth_host::host_state_decode_json(std::string(initial.begin() + 4, initial.end()));
  ASSERT_TRUE(before.has_value());
  // Slot 0 must be bound to something, so that the automation below moves a slot in use.
  ASSERT_TRUE(before->bindings[0].has_value());
  ProcessCall call(2048, 48000.0);
  add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
  // A ramp across the block, then a point at its last frame.
  call.input_changes().add(0, 0, 0.0);
  // The argument 0 is the position of the queue in the list, not a parameter id. It is the queue
  // the line above created, so parameter 0 gets 0.0 at frame 0 and 1.0 at frame 511.
  call.input_changes().getParameterData(0)->addPoint(511, 1.0, nullptr);
  render(call, 1, 512, nullptr);
  // A block without changes: the ramp's last value must stay in force rather than fall back.
  render(call, 1, 512, nullptr);
  const std::vector<std::uint8_t> bytes = state_bytes();
  const auto after =
      synth_host::host_state_decode_json(std::string(bytes.begin() + 4, bytes.end()));
  ASSERT_TRUE(after.has_value());
  // The end of the ramp, bit for bit; neither its first point nor a value in between may be saved.
  EXPECT_EQ(after->normalized_bits[0], std::bit_cast<std::uint64_t>(1.0));
}

TEST_F(ProcessorFixture, StateRoundTripsByteForByteAndRefusalsKeepIt) {
  start();
  const std::vector<std::uint8_t> saved = state_bytes();
  ASSERT_GT(saved.size(), 4u);
  // The length is stored with its lowest byte first and does not count its own four bytes.
  const std::uint32_t length = saved[0] | saved[1] << 8 | saved[2] << 16 | saved[3] << 24;
  EXPECT_EQ(length, saved.size() - 4);

  Ref<MemoryStream> slow(new MemoryStream(saved));
  // Each read now yields one byte at most, so setState has to keep reading until it has both the
  // length and the body.
  slow->set_chunk_cap(1);
  ASSERT_EQ(component_->setState(slow.get()), vst3::kResultOk);
  EXPECT_EQ(state_bytes(), saved);

  std::vector<std::uint8_t> oversized = saved;
  oversized[0] = 0x01;
  oversized[1] = 0x00;
  oversized[2] = 0x20;
  oversized[3] = 0x04;  // 0x4200001
  // Keeps the original length but lacks the last byte, so the stream ends before the body is
  // complete.
  std::vector<std::uint8_t> short_body(saved.begin(), saved.end() - 1);
  // The length of 3 is right, which leaves the text itself as the reason for the refusal.
  std::vector<std::uint8_t> not_json = {3, 0, 0, 0, 'a', 'b', 'c'};
  std::vector<std::uint8_t> empty = {0, 0, 0, 0};
  for (const auto* bytes : {&oversized, &short_body, &not_json, &empty}) {
    Ref<MemoryStream> stream(new MemoryStream(*bytes));
    EXPECT_EQ(component_->setState(stream.get()), vst3::kInvalidArgument);
  }
  Ref<MemoryStream> failing(new MemoryStream(saved));
  failing->set_chunk_cap(64);
  // Fails partway, after some reads have already delivered data. The stream's kInternalError is
  // not passed on; setState answers kInvalidArgument.
  failing->fail_call(MemoryStream::Operation::kRead, 5, vst3::kInternalError);
  EXPECT_EQ(component_->setState(failing.get()), vst3::kInvalidArgument);
  EXPECT_EQ(component_->setState(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(component_->getState(nullptr), vst3::kInvalidArgument);
  // After all the refusals the state is still the saved one, byte for byte, so none of them was
  // applied in part.
  EXPECT_EQ(state_bytes(), saved);

  Ref<MemoryStream> refusing(new MemoryStream());
  refusing->fail_call(MemoryStream::Operation::kWrite, 2, vst3::kResultFalse);
  // A write that the stream refuses must surface in getState's result, or a host would keep a
  // truncated state.
  EXPECT_EQ(component_->getState(refusing.get()), vst3::kResultFalse);
}

TEST_F(ProcessorFixture, HundredActivateProcessCycles) {
  ASSERT_EQ(component_->initialize(host_.get()), vst3::kResultOk);
  ProcessCall call(2048, 48000.0);
  for (int cycle = 0; cycle < 100; ++cycle) {
    // Block size changes with odd and even cycles and the rate with every third, so both rates
    // meet both sizes: cycle 0 has 512 at 44100, cycle 1 has 256 at 48000, cycle 3 has 256 at
    // 44100.
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, cycle % 2 ? 256 : 512,
                             cycle % 3 ? 48000.0 : 44100.0};
    ASSERT_EQ(audio_->setupProcessing(&setup), vst3::kResultOk) << cycle;
    ASSERT_EQ(component_->setActive(1), vst3::kResultOk);
    ASSERT_EQ(audio_->setProcessing(1), vst3::kResultOk);
    add_note(call, vst3::Event::kNoteOnEvent, 3, 60 + cycle % 12);
    // Blocks of 256 fit both negotiated sizes. The note is not released, so every cycle stops and
    // deactivates with a key still down.
    render(call, 2, 256, nullptr);
    ASSERT_EQ(audio_->setProcessing(0), vst3::kResultOk);
    ASSERT_EQ(component_->setActive(0), vst3::kResultOk);
  }
  EXPECT_EQ(component_->terminate(), vst3::kResultOk);
}

TEST_F(ProcessorFixture, HundredInstancesComeAndGo) {
  for (int instance = 0; instance < 100; ++instance) {
    void* made = nullptr;
    ASSERT_EQ(
        factory_->createInstance(kProcessorClassId.data(), vst3::iid::IComponent.data(), &made),
        vst3::kResultOk);
    auto* component = static_cast<vst3::IComponent*>(made);
    ASSERT_EQ(component->initialize(host_.get()), vst3::kResultOk);
    // Released without terminate every other time: teardown does its work.
    if (instance % 2 == 0) {
      ASSERT_EQ(component->terminate(), vst3::kResultOk);
    }
    // Both ways of ending must drop the last reference here, with nothing left holding the
    // component.
    ASSERT_EQ(component->release(), 0u);
  }
  // Instances released without terminate must have let go of the host as well; each one that did
  // not would add to this count.
  EXPECT_EQ(host_->reference_count(), 1);
}

TEST_F(ProcessorFixture, ProcessIsRealTimeSafe) {
  start();
  ProcessCall call(2048, 48000.0);
  add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
  call.input_changes().add(0, 0, 0.25);
  call.input_changes().add(0x10000, 10, 0.6);
  // Prepared ahead of the scope, so that the host-side setup is not measured along with process.
  vst3::ProcessData& data = call.data(512);
  {
    test::RealTimeScope real_time;
    // The lists are not cleared between calls, so all eight blocks deliver the same note-on and
    // both parameter changes.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(audio_->process(&data), vst3::kResultOk);
  }
  call.input_changes().clear();
  vst3::ProcessData& flush = call.data(0);
  // Declared outside so the result can be checked once the scope has closed.
  vst3::tresult result = vst3::kResultFalse;
  {
    test::RealTimeScope real_time;
    result = audio_->process(&flush);
  }
  EXPECT_EQ(result, vst3::kResultOk);
}

TEST_F(ProcessorFixture, RendersInTheDefaultFloatEnvironmentAndRestoresTheHosts) {
  std::vector<float> renders[2];
  const cpu::FloatControlState ardour{cpu::FloatRounding::kNearest, true, true, true};
  for (int run = 0; run < 2; ++run) {
    // A new processor for each run, so the two renders start from the same state and differ only
    // in the caller's float settings.
    ProcessorFixture::TearDown();
    ProcessorFixture::SetUp();
    std::optional<cpu::ScopedFloatControl> host;
    // In place before start(), so setup and activation also run under these settings. The optional
    // ends with the loop body, after the check below.
    if (run == 1) host.emplace(ardour);
    start();
    ProcessCall call(2048, 48000.0);
    add_note(call, vst3::Event::kNoteOnEvent, 0, 60);
    render(call, 8, 512, &renders[run]);
    if (run == 1) {
      // process may switch the settings while it renders but has to put the caller's back before
      // it returns.
      EXPECT_EQ(cpu::read_float_control_state(), ardour);
    }
  }
  // Compares every sample for equality, with no tolerance: the host's float settings must not
  // alter the sound at all.
  EXPECT_EQ(renders[0], renders[1]);
}

}  // namespace
}  // namespace veltrane::plugin
