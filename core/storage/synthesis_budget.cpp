/*
 * Keeps one locked pair of byte and allocation totals per budget, and moves amounts between those
 * totals and the reservation objects that hold them. Reserving checks and raises the totals under
 * the lock, then returns an object that carries the amount and shares ownership of the budget.
 * Release, whether explicit, by destruction or by assignment over a held amount, subtracts the
 * same amount again. Transfer and split only shift amounts between reservations of one budget, so
 * they leave the totals alone and need no lock.
 */
#include "core/storage/synthesis_budget.hpp"

#include <limits>
#include <mutex>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/storage/audio_thread.hpp"

namespace veltrane::storage {

// The budget and its lock-guarded totals, made in one allocation.
struct SynthesisBudgetRecord final : SynthesisBudget {
  explicit SynthesisBudgetRecord(ResourceLimits limits) noexcept : SynthesisBudget(limits) {}

  // Mutable because `retained()` is const and still has to lock.
  mutable std::mutex mutex;
  StorageSize retained;
};

namespace {

// Every budget is made by `new_synthesis_budget`, so it is one of these.
SynthesisBudgetRecord& record_of(SynthesisBudget& budget) noexcept {
  return static_cast<SynthesisBudgetRecord&>(budget);
}
const SynthesisBudgetRecord& record_of(const SynthesisBudget& budget) noexcept {
  return static_cast<const SynthesisBudgetRecord&>(budget);
}

// Takes `amount` off the totals; more than is held is an internal error that
// leaves the totals as they were.
void give_back(SynthesisBudget& budget, StorageSize amount) {
  SynthesisBudgetRecord& record = record_of(budget);
  std::lock_guard lock(record.mutex);
  // Both differences are tested before either total is written.
  if (record.retained.bytes < amount.bytes || record.retained.allocations < amount.allocations) {
    base::internal_error(kReleasedExactlyOnceText);
  }
  record.retained.bytes -= amount.bytes;
  record.retained.allocations -= amount.allocations;
}

}  // namespace

StorageSize SynthesisBudget::retained() const {
  const SynthesisBudgetRecord& record = record_of(*this);
  std::lock_guard lock(record.mutex);
  // The copy is made before the guard unlocks, so both totals belong to the same moment.
  return record.retained;
}

std::shared_ptr<SynthesisBudget> new_synthesis_budget(ResourceLimits limits) {
  // `make_shared` destroys the object as the record type it created, so the base class needs no
  // virtual or public destructor.
  return std::make_shared<SynthesisBudgetRecord>(limits);
}

SynthesisReservation SynthesisReservation::unbudgeted(StorageSize size) noexcept {
  return SynthesisReservation(nullptr, size);
}

SynthesisReservation::SynthesisReservation(SynthesisReservation&& other) noexcept
    : budget_(std::move(other.budget_)), size_(std::exchange(other.size_, StorageSize{})) {}

SynthesisReservation& SynthesisReservation::operator=(SynthesisReservation&& other) noexcept {
  if (this != &other) {
    // The old amount moves into a local and is given back when the block ends, after the new
    // fields are in place.
    SynthesisReservation previous(std::move(*this));
    budget_ = std::move(other.budget_);
    size_ = std::exchange(other.size_, StorageSize{});
  }
  return *this;
}

SynthesisReservation::~SynthesisReservation() {
  if (budget_ == nullptr) return;
  base::run_at_boundary([this] { release(); });
}

void SynthesisReservation::release() {
  if (budget_ == nullptr) {
    size_ = StorageSize{};
    return;
  }
  // Tested before anything is moved out, so a refusal leaves the reservation intact.
  base::ensure(!on_audio_thread(), kReservationOnAudioThreadText);
  // This object is emptied before the totals are touched, so if `give_back` raises, the destructor
  // finds no budget and does not subtract again. The local pointer also keeps the budget alive
  // until its lock has been released.
  const std::shared_ptr<SynthesisBudget> budget = std::move(budget_);
  const StorageSize size = std::exchange(size_, StorageSize{});
  give_back(*budget, size);
}

tl::expected<SynthesisReservation, SynthesisReservationError> try_reserve_synthesis_resources(
    const std::shared_ptr<SynthesisBudget>& budget, StorageSize size) {
  base::ensure(budget != nullptr, "synthesis reservation requires a budget");
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  {
    SynthesisBudgetRecord& record = record_of(*budget);
    std::lock_guard lock(record.mutex);
    const StorageSize before = record.retained;
    // Comparing against the remaining room avoids computing a sum that could wrap.
    if (size.bytes > kMax - before.bytes || size.allocations > kMax - before.allocations) {
      return tl::unexpected(SynthesisReservationError{StorageLayoutError::CapacityOverflow});
    }
    const StorageSize after{before.bytes + size.bytes, before.allocations + size.allocations};
    const ResourceLimits limits = budget->limits();
    // With a limit of 100 bytes and 60 retained, a request for 40 passes and one for 41 is
    // refused, reporting 60 as retained.
    if (after.bytes > limits.maximum_bytes || after.allocations > limits.maximum_allocations) {
      return tl::unexpected(SynthesisReservationError{LimitExceeded{size, before, limits}});
    }
    record.retained = after;
  }
  return SynthesisReservation(budget, size);
}

void release_synthesis_reservation(SynthesisReservation&& reservation) { reservation.release(); }

tl::expected<void, StorageLayoutError> transfer_synthesis_reservation(SynthesisReservation& source,
                                                                      SynthesisReservation& target,
                                                                      StorageSize amount) noexcept {
  // Two unbudgeted reservations also match, since both pointers are null.
  if (!source.same_budget(target)) return tl::unexpected(StorageLayoutError::InvalidShape);
  if (source.size_.bytes < amount.bytes || source.size_.allocations < amount.allocations) {
    return tl::unexpected(StorageLayoutError::InvalidShape);
  }
  // Computed before the source shrinks; without the self-check below, moving 4 bytes of a 10-byte
  // reservation onto itself would leave 14.
  auto grown = checked_add(target.size_, amount);
  if (!grown) return tl::unexpected(grown.error());
  // A transfer onto itself moves nothing.
  if (&source == &target) return {};
  source.size_ =
      StorageSize{source.size_.bytes - amount.bytes, source.size_.allocations - amount.allocations};
  target.size_ = *grown;
  return {};
}

tl::expected<SynthesisReservation, StorageLayoutError> split_synthesis_reservation(
    SynthesisReservation& source, StorageSize part) {
  // Checked before the piece exists, so that a refusal never destroys a
  // budgeted reservation (which would be refused on the audio thread).
  if (source.size_.bytes < part.bytes || source.size_.allocations < part.allocations) {
    return tl::unexpected(StorageLayoutError::InvalidShape);
  }
  // A zero `part` still yields a budgeted piece, whose destruction takes the lock.
  SynthesisReservation piece(source.budget_, StorageSize{});
  source.size_ =
      StorageSize{source.size_.bytes - part.bytes, source.size_.allocations - part.allocations};
  piece.size_ = part;
  return piece;
}

}  // namespace veltrane::storage
