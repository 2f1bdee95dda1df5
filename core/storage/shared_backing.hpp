// Reference-counted, read-only storage shared by several owners (compiled
// programs, node resources, prepared sources, recording snapshots). Its one
// heap record holds the payload, the strong count and the reservation that
// paid for the record; the reservation goes back to the budget only after the
// record's memory is freed.
//
// Audio thread: reading the payload, moving handles and cloning (an atomic
// compare-and-swap) are allowed. Releasing is not, since the last release
// destroys the payload, frees memory and takes the budget's lock. To keep that
// from happening by accident:
// - handles are move-only: a further reference exists only through an
//   explicit `clone()`, so no copy is ever made, or dropped, silently;
// - destroying, overwriting or releasing a live handle inside an
//   `AudioThreadScope` is an internal error even when other references remain,
//   so the mistake shows on every run rather than only when the other holders
//   happen to be gone first.
// Audio code keeps its handles in owners that outlive the block and hands each
// handle it displaces back to the control side through a `RetireSlot`
// (retire_slot.hpp). An internal error raised while rendering then unwinds to
// the audio boundary (audio_boundary.hpp) without destroying any handle; a
// handle that dies on the audio thread all the same is an owner's fault that
// cannot be undone from a destructor, and ends the program with the text.
//
// One template serves every payload kind (resources, small storage records,
// program storage, the program storage that sound documents hold); the kind
// is the payload type.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::storage {

inline constexpr std::string_view kSharedBackingLayoutText =
    "shared backing must consume its exact reserved layout";
inline constexpr std::string_view kSharedBackingCountOverflowText =
    "shared strong-reference count overflow";
inline constexpr std::string_view kSharedBackingOnAudioThreadText =
    "a shared backing cannot be released on the audio thread";

// The strong count never exceeds this.
inline constexpr std::uint64_t kMaximumStrongCount = (std::uint64_t{1} << 63) - 1;

namespace detail {

template <class Payload>
struct SharedBackingRecord {
  SharedBackingRecord(Payload&& moved_payload, SynthesisReservation&& moved_reservation)
      : payload(std::move(moved_payload)), reservation(std::move(moved_reservation)) {}

  const Payload payload;
  std::atomic<std::uint64_t> strong{1};
  SynthesisReservation reservation;
};

// Raises the layout internal error unless the reservation is unbudgeted or
// holds exactly `record`.
void check_exact_layout(const SynthesisReservation& reservation, StorageSize record);
[[noreturn]] void strong_count_overflow(std::uint64_t count);

}  // namespace detail

// What the reservation for a record of `Payload` must hold: the record's size
// and one allocation. Callers carve this out of their larger reservation.
template <class Payload>
constexpr StorageSize shared_backing_record_size() noexcept {
  return StorageSize{sizeof(detail::SharedBackingRecord<Payload>), 1};
}

template <class Payload>
class SharedBacking {
 public:
  // An empty handle (an absent entry of an optional list).
  SharedBacking() noexcept = default;
  SharedBacking(SharedBacking&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  SharedBacking& operator=(SharedBacking&& other) noexcept {
    if (this != &other) {
      SharedBacking previous(std::move(*this));
      record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
  }
  SharedBacking(const SharedBacking&) = delete;
  SharedBacking& operator=(const SharedBacking&) = delete;
  // Releases a live handle; a broken invariant here (a budget that never
  // held the record, a release on the audio thread) cannot unwind out of a
  // destructor, so it ends the program with the internal error's text.
  ~SharedBacking() {
    if (record_ != nullptr) base::run_at_boundary([this] { release(); });
  }

  explicit operator bool() const noexcept { return record_ != nullptr; }
  const Payload& operator*() const noexcept { return record_->payload; }
  const Payload* operator->() const noexcept { return &record_->payload; }
  const Payload* get() const noexcept { return record_ == nullptr ? nullptr : &record_->payload; }

  // One more strong reference to the same record; an empty handle clones to
  // an empty handle. A count already at its maximum raises
  // "shared strong-reference count overflow: <count>".
  SharedBacking clone() const {
    if (record_ == nullptr) return SharedBacking();
    std::uint64_t count = record_->strong.load(std::memory_order_seq_cst);
    for (;;) {
      if (count >= kMaximumStrongCount) detail::strong_count_overflow(count);
      if (record_->strong.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst)) {
        return SharedBacking(record_);
      }
    }
  }

  // The number of live handles (0 for an empty handle); a snapshot only.
  std::uint64_t strong_count() const noexcept {
    return record_ == nullptr ? 0 : record_->strong.load(std::memory_order_seq_cst);
  }
  bool same_record(const SharedBacking& other) const noexcept { return record_ == other.record_; }
  // The reservation that paid for the record (null for an empty handle).
  const SynthesisReservation* reservation() const noexcept {
    return record_ == nullptr ? nullptr : &record_->reservation;
  }

 private:
  using Record = detail::SharedBackingRecord<Payload>;

  template <class P>
  friend SharedBacking<P> shared_backing_consume_layout(P payload,
                                                        SynthesisReservation reservation);
  template <class P>
  friend void shared_backing_release(SharedBacking<P>&& handle);
  friend struct SharedBackingTestAccess;

  explicit SharedBacking(Record* record) noexcept : record_(record) {}

  // Drops this handle's reference, leaving it empty. The last one destroys
  // the payload (and what it holds), frees the record and only then gives the
  // record's reservation back, so the budget is never credited early.
  void release() {
    base::ensure(!on_audio_thread(), kSharedBackingOnAudioThreadText);
    Record* record = std::exchange(record_, nullptr);
    if (record->strong.fetch_sub(1, std::memory_order_seq_cst) != 1) return;
    SynthesisReservation reservation = std::move(record->reservation);
    delete record;
    release_synthesis_reservation(std::move(reservation));
  }

  Record* record_ = nullptr;
};

// Builds the record (one allocation) with strong count 1. A budgeted
// reservation must hold exactly `shared_backing_record_size<Payload>()`, else
// the layout internal error shows both pairs; an unbudgeted one is accepted
// as it is.
template <class Payload>
SharedBacking<Payload> shared_backing_consume_layout(Payload payload,
                                                     SynthesisReservation reservation) {
  detail::check_exact_layout(reservation, shared_backing_record_size<Payload>());
  using Record = detail::SharedBackingRecord<Payload>;
  return SharedBacking<Payload>(new Record(std::move(payload), std::move(reservation)));
}

// The exact-count copy step of a shared list (exact_array.hpp): one more
// reference to each entry; an absent (empty) entry stays absent.
struct TakeSharedReference {
  template <class Payload>
  SharedBacking<Payload> operator()(const SharedBacking<Payload>& entry) const {
    return entry.clone();
  }
};
inline constexpr TakeSharedReference take_shared_reference{};

// Releases now rather than at destruction; a broken invariant of the budget
// unwinds as an internal error instead of ending the program.
template <class Payload>
void shared_backing_release(SharedBacking<Payload>&& handle) {
  if (handle.record_ != nullptr) handle.release();
}

}  // namespace veltrane::storage
