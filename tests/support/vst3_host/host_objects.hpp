// The test host's objects, behaving as Ardour 7.3's do where a plug-in can
// tell the difference: host context, messages, attribute lists, state
// streams, event lists, parameter changes, component handler, connection
// proxy, and the pieces of a process call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/vst3_host/host_object.hpp"

namespace veltrane::test::vst3_host {

class AttributeList final : public HostObject<vst3::IAttributeList> {
 public:
  vst3::tresult setInt(AttrID id, vst3::int64 value) override;
  vst3::tresult getInt(AttrID id, vst3::int64* value) override;
  vst3::tresult setFloat(AttrID id, double value) override;
  vst3::tresult getFloat(AttrID id, double* value) override;
  vst3::tresult setString(AttrID id, const vst3::TChar* string) override;
  // Copies at most sizeInBytes / 2 units, the terminator included.
  vst3::tresult getString(AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) override;
  vst3::tresult setBinary(AttrID id, const void* data, vst3::uint32 sizeInBytes) override;
  // The bytes stay owned by the list.
  vst3::tresult getBinary(AttrID id, const void** data, vst3::uint32* sizeInBytes) override;

 private:
  std::map<std::string, vst3::int64> ints_;
  std::map<std::string, double> floats_;
  std::map<std::string, std::u16string> strings_;
  std::map<std::string, std::vector<std::uint8_t>> binaries_;
};

class Message final : public HostObject<vst3::IMessage> {
 public:
  Message();
  ~Message() override;
  vst3::FIDString getMessageID() override;
  void setMessageID(vst3::FIDString id) override;
  vst3::IAttributeList* getAttributes() override;

 private:
  std::optional<std::string> id_;
  AttributeList* attributes_;
};

// The host context given to initialize(). createInstance makes a message or
// an attribute list when one identifier names both class and interface.
class HostApplication final : public HostObject<vst3::IHostApplication> {
 public:
  explicit HostApplication(std::u16string name = u"Veltrane Test Host");
  vst3::tresult getName(vst3::TChar* name) override;
  vst3::tresult createInstance(char* cid, char* iid, void** obj) override;

 private:
  vst3::tresult unknown_interface_result() const override { return vst3::kResultFalse; }
  std::u16string name_;
};

// A state stream in memory. Reading at the end answers kResultOk with 0
// bytes, as Ardour's does.
class MemoryStream final : public HostObject<vst3::IBStream, vst3::ISizeableStream> {
 public:
  enum class Operation { kRead, kWrite, kSeek, kTell };

  explicit MemoryStream(std::vector<std::uint8_t> bytes = {});

  vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
  vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;
  vst3::tresult getStreamSize(vst3::int64* size) override;
  vst3::tresult setStreamSize(vst3::int64 size) override;

  // At most `bytes` move per read or write call: short reads and writes.
  void set_chunk_cap(vst3::int32 bytes) { chunk_cap_ = bytes; }
  // The `call`-th call (counted from 1) of `operation` fails with `result`
  // without moving anything.
  void fail_call(Operation operation, int call, vst3::tresult result);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::int64_t position() const { return position_; }
  int calls(Operation operation) const { return calls_[static_cast<int>(operation)]; }

 private:
  std::optional<vst3::tresult> scripted_failure(Operation operation);

  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
  vst3::int32 chunk_cap_ = 0;
  int calls_[4] = {};
  std::map<std::pair<int, int>, vst3::tresult> failures_;
};

class EventList final : public HostObject<vst3::IEventList> {
 public:
  vst3::int32 getEventCount() override;
  vst3::tresult getEvent(vst3::int32 index, vst3::Event* e) override;
  vst3::tresult addEvent(vst3::Event* e) override;

  const std::vector<vst3::Event>& events() const { return events_; }
  void clear() { events_.clear(); }

 private:
  std::vector<vst3::Event> events_;
};

class ParamValueQueue final : public HostObject<vst3::IParamValueQueue> {
 public:
  explicit ParamValueQueue(vst3::ParamID id) : id_(id) {}
  vst3::ParamID getParameterId() override { return id_; }
  vst3::int32 getPointCount() override;
  vst3::tresult getPoint(vst3::int32 index, vst3::int32* sampleOffset,
                         vst3::ParamValue* value) override;
  vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                         vst3::int32* index) override;

 private:
  vst3::ParamID id_;
  std::vector<std::pair<vst3::int32, vst3::ParamValue>> points_;
};

