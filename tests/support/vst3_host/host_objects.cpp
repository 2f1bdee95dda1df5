/*
 * Plays the host's side of the VST3 interfaces for tests: attributes and messages, a stream, event
 * and parameter lists, a run loop, an edit handler, a link between two connection points and the
 * data of a process call. Much of it can be scripted, with chosen stream calls failing, fixed
 * answers from the handler, and messages dropped, doubled or rewritten on their way. Time in the
 * run loop is simulated and moves when a test advances it. Getters for lists, queues and
 * attributes often lend a pointer without adding a reference, so the owner must outlive its use.
 */
#include "tests/support/vst3_host/host_objects.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace veltrane::test::vst3_host {
namespace {

// Returns a pointer to the stored value, or null both for a null id and for one that was not set,
// so the getters need a single check.
template <class Map>
auto* find(Map& map, const char* id) {
  if (id == nullptr) return static_cast<typename Map::mapped_type*>(nullptr);
  auto found = map.find(id);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

// --- AttributeList ---------------------------------------------------------

vst3::tresult AttributeList::setInt(AttrID id, vst3::int64 value) {
  if (id == nullptr) return vst3::kInvalidArgument;
  ints_[id] = value;
  return vst3::kResultOk;
}

// Each value type has its own map, so an id set as an integer is not found by getFloat, and one id
// may hold a value of each type at once.
vst3::tresult AttributeList::getInt(AttrID id, vst3::int64* value) {
  auto* found = find(ints_, id);
  if (found == nullptr || value == nullptr) return vst3::kResultFalse;
  *value = *found;
  return vst3::kResultOk;
}

vst3::tresult AttributeList::setFloat(AttrID id, double value) {
  if (id == nullptr) return vst3::kInvalidArgument;
  floats_[id] = value;
  return vst3::kResultOk;
}

vst3::tresult AttributeList::getFloat(AttrID id, double* value) {
  auto* found = find(floats_, id);
  if (found == nullptr || value == nullptr) return vst3::kResultFalse;
  *value = *found;
  return vst3::kResultOk;
}

vst3::tresult AttributeList::setString(AttrID id, const vst3::TChar* string) {
  if (id == nullptr || string == nullptr) return vst3::kInvalidArgument;
  strings_[id] = std::u16string(string);
  return vst3::kResultOk;
}

// The size counts bytes, not characters. With room for 8 bytes, 4 units of two bytes each, "hello"
// is cut to "hel" plus the terminator, and the call still reports success.
vst3::tresult AttributeList::getString(AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) {
  auto* found = find(strings_, id);
  if (found == nullptr || string == nullptr) return vst3::kResultFalse;
  const std::size_t units = sizeInBytes / sizeof(vst3::TChar);
  // Without room for even the terminator nothing can be written, and units - 1 would wrap round.
  if (units == 0) return vst3::kResultFalse;
  const std::size_t count = std::min(found->size(), units - 1);
  std::copy_n(found->data(), count, string);
  string[count] = u'\0';
  return vst3::kResultOk;
}

vst3::tresult AttributeList::setBinary(AttrID id, const void* data, vst3::uint32 sizeInBytes) {
  // Null data is accepted with size 0 and stores an empty value, which getBinary then finds,
  // unlike an id that was not set.
  if (id == nullptr || (data == nullptr && sizeInBytes != 0)) return vst3::kInvalidArgument;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  binaries_[id] = std::vector<std::uint8_t>(bytes, bytes + sizeInBytes);
  return vst3::kResultOk;
}

// Lends a pointer to the stored bytes instead of copying them; it holds until the same id is set
// again or the list is destroyed.
vst3::tresult AttributeList::getBinary(AttrID id, const void** data, vst3::uint32* sizeInBytes) {
  auto* found = find(binaries_, id);
  if (found == nullptr || data == nullptr || sizeInBytes == nullptr) return vst3::kResultFalse;
  *data = found->data();
  *sizeInBytes = static_cast<vst3::uint32>(found->size());
  return vst3::kResultOk;
}

// --- Message ---------------------------------------------------------------

Message::Message() : attributes_(new AttributeList()) {}

// Released rather than deleted, so a plug-in that took its own reference to the attributes can
// keep them after the message is gone.
Message::~Message() { attributes_->release(); }

// The text belongs to the message, and the pointer ends with the next setMessageID. An unset id
// gives null.
vst3::FIDString Message::getMessageID() { return id_ ? id_->c_str() : nullptr; }

void Message::setMessageID(vst3::FIDString id) {
  if (id == nullptr) {
    id_.reset();
  } else {
    id_ = id;
  }
}

// Borrowed: no reference is added, so the caller must not release it.
vst3::IAttributeList* Message::getAttributes() { return attributes_; }

// --- HostApplication -------------------------------------------------------

HostApplication::HostApplication(std::u16string name) : name_(std::move(name)) {}

// The caller's buffer must hold 128 characters, the size of a VST3 String128. Copying at most 127
// into the zeroed buffer leaves a terminator even for a longer name.
vst3::tresult HostApplication::getName(vst3::TChar* name) {
  if (name == nullptr) return vst3::kInvalidArgument;
  std::fill_n(name, 128, u'\0');
  std::copy_n(name_.data(), std::min<std::size_t>(name_.size(), 127), name);
  return vst3::kResultOk;
}

vst3::tresult HostApplication::createInstance(char* cid, char* iid, void** obj) {
  if (obj == nullptr) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return vst3::kInvalidArgument;
  // The host creates an object just under its own interface identifier, so the class and interface
  // ids must match in all 16 bytes.
  if (std::memcmp(cid, iid, 16) != 0) return vst3::kResultFalse;
  if (vst3::same_tuid(vst3::iid::IMessage, cid)) {
    *obj = static_cast<vst3::IMessage*>(new Message());
    return vst3::kResultOk;
  }
  if (vst3::same_tuid(vst3::iid::IAttributeList, cid)) {
    *obj = static_cast<vst3::IAttributeList*>(new AttributeList());
    return vst3::kResultOk;
  }
  return vst3::kResultFalse;
}

// --- MemoryStream ----------------------------------------------------------

MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

// Calls are counted from 1 for each operation separately. With a failure set for read call 2, the
// first read works, the second returns the given result and the third works again.
void MemoryStream::fail_call(Operation operation, int call, vst3::tresult result) {
  failures_[{static_cast<int>(operation), call}] = result;
}

std::optional<vst3::tresult> MemoryStream::scripted_failure(Operation operation) {
  const int index = static_cast<int>(operation);
  // Counted even when no failure is set, so call numbers run from the stream's creation, not from
  // fail_call.
  const int call = ++calls_[index];
  auto found = failures_.find({index, call});
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

vst3::tresult MemoryStream::read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) {
  // Zeroed before the scripted failure, so a failed call reports no bytes moved.
  if (numBytesRead != nullptr) *numBytesRead = 0;
  if (auto failure = scripted_failure(Operation::kRead)) return *failure;
  if (buffer == nullptr || numBytes < 0) return vst3::kInvalidArgument;
  const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
  // At position 8 of 10 bytes, a request for 4 gives 2. A seek may have gone past the end, to 12
  // say; the difference is then -2 and the count becomes 0. Reading at the end is a success with 0
  // bytes, not an error.
  std::int64_t count =
      std::max<std::int64_t>(0, std::min<std::int64_t>(numBytes, size - position_));
  // A positive cap forces short reads, so a reader that does not loop until it has everything
  // shows up.
  if (chunk_cap_ > 0) count = std::min<std::int64_t>(count, chunk_cap_);
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
  position_ += count;
  if (numBytesRead != nullptr) *numBytesRead = static_cast<vst3::int32>(count);
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::write(void* buffer, vst3::int32 numBytes,
                                  vst3::int32* numBytesWritten) {
  if (numBytesWritten != nullptr) *numBytesWritten = 0;
  if (auto failure = scripted_failure(Operation::kWrite)) return *failure;
  if ((buffer == nullptr && numBytes != 0) || numBytes < 0) return vst3::kInvalidArgument;
  std::int64_t count = numBytes;
  // A capped write succeeds with fewer bytes than asked for, and the caller learns of it just
  // through numBytesWritten.
  if (chunk_cap_ > 0) count = std::min<std::int64_t>(count, chunk_cap_);
  const auto end = static_cast<std::size_t>(position_ + count);
  // Writing past the end fills the gap with zeros: with 4 bytes stored and the position at 6,
  // writing 2 gives 8 bytes, of which the fifth and sixth are 0.
  if (end > bytes_.size()) bytes_.resize(end);
  if (count > 0) std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  if (numBytesWritten != nullptr) *numBytesWritten = static_cast<vst3::int32>(count);
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) {
  if (auto failure = scripted_failure(Operation::kSeek)) return *failure;
  std::int64_t base = 0;
  switch (mode) {
    case vst3::kIBSeekSet:
      base = 0;
      break;
    case vst3::kIBSeekCur:
      base = position_;
      break;
    case vst3::kIBSeekEnd:
      base = static_cast<std::int64_t>(bytes_.size());
      break;
    default:
      return vst3::kInvalidArgument;
  }
  // A target before the start is refused and the position stays put; one past the end is accepted.
  // From the end of 10 bytes, an offset of -3 lands on 7.
  if (base + pos < 0) return vst3::kInvalidArgument;
  position_ = base + pos;
  if (result != nullptr) *result = position_;
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(vst3::int64* pos) {
  if (auto failure = scripted_failure(Operation::kTell)) return *failure;
  if (pos == nullptr) return vst3::kInvalidArgument;
  *pos = position_;
  return vst3::kResultOk;
}

// The size calls take no part in scripted failures, unlike read, write, seek and tell.
vst3::tresult MemoryStream::getStreamSize(vst3::int64* size) {
  if (size == nullptr) return vst3::kInvalidArgument;
  *size = static_cast<vst3::int64>(bytes_.size());
  return vst3::kResultOk;
}

vst3::tresult MemoryStream::setStreamSize(vst3::int64 size) {
  if (size < 0) return vst3::kInvalidArgument;
  // The position is left alone, so after shrinking it may lie past the end, where reads give 0
  // bytes.
  bytes_.resize(static_cast<std::size_t>(size));
  return vst3::kResultOk;
}

// --- EventList -------------------------------------------------------------

vst3::int32 EventList::getEventCount() { return static_cast<vst3::int32>(events_.size()); }

vst3::tresult EventList::getEvent(vst3::int32 index, vst3::Event* e) {
  if (e == nullptr || index < 0 || index >= getEventCount()) return vst3::kInvalidArgument;
  *e = events_[static_cast<std::size_t>(index)];
  return vst3::kResultOk;
}

vst3::tresult EventList::addEvent(vst3::Event* e) {
  if (e == nullptr) return vst3::kInvalidArgument;
  events_.push_back(*e);
  return vst3::kResultOk;
}

// --- ParamValueQueue, ParameterChanges -------------------------------------

vst3::int32 ParamValueQueue::getPointCount() { return static_cast<vst3::int32>(points_.size()); }

vst3::tresult ParamValueQueue::getPoint(vst3::int32 index, vst3::int32* sampleOffset,
                                        vst3::ParamValue* value) {
  if (sampleOffset == nullptr || value == nullptr || index < 0 || index >= getPointCount()) {
    return vst3::kInvalidArgument;
  }
  *sampleOffset = points_[static_cast<std::size_t>(index)].first;
  *value = points_[static_cast<std::size_t>(index)].second;
  return vst3::kResultOk;
}

vst3::tresult ParamValueQueue::addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                                        vst3::int32* index) {
  // Points stay in the order they were added; they are neither sorted by offset nor merged when
  // two share one.
  points_.emplace_back(sampleOffset, value);
  if (index != nullptr) *index = getPointCount() - 1;
  return vst3::kResultOk;
}

ParameterChanges::~ParameterChanges() { clear(); }

vst3::int32 ParameterChanges::getParameterCount() {
  return static_cast<vst3::int32>(queues_.size());
}

// The queue remains the list's own; the pointer is lent without a reference and ends with clear()
// unless the caller adds one.
vst3::IParamValueQueue* ParameterChanges::getParameterData(vst3::int32 index) {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return queues_[static_cast<std::size_t>(index)];
}

vst3::IParamValueQueue* ParameterChanges::addParameterData(const vst3::ParamID* id,
                                                           vst3::int32* index) {
  if (id == nullptr) return nullptr;
  // An id that already has a queue gets that one back, so there is one queue per parameter and
  // repeated additions collect in it.
  for (std::size_t i = 0; i < queues_.size(); ++i) {
    if (queues_[i]->getParameterId() == *id) {
      if (index != nullptr) *index = static_cast<vst3::int32>(i);
      return queues_[i];
    }
  }
  queues_.push_back(new ParamValueQueue(*id));
  if (index != nullptr) *index = getParameterCount() - 1;
  return queues_.back();
}

void ParameterChanges::add(vst3::ParamID id, vst3::int32 sample_offset, vst3::ParamValue value) {
  addParameterData(&id, nullptr)->addPoint(sample_offset, value, nullptr);
}

void ParameterChanges::clear() {
  // Each queue's creation reference is given back here. A queue someone else still references
  // lives on outside the list.
  for (ParamValueQueue* queue : queues_) queue->release();
  queues_.clear();
}

// --- RunLoop ---------------------------------------------------------------

vst3::tresult RunLoop::queryInterface(const char*, void** obj) {
  // Answers no identifier, not even FUnknown. The loop is reached through ComponentHandler's
  // lookup instead.
  if (obj != nullptr) *obj = nullptr;
  return vst3::kNoInterface;
}

vst3::tresult RunLoop::registerEventHandler(vst3::Linux::IEventHandler* handler,
                                            vst3::Linux::FileDescriptor fd) {
  // One handler per descriptor: a second registration is refused rather than replacing the first.
  if (handler == nullptr || event_handlers_.count(fd) != 0) return vst3::kInvalidArgument;
  event_handlers_[fd] = handler;
  return vst3::kResultOk;
}

vst3::tresult RunLoop::unregisterEventHandler(vst3::Linux::IEventHandler* handler) {
  // A scripted refusal leaves the handlers registered, so they can still be signalled.
  if (unregister_events_result_ != vst3::kResultOk) return unregister_events_result_;
  for (auto it = event_handlers_.begin(); it != event_handlers_.end();) {
    // Removes the handler from each descriptor it watches. erase returns the following iterator,
    // so the loop must not advance a second time.
    it = it->second == handler ? event_handlers_.erase(it) : std::next(it);
  }
  return vst3::kResultOk;
}

vst3::tresult RunLoop::registerTimer(vst3::Linux::ITimerHandler* handler,
                                     vst3::Linux::TimerInterval milliseconds) {
  if (handler == nullptr || milliseconds == 0) return vst3::kInvalidArgument;
  // The first tick comes one full period after the simulated now. The same handler may be
  // registered more than once, and each registration ticks on its own.
  timers_.push_back(
      {next_id_++, handler, milliseconds, now_ + std::chrono::milliseconds(milliseconds)});
  ++registrations_;
  return vst3::kResultOk;
}

vst3::tresult RunLoop::unregisterTimer(vst3::Linux::ITimerHandler* handler) {
  if (unregister_result_ != vst3::kResultOk) return unregister_result_;
  // Drops every timer of this handler, whatever its period.
  std::erase_if(timers_, [&](const Timer& timer) { return timer.handler == handler; });
  return vst3::kResultOk;
}

// Fires due timers in time order until the end is reached. A 30 ms timer registered at 0 and
// advanced by 100 ms ticks at 30, 60 and 90; the clock then stands at 100 and the next tick is due
// at 120.
void RunLoop::advance(Clock::duration duration) {
  const Clock::time_point end = now_ + duration;
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      // The strict comparison lets timers due at the same moment fire in the order they were
      // registered.
      if (it->due <= end && (next == timers_.end() || it->due < next->due)) next = it;
    }
    if (next == timers_.end()) break;
    // The clock stands at the tick's own time during the callback, so a timer registered there
    // counts from that moment and can still fire within this advance.
    now_ = next->due;
    // Set before the call, because the callback may unregister this timer and make the iterator
    // invalid.
    next->due += std::chrono::milliseconds(next->period);
    // The callback may change the list, so nothing of it is held across the call.
    next->handler->onTimer();
  }
  now_ = end;
}

std::vector<vst3::Linux::FileDescriptor> RunLoop::watched() const {
  std::vector<vst3::Linux::FileDescriptor> fds;
  for (const auto& [fd, handler] : event_handlers_) fds.push_back(fd);
  return fds;
}

// Stands in for a descriptor becoming ready: the handler is called directly, and a descriptor
// nobody watches is ignored.
void RunLoop::signal(vst3::Linux::FileDescriptor fd) {
  const auto found = event_handlers_.find(fd);
  if (found != event_handlers_.end()) found->second->onFDIsSet(fd);
}

std::vector<vst3::Linux::TimerInterval> RunLoop::periods() const {
  std::vector<vst3::Linux::TimerInterval> periods;
  for (const Timer& timer : timers_) periods.push_back(timer.period);
  return periods;
}

// --- ComponentHandler ------------------------------------------------------

vst3::tresult ComponentHandler::record(Call call) {
  vst3::tresult result = vst3::kResultOk;
  {
    // Guards both the call log and the scripted answers, so threads may report calls while a test
    // reads them.
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    // A call is logged even when its scripted answer is a refusal; a kind without an answer gets
    // kResultOk.
    auto found = answers_.find(call.kind);
    if (found != answers_.end()) result = found->second;
  }
  // Outside the lock, so the plug-in may call back into this handler.
  if (on_call) on_call(call);
  return result;
}

vst3::tresult ComponentHandler::beginEdit(vst3::ParamID id) {
  return record({Kind::kBeginEdit, id, 0.0, 0, {}});
}
vst3::tresult ComponentHandler::performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) {
  return record({Kind::kPerformEdit, id, valueNormalized, 0, {}});
}
vst3::tresult ComponentHandler::endEdit(vst3::ParamID id) {
  return record({Kind::kEndEdit, id, 0.0, 0, {}});
}
vst3::tresult ComponentHandler::restartComponent(vst3::int32 flags) {
  return record({Kind::kRestartComponent, 0, 0.0, flags, {}});
}
vst3::tresult ComponentHandler::setDirty(vst3::TBool state) {
  return record({Kind::kSetDirty, 0, 0.0, state, {}});
}
vst3::tresult ComponentHandler::requestOpenEditor(vst3::FIDString name) {
  return record({Kind::kRequestOpenEditor, 0, 0.0, 0, name == nullptr ? "" : name});
}
vst3::tresult ComponentHandler::startGroupEdit() {
  return record({Kind::kStartGroupEdit, 0, 0.0, 0, {}});
}
vst3::tresult ComponentHandler::finishGroupEdit() {
  return record({Kind::kFinishGroupEdit, 0, 0.0, 0, {}});
}

