// One-shot reply cells: a write-once cell with two holders. The publisher
// travels inside a command and is unique (move-only); publishing takes it by
// value, stores the reply and lets go of the publisher's share, so a cell is
// written at most once by construction. The receiver stays with whoever sent
// the command and polls without waiting. A publisher dropped unpublished
// leaves the cell abandoned, which the receiver can tell from pending.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace veltrane::engine {

namespace reply_cell_detail {

template <class T>
struct Cell {
  std::mutex lock;
  std::optional<T> value;
  std::uint32_t writes = 0;
  bool taken = false;
  bool abandoned = false;
};

}  // namespace reply_cell_detail

template <class T>
class ReplyPublisher;
template <class T>
class ReplyReceiver;
template <class T>
void publish_reply(ReplyPublisher<T> publisher, T reply);
template <class T>
std::pair<ReplyPublisher<T>, ReplyReceiver<T>> make_reply_slot();

template <class T>
class ReplyPublisher {
 public:
  ReplyPublisher(ReplyPublisher&&) noexcept = default;
  ReplyPublisher& operator=(ReplyPublisher&& other) noexcept {
    if (this != &other) {
      abandon();
      cell_ = std::move(other.cell_);
    }
    return *this;
  }
  ReplyPublisher(const ReplyPublisher&) = delete;
  ReplyPublisher& operator=(const ReplyPublisher&) = delete;
  ~ReplyPublisher() { abandon(); }

 private:
  friend std::pair<ReplyPublisher<T>, ReplyReceiver<T>> make_reply_slot<T>();
  friend void publish_reply<T>(ReplyPublisher<T> publisher, T reply);
  explicit ReplyPublisher(std::shared_ptr<reply_cell_detail::Cell<T>> cell) noexcept
      : cell_(std::move(cell)) {}

  // The share leaves the publisher before the lock is taken: when it is the
  // cell's last, the cell (and its lock) goes after the guard has unlocked.
  void abandon() noexcept {
    const auto cell = std::move(cell_);
    if (!cell) return;
    const std::lock_guard guard(cell->lock);
    cell->abandoned = true;
  }

  std::shared_ptr<reply_cell_detail::Cell<T>> cell_;
};

template <class T>
struct ReplyPending {};
struct ReplyAbandoned {};

template <class T>
class ReplyReceiver {
 public:
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;
  ReplyReceiver(const ReplyReceiver&) = delete;
  ReplyReceiver& operator=(const ReplyReceiver&) = delete;

  // The reply once it was published (handed over once; pending again
  // afterwards), pending before, abandoned when the publisher went without
  // publishing. Never waits for the publisher.
  std::variant<ReplyPending<T>, T, ReplyAbandoned> poll() {
    const std::lock_guard guard(cell_->lock);
    if (cell_->value) {
      T reply = std::move(*cell_->value);
      cell_->value.reset();
      cell_->taken = true;
      return reply;
    }
    if (cell_->abandoned) return ReplyAbandoned{};
    return ReplyPending<T>{};
  }

  // How often the cell was written: at most once.
  std::uint32_t writes() const {
    const std::lock_guard guard(cell_->lock);
    return cell_->writes;
  }

 private:
  friend std::pair<ReplyPublisher<T>, ReplyReceiver<T>> make_reply_slot<T>();
  explicit ReplyReceiver(std::shared_ptr<reply_cell_detail::Cell<T>> cell) noexcept
      : cell_(std::move(cell)) {}

  std::shared_ptr<reply_cell_detail::Cell<T>> cell_;
};

template <class T>
std::pair<ReplyPublisher<T>, ReplyReceiver<T>> make_reply_slot() {
  auto cell = std::make_shared<reply_cell_detail::Cell<T>>();
  return {ReplyPublisher<T>(cell), ReplyReceiver<T>(cell)};
}

template <class T>
void publish_reply(ReplyPublisher<T> publisher, T reply) {
  auto cell = std::move(publisher.cell_);
  if (!cell) return;
  const std::lock_guard guard(cell->lock);
  cell->value.emplace(std::move(reply));
  ++cell->writes;
}

}  // namespace veltrane::engine
