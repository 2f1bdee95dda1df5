// A bounded multi-producer queue whose two ends never wait: a send into a
// full queue and a receive from an empty one report it and return. Either
// end may outlive the other; values still queued go with the last end, and
// a send after every receiving end has gone reports the channel closed.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace veltrane::engine {

namespace channel_detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}
  const std::size_t capacity;
  std::mutex lock;
  std::deque<T> queue;
  // Expires with the last receiving end.
  std::weak_ptr<void> receivers;
};
}  // namespace channel_detail

enum class ChannelSendResult { Sent, Full, Closed };

template <class T>
class BoundedSender {
 public:
  BoundedSender() = default;
  explicit BoundedSender(std::shared_ptr<channel_detail::ChannelState<T>> state)
      : state_(std::move(state)) {}

  // A full or closed channel hands the value back untouched.
  ChannelSendResult try_send(T& value) const {
    std::lock_guard guard(state_->lock);
    if (state_->receivers.expired()) return ChannelSendResult::Closed;
    if (state_->queue.size() >= state_->capacity) return ChannelSendResult::Full;
    state_->queue.push_back(std::move(value));
    return ChannelSendResult::Sent;
  }
  ChannelSendResult try_send(T&& value) const { return try_send(value); }

  std::size_t capacity() const { return state_->capacity; }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<channel_detail::ChannelState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  BoundedReceiver() = default;
  // The one receiving end of a new channel; copies share it.
  explicit BoundedReceiver(std::shared_ptr<channel_detail::ChannelState<T>> state)
      : state_(std::move(state)), alive_(std::make_shared<char>()) {
    std::lock_guard guard(state_->lock);
    state_->receivers = alive_;
  }

  // GCC 12 at -O3 reports the inactive alternatives of a variant moved into
  // the optional as maybe uninitialised (a false positive of its standard
  // library's variant move).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  std::optional<T> try_receive() const {
    std::lock_guard guard(state_->lock);
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  std::size_t size() const {
    std::lock_guard guard(state_->lock);
    return state_->queue.size();
  }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<channel_detail::ChannelState<T>> state_;
  std::shared_ptr<void> alive_;
};

template <class T>
struct BoundedChannel {
  BoundedSender<T> sender;
  BoundedReceiver<T> receiver;
};

template <class T>
BoundedChannel<T> make_bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::ChannelState<T>>(capacity);
  return BoundedChannel<T>{BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace veltrane::engine