// Queues are borrowed by the plug-in: the changes object keeps them.
class ParameterChanges final : public HostObject<vst3::IParameterChanges> {
 public:
  ~ParameterChanges() override;
  vst3::int32 getParameterCount() override;
  vst3::IParamValueQueue* getParameterData(vst3::int32 index) override;
  vst3::IParamValueQueue* addParameterData(const vst3::ParamID* id, vst3::int32* index) override;

  // Adds one point to the queue of `id`.
  void add(vst3::ParamID id, vst3::int32 sample_offset, vst3::ParamValue value);
  void clear();

 private:
  std::vector<ParamValueQueue*> queues_;
};

// The host's run loop as Ardour 7.3's: not reference counted (addRef and
// release answer 1, queryInterface nothing), handlers kept as raw pointers,
// a null handler or 0 ms refused, one handler registered twice is two timers,
// and unregistering answers kResultOk whether the handler was found or not.
// Timers fire on the thread that advances the clock, each when its period
// has passed since it last fired.
class RunLoop final : public vst3::Linux::IRunLoop {
 public:
  using Clock = std::chrono::steady_clock;

  vst3::tresult queryInterface(const char* iid, void** obj) override;
  vst3::uint32 addRef() override { return 1; }
  vst3::uint32 release() override { return 1; }
  vst3::tresult registerEventHandler(vst3::Linux::IEventHandler* handler,
                                     vst3::Linux::FileDescriptor fd) override;
  vst3::tresult unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;
  vst3::tresult registerTimer(vst3::Linux::ITimerHandler* handler,
                              vst3::Linux::TimerInterval milliseconds) override;
  vst3::tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) override;

  // Moves the clock on by `duration`, firing every timer that falls due in
  // order of its due time; a callback may register or unregister timers.
  void advance(Clock::duration duration);
  Clock::time_point now() const { return now_; }
  // The periods of the registered timers, in registration order.
  std::vector<vst3::Linux::TimerInterval> periods() const;
  // What unregisterTimer answers from now on (kResultOk: it unregisters).
  void refuse_unregister(vst3::tresult result) { unregister_result_ = result; }
  int registrations() const { return registrations_; }
  // The descriptors being watched, and a readable one's callback, as the
  // host's main loop calls it.
  std::vector<vst3::Linux::FileDescriptor> watched() const;
  void signal(vst3::Linux::FileDescriptor fd);
  // What unregisterEventHandler answers from now on.
  void refuse_unregister_events(vst3::tresult result) { unregister_events_result_ = result; }

 private:
  struct Timer {
    std::uint64_t id;
    vst3::Linux::ITimerHandler* handler;
    vst3::Linux::TimerInterval period;
    Clock::time_point due;
  };
  Clock::time_point now_{};
  std::uint64_t next_id_ = 0;
  std::vector<Timer> timers_;
  std::map<vst3::Linux::FileDescriptor, vst3::Linux::IEventHandler*> event_handlers_;
  vst3::tresult unregister_result_ = vst3::kResultOk;
  vst3::tresult unregister_events_result_ = vst3::kResultOk;
  int registrations_ = 0;
};

// Records every call. Each method answers what was scripted for it
// (kResultOk otherwise), and `on_call` runs inside the call, so a test can
// call back into the plug-in re-entrantly. As Ardour's, one object is also
// the plug frame, which hands out the run loop without counting it.
class ComponentHandler final
    : public HostObject<vst3::IComponentHandler, vst3::IComponentHandler2, vst3::IPlugFrame> {
 public:
  enum class Kind {
    kBeginEdit,
    kPerformEdit,
    kEndEdit,
    kRestartComponent,
    kSetDirty,
    kRequestOpenEditor,
    kStartGroupEdit,
    kFinishGroupEdit,
    kResizeView
  };
  struct Call {
    Kind kind;
    vst3::ParamID id = 0;
    vst3::ParamValue value = 0.0;
    vst3::int32 flags = 0;  // restart flags; the dirty state
    std::string name;
  };

  vst3::tresult beginEdit(vst3::ParamID id) override;
  vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
  vst3::tresult endEdit(vst3::ParamID id) override;
  vst3::tresult restartComponent(vst3::int32 flags) override;
  vst3::tresult setDirty(vst3::TBool state) override;
  vst3::tresult requestOpenEditor(vst3::FIDString name) override;
  vst3::tresult startGroupEdit() override;
  vst3::tresult finishGroupEdit() override;
  vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;
  // Answers IRunLoop with the run loop's face, not counted, while offered.
  vst3::tresult queryInterface(const char* iid, void** obj) override;

  RunLoop& run_loop() { return run_loop_; }
  // Whether the frame answers IRunLoop (it does unless told otherwise).
  void offer_run_loop(bool offered) { run_loop_offered_ = offered; }

  void answer(Kind kind, vst3::tresult result);
  std::vector<Call> calls() const;
  std::function<void(const Call&)> on_call;

 private:
  vst3::tresult record(Call call);

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<Kind, vst3::tresult> answers_;
  RunLoop run_loop_;
  bool run_loop_offered_ = true;
};