vst3::tresult ComponentHandler::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) {
  // A scripted refusal returns before onSize, so the view keeps its size. Otherwise the view's own
  // result is what the plug-in sees.
  const vst3::tresult answer = record({Kind::kResizeView, 0, 0.0, 0, {}});
  // As Ardour does, the new size comes back through onSize within the call.
  if (answer == vst3::kResultOk && view != nullptr && newSize != nullptr) {
    return view->onSize(newSize);
  }
  return answer;
}

vst3::tresult ComponentHandler::queryInterface(const char* iid, void** obj) {
  if (obj != nullptr && vst3::same_tuid(vst3::iid::IRunLoop, iid)) {
    *obj = run_loop_offered_ ? static_cast<vst3::Linux::IRunLoop*>(&run_loop_) : nullptr;
    return run_loop_offered_ ? vst3::kResultOk : vst3::kNoInterface;
  }
  return HostObject::queryInterface(iid, obj);
}

void ComponentHandler::answer(Kind kind, vst3::tresult result) {
  std::lock_guard lock(mutex_);
  // Holds for each later call of this kind until another answer replaces it.
  answers_[kind] = result;
}

std::vector<ComponentHandler::Call> ComponentHandler::calls() const {
  // Returns a copy made under the lock, so the caller can walk it while further calls arrive.
  std::lock_guard lock(mutex_);
  return calls_;
}

