// Intrusive reference counting for the shared blocks of the channels: each
// end and each outstanding lease holds one reference; the last one to go
// frees the block. Any thread may take or drop a reference, but dropping the
// last one frees, so channel owners arrange that this happens on a control
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace veltrane::sync {

class SharedCount {
 public:
  // Above this many holders the count refuses to grow: a count this high can
  // only come from leaked references, and a wrap would free a live block.
  static constexpr std::uint64_t kMaxReferences = std::uint64_t{1} << 62;

  explicit SharedCount(std::uint64_t initial = 1) noexcept : count_(initial) {}
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;

  // Raises the internal error "shared reference count overflow" at the limit.
  void retain();
  // True for the call that dropped the last reference.
  bool release() noexcept {
    if (count_.fetch_sub(1, std::memory_order_release) != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }
  std::uint64_t count() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> count_;
};

// One reference to a block that has a `SharedCount references` member.
template <class Block>
class SharedRef {
 public:
  SharedRef() noexcept = default;
  // Adopts a reference already counted (a new block starts at one).
  static SharedRef adopt(Block* block) noexcept { return SharedRef(block); }

  SharedRef(const SharedRef& other) : block_(other.block_) {
    if (block_ != nullptr) block_->references.retain();
  }
  SharedRef(SharedRef&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedRef& operator=(SharedRef other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedRef() { reset(); }

  void reset() noexcept {
    Block* block = std::exchange(block_, nullptr);
    if (block != nullptr && block->references.release()) delete block;
  }

  Block* get() const noexcept { return block_; }
  Block* operator->() const noexcept { return block_; }
  Block& operator*() const noexcept { return *block_; }
  explicit operator bool() const noexcept { return block_ != nullptr; }

 private:
  explicit SharedRef(Block* block) noexcept : block_(block) {}
  Block* block_ = nullptr;
};

}  // namespace veltrane::sync