// Stands between two connection points, as a host's proxy does: the
// plug-in's connect() and disconnect() receive the proxy, and notify() is
// forwarded to the peer on the calling thread (or dropped, or sent twice,
// or with its "payload" bytes rewritten).
class ConnectionProxy final : public HostObject<vst3::IConnectionPoint> {
 public:
  enum class Delivery { kForward, kDrop, kDuplicate, kRewrite };
  // The payload a message carries on instead of `payload`.
  using Rewrite = std::function<std::string(const std::string& payload)>;

  explicit ConnectionProxy(vst3::IConnectionPoint* source);
  ~ConnectionProxy() override;

  // Connects the source to `peer` through this proxy.
  vst3::tresult connect(vst3::IConnectionPoint* peer) override;
  vst3::tresult disconnect(vst3::IConnectionPoint* peer) override;
  vst3::tresult notify(vst3::IMessage* message) override;

  void set_delivery(Delivery delivery) { delivery_ = delivery; }
  // Delivery kRewrite: each message with a binary "payload" attribute is
  // forwarded with the rewritten payload in its place; others as they are.
  void set_rewrite(Rewrite rewrite) {
    rewrite_ = std::move(rewrite);
    delivery_ = Delivery::kRewrite;
  }
  int forwarded() const { return forwarded_; }
  // Messages handed to the proxy, whatever became of them.
  int offered() const { return offered_; }

 private:
  vst3::IConnectionPoint* source_;
  vst3::IConnectionPoint* peer_ = nullptr;
  Delivery delivery_ = Delivery::kForward;
  Rewrite rewrite_;
  int forwarded_ = 0;
  int offered_ = 0;
};

// Joins two plug-in connection points through a proxy each way; the pair
// disconnects them when it goes.
class Connection {
 public:
  Connection(vst3::IConnectionPoint* a, vst3::IConnectionPoint* b);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ConnectionProxy& a_to_b() { return *a_to_b_; }
  ConnectionProxy& b_to_a() { return *b_to_a_; }
  bool connected() const { return connected_; }

 private:
  Ref<ConnectionProxy> a_to_b_;
  Ref<ConnectionProxy> b_to_a_;
  vst3::IConnectionPoint* a_;
  vst3::IConnectionPoint* b_;
  bool connected_ = false;
};

// The storage of one process call: stereo float output, events and
// parameter changes in and out, and a transport context.
class ProcessCall {
 public:
  ProcessCall(vst3::int32 max_samples, double sample_rate, vst3::int32 output_channels = 2);
  ProcessCall(const ProcessCall&) = delete;
  ProcessCall& operator=(const ProcessCall&) = delete;
  ~ProcessCall();

  // The ProcessData for a block of `samples` frames; pointers stay valid as
  // long as this object does. `with_context` false passes no context.
  vst3::ProcessData& data(vst3::int32 samples, bool with_context = true);

  // Context as Ardour fills it: every validity bit, plus kPlaying when rolling.
  void set_transport(double tempo, bool playing, vst3::int64 project_time_samples);

  EventList& input_events() { return *input_events_; }
  EventList& output_events() { return *output_events_; }
  ParameterChanges& input_changes() { return *input_changes_; }
  ParameterChanges& output_changes() { return *output_changes_; }
  vst3::ProcessContext& context() { return context_; }
  const std::vector<float>& channel(int index) const { return channels_[index]; }

 private:
  vst3::int32 max_samples_;
  std::vector<std::vector<float>> channels_;
  std::vector<float*> channel_pointers_;
  vst3::AudioBusBuffers output_{};
  vst3::ProcessContext context_{};
  vst3::ProcessData data_{};
  Ref<EventList> input_events_;
  Ref<EventList> output_events_;
  Ref<ParameterChanges> input_changes_;
  Ref<ParameterChanges> output_changes_;
};

}  // namespace veltrane::test::vst3_host