// --- ConnectionProxy, Connection -------------------------------------------

ConnectionProxy::ConnectionProxy(vst3::IConnectionPoint* source) : source_(source) {
  // The source must not be null. The proxy keeps it alive for its own lifetime.
  source_->addRef();
}

ConnectionProxy::~ConnectionProxy() {
  // Needed when the proxy goes while still connected; disconnect() has otherwise released the peer
  // and cleared it.
  if (peer_ != nullptr) peer_->release();
  source_->release();
}

vst3::tresult ConnectionProxy::connect(vst3::IConnectionPoint* peer) {
  if (peer == nullptr) return vst3::kInvalidArgument;
  if (peer_ != nullptr) return vst3::kResultFalse;
  // Set before the source is told, so a message it sends from inside connect() already finds its
  // way to the peer.
  peer_ = peer;
  peer_->addRef();
  // The source is given the proxy as its partner instead of the real peer, which is how its
  // messages come to pass through notify().
  const vst3::tresult result = source_->connect(this);
  if (result != vst3::kResultOk) {
    // If the source refuses, the peer's reference is given back and the proxy can be connected
    // again.
    peer_->release();
    peer_ = nullptr;
  }
  return result;
}

vst3::tresult ConnectionProxy::disconnect(vst3::IConnectionPoint* peer) {
  if (peer == nullptr || peer != peer_) return vst3::kInvalidArgument;
  // The peer stays set during this call, so a last message sent by the source still gets through.
  // Afterwards the peer is dropped even if the source reports an error.
  const vst3::tresult result = source_->disconnect(this);
  peer_->release();
  peer_ = nullptr;
  return result;
}

