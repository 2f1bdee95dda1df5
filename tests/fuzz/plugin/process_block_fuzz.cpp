// Any bytes as one process call of a running processor: random events of
// every type and bus, random parameter queues and points, random block
// lengths. The call answers one of its three codes, a refused block leaves
// zeros, and the silence flags match the buffers; the processor keeps
// running across inputs, so what one block leaves behind meets the next.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/plugin/processor/audio_processor.hpp"
#include "platform/vst3/events.hpp"

namespace {

using namespace veltrane;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // Copies as many bytes as remain and leaves the rest of the value zero, so reads past the end
  // need no check by the caller. With 3 bytes left, an eight-byte take gets those 3 and five
  // zeros.
  template <class T>
  T take() {
    T value{};
    const std::size_t n = std::min(sizeof(T), size_ - std::min(at_, size_));
    std::memcpy(&value, data_ + at_, n);
    // Advances by the full size even on a short read, so the position may pass the end; that is
    // why the line computing n clamps it before subtracting, and why empty() compares with >=.
    at_ += sizeof(T);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Reference counting is a stub: the count is a constant 1 and release() deletes nothing, so the
// derived objects can be locals of the fuzz call or elements of a vector.
template <class Interface>
class Borrowed : public Interface {
 public:
  vst3::tresult queryInterface(const char*, void** obj) override {
    if (obj != nullptr) *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 addRef() override { return 1; }
  vst3::uint32 release() override { return 1; }
};

class FuzzEvents final : public Borrowed<vst3::IEventList> {
 public:
  std::vector<vst3::Event> events;
  // Added to the reported count only. At -1 an empty list reports -1 events, and a list of three
  // reports two; getEvent still checks against the real size.
  vst3::int32 count_bias = 0;
  vst3::int32 getEventCount() override {
    return static_cast<vst3::int32>(events.size()) + count_bias;
  }
  vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) override {
    if (index < 0 || index >= static_cast<vst3::int32>(events.size())) return vst3::kResultFalse;
    *e = events[static_cast<std::size_t>(index)];
    return vst3::kResultOk;
  }
  vst3::tresult addEvent(vst3::Event*) override { return vst3::kResultFalse; }
};

class FuzzQueue final : public Borrowed<vst3::IParamValueQueue> {
 public:
  vst3::ParamID id = 0;
  std::vector<std::pair<vst3::int32, double>> points;
  vst3::ParamID getParameterId() override { return id; }
  vst3::int32 getPointCount() override { return static_cast<vst3::int32>(points.size()); }
  vst3::tresult getPoint(vst3::int32 index, vst3::int32* offset, double* value) override {
    if (index < 0 || index >= getPointCount()) return vst3::kResultFalse;
    *offset = points[static_cast<std::size_t>(index)].first;
    *value = points[static_cast<std::size_t>(index)].second;
    return vst3::kResultOk;
  }
  vst3::tresult addPoint(vst3::int32, double, vst3::int32*) override { return vst3::kResultFalse; }
};

class FuzzChanges final : public Borrowed<vst3::IParameterChanges> {
 public:
  std::vector<FuzzQueue> queues;
  vst3::int32 getParameterCount() override { return static_cast<vst3::int32>(queues.size()); }
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    // The pointer goes into the vector, so it holds only while no queue is added. The fuzz call
    // fills the list before it calls process.
    return &queues[static_cast<std::size_t>(index)];
  }
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID*, vst3::int32*) override {
    return nullptr;
  }
};

constexpr vst3::int32 kMaxBlock = 256;

plugin::AudioProcessor* running_processor() {
  // Built once, on the first input, and never released. The || chain fixes the order: initialise,
  // set up, activate, start processing; a failed step aborts before the next one runs.
  static plugin::AudioProcessor* processor = [] {
    plugin::AudioProcessor* made = plugin::new_audio_processor();
    if (made == nullptr) std::abort();
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, kMaxBlock, 48000.0};
    if (made->initialize(nullptr) != vst3::kResultOk ||
        made->setupProcessing(&setup) != vst3::kResultOk || made->setActive(1) != vst3::kResultOk ||
        made->setProcessing(1) != vst3::kResultOk) {
      std::abort();
    }
    return made;
  }();
  return processor;
}