vst3::tresult ConnectionProxy::notify(vst3::IMessage* message) {
  if (peer_ == nullptr) return vst3::kResultFalse;
  // Compared with forwarded_, this shows what became of the messages: one offer counts 0 forwarded
  // when dropped, 1 when passed on or rewritten and 2 when duplicated.
  ++offered_;
  switch (delivery_) {
    case Delivery::kDrop:
      // The sender is told the message arrived, so the loss is visible to the test alone.
      return vst3::kResultOk;
    case Delivery::kDuplicate:
      ++forwarded_;
      peer_->notify(message);
      [[fallthrough]];
    case Delivery::kRewrite:
      // The duplicate case falls through to here as well, so the mode is checked again to send its
      // second copy unchanged.
      if (delivery_ == Delivery::kRewrite && rewrite_ && message != nullptr &&
          message->getAttributes() != nullptr) {
        vst3::IAttributeList* attributes = message->getAttributes();
        const void* data = nullptr;
        vst3::uint32 size = 0;
        // A message without a "payload" attribute is forwarded as it is.
        if (attributes->getBinary("payload", &data, &size) == vst3::kResultOk) {
          // The bytes are copied out first, because data points into the attribute that setBinary
          // then replaces. The message itself is changed, so the sender sees the new payload too.
          const std::string rewritten = rewrite_(std::string(static_cast<const char*>(data), size));
          attributes->setBinary("payload", rewritten.data(),
                                static_cast<vst3::uint32>(rewritten.size()));
        }
      }
      [[fallthrough]];
    case Delivery::kForward:
      ++forwarded_;
      return peer_->notify(message);
  }
  return vst3::kResultFalse;
}

Connection::Connection(vst3::IConnectionPoint* a, vst3::IConnectionPoint* b)
    : a_to_b_(new ConnectionProxy(a)), b_to_a_(new ConnectionProxy(b)), a_(a), b_(b) {
  // One proxy serves each direction. If the first cannot connect, the second is not tried and
  // connected_ stays false.
  connected_ = a_to_b_->connect(b) == vst3::kResultOk && b_to_a_->connect(a) == vst3::kResultOk;
}

Connection::~Connection() {
  // A proxy that did not connect has no peer and refuses this without effect, so a half-made
  // connection can be taken down the same way.
  a_to_b_->disconnect(b_);
  b_to_a_->disconnect(a_);
}

// --- ProcessCall -----------------------------------------------------------

ProcessCall::ProcessCall(vst3::int32 max_samples, double sample_rate, vst3::int32 output_channels)
    : max_samples_(max_samples),
      channels_(static_cast<std::size_t>(output_channels),
                std::vector<float>(static_cast<std::size_t>(max_samples), 0.0f)),
      input_events_(new EventList()),
      output_events_(new EventList()),
      input_changes_(new ParameterChanges()),
      output_changes_(new ParameterChanges()) {
  // The host passes these raw pointers on, so the channel vectors must not be resized later;
  // data() just refills them in place.
  for (auto& channel : channels_) channel_pointers_.push_back(channel.data());
  output_.numChannels = output_channels;
  output_.channelBuffers32 = channel_pointers_.data();
  // Must come before set_transport(), which divides by the sample rate.
  context_.sampleRate = sample_rate;
  set_transport(120.0, false, 0);
}