// Mostly ids the processor knows, sometimes any.
vst3::ParamID parameter_id(std::uint16_t pick) {
  switch (pick % 4) {
    case 0:
      return pick % 1024;
    case 1:
      return 0x10000 + pick % 80;
    case 2:
      return 0x11000 + pick % 16;
    default:
      // Adds 0, 1 or 2 times 0x10000 to the pick: 7 gives 7 % 3 = 1, so 0x10007.
      return 0x10000u * (pick % 3) + pick;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plugin::AudioProcessor* processor = running_processor();
  Bytes in(data, size);
  // Ranges from 0 to 257, so empty blocks occur and 257 is the one length above the agreed
  // maximum.
  const auto frames = static_cast<vst3::int32>(in.take<std::uint16_t>() % (kMaxBlock + 2));
  FuzzEvents events;
  events.count_bias = in.take<std::uint8_t>() == 0xFF ? -1 : 0;
  const std::size_t event_count = in.take<std::uint8_t>() % 12;
  for (std::size_t i = 0; i < event_count && !in.empty(); ++i) {
    vst3::Event e{};
    const std::uint8_t kind = in.take<std::uint8_t>();
    // Sixteen of the 256 byte values give the legacy controller type, which a remainder of 8 could
    // not reach otherwise.
    e.type = kind < 240 ? static_cast<vst3::uint16>(kind % 8) : vst3::Event::kLegacyMIDICCOutEvent;
    e.busIndex = in.take<std::uint8_t>() == 7 ? 1 : 0;
    // The remainder keeps the sign, so offsets run from -263 to 263: before the block, inside it
    // and past its end.
    e.sampleOffset = static_cast<vst3::int32>(in.take<std::int16_t>() % (kMaxBlock + 8));
    // The payload's bytes as the host would fill them: any pattern.
    const auto payload = in.take<std::array<std::uint8_t, 16>>();
    std::memcpy(&e.noteOn, payload.data(), payload.size());
    // The copied pattern would otherwise serve as a pointer to arbitrary memory.
    if (e.type == vst3::Event::kDataEvent) e.data.bytes = nullptr;
    // Events stay in the order drawn, not sorted by offset.
    events.events.push_back(e);
  }
  FuzzChanges changes;
  const std::size_t queue_count = in.take<std::uint8_t>() % 6;
  for (std::size_t q = 0; q < queue_count && !in.empty(); ++q) {
    FuzzQueue queue;
    queue.id = parameter_id(in.take<std::uint16_t>());
    const std::size_t points = in.take<std::uint8_t>() % 5;
    for (std::size_t p = 0; p < points && !in.empty(); ++p) {
      const auto offset = static_cast<vst3::int32>(in.take<std::int16_t>() % (kMaxBlock + 8));
      const std::uint8_t shape = in.take<std::uint8_t>();
      // Shapes 0 to 199 spread evenly over 0.0 to 1.0. Higher ones take eight raw bytes, which can
      // be NaN, infinite or far out of range.
      const double value = shape < 200 ? shape / 199.0 : in.take<double>();
      queue.points.emplace_back(offset, value);
    }
    changes.queues.push_back(queue);
  }

  // The 7.0 marks samples nobody wrote. Two extra samples keep index n inside the buffer even for
  // a full block of 256.
  std::vector<float> left(kMaxBlock + 2, 7.0f), right(kMaxBlock + 2, 7.0f);
  float* channels[2] = {left.data(), right.data()};
  vst3::AudioBusBuffers bus{};
  bus.numChannels = 2;
  bus.channelBuffers32 = channels;
  vst3::ProcessData call{};
  call.symbolicSampleSize = vst3::kSample32;
  call.numSamples = frames;
  call.numOutputs = 1;
  call.outputs = &bus;
  // These lists are locals while the processor lives on, so the pointers are good for this one
  // call.
  call.inputEvents = &events;
  call.inputParameterChanges = &changes;
  const vst3::tresult result = processor->process(&call);
  if (result != vst3::kResultOk && result != vst3::kResultFalse &&
      result != vst3::kInvalidArgument) {
    std::abort();
  }
  // An oversized block must be refused, and the buffer checks below are skipped for it.
  if (frames > kMaxBlock) {
    if (result != vst3::kInvalidArgument) std::abort();
    return 0;
  }
  const auto n = static_cast<std::size_t>(frames);
  // Separates a call that left the output alone, which skips the zero and silence checks, from one
  // that wrote to it.
  const bool untouched = std::all_of(left.begin(), left.end(), [](float x) { return x == 7.0f; });
  if (n > 0 && result == vst3::kInvalidArgument && !untouched) {
    // A refused block with good outputs leaves zeros, never stale memory.
    for (std::size_t i = 0; i < n; ++i) {
      if (left[i] != 0.0f || right[i] != 0.0f) std::abort();
    }
  }
  // An empty block is excluded because all_of over no samples is true and would demand both flags.
  if (n > 0 && !untouched) {
    const bool left_silent =
        std::all_of(left.begin(), left.begin() + frames, [](float x) { return x == 0.0f; });
    const bool right_silent =
        std::all_of(right.begin(), right.begin() + frames, [](float x) { return x == 0.0f; });
    // Bit 0 is left, bit 1 right: a silent left beside a sounding right must give exactly 1. A
    // missing flag aborts as a wrong one does, and a refused block that was zeroed must report 3.
    if (bus.silenceFlags != ((left_silent ? 1u : 0u) | (right_silent ? 2u : 0u))) std::abort();
  }
  // Nothing past the block is written.
  if (left[n] != 7.0f || right[n] != 7.0f) std::abort();
  return 0;
}