ProcessCall::~ProcessCall() = default;

void ProcessCall::set_transport(double tempo, bool playing, vst3::int64 project_time_samples) {
  using C = vst3::ProcessContext;
  context_.state = C::kContTimeValid | C::kSystemTimeValid | C::kSmpteValid |
                   C::kProjectTimeMusicValid | C::kBarPositionValid | C::kTempoValid |
                   C::kTimeSigValid | C::kClockValid | (playing ? C::kPlaying : 0u);
  context_.tempo = tempo;
  context_.projectTimeSamples = project_time_samples;
  context_.continousTimeSamples = project_time_samples;
  // The musical position counts quarter notes: 48000 samples at 48000 Hz are one second, which at
  // tempo 120 gives 2.0.
  context_.projectTimeMusic =
      static_cast<double>(project_time_samples) / context_.sampleRate * tempo / 60.0;
  context_.timeSigNumerator = 4;
  context_.timeSigDenominator = 4;
}

// Returns the same structure each time, so a later call overwrites what an earlier reference
// shows. A block longer than max_samples_ is shortened to fit the buffers.
vst3::ProcessData& ProcessCall::data(vst3::int32 samples, bool with_context) {
  samples = std::min(samples, max_samples_);
  // Clears the whole buffers, not just this block, so samples left from an earlier call cannot
  // pass for new output.
  for (auto& channel : channels_) std::fill(channel.begin(), channel.end(), 0.0f);
  output_.silenceFlags = 0;
  data_ = {};
  data_.processMode = vst3::kRealtime;
  data_.symbolicSampleSize = vst3::kSample32;
  data_.numSamples = samples;
  data_.numInputs = 0;
  data_.numOutputs = 1;
  data_.inputs = nullptr;
  data_.outputs = &output_;
  // The parameter and event lists are attached as they are, not emptied: entries from an earlier
  // block are seen again unless the test clears them.
  data_.inputParameterChanges = input_changes_.get();
  data_.outputParameterChanges = output_changes_.get();
  data_.inputEvents = input_events_.get();
  data_.outputEvents = output_events_.get();
  // VST3 lets a host leave the context out, and passing false exercises a plug-in without one.
  data_.processContext = with_context ? &context_ : nullptr;
  return data_;
}

}  // namespace veltrane::test::vst3_host
