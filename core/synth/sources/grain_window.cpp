/*
 * Computes the values of grain windows and avoids repeated work through two stores: a read-only
 * table for one prepared window and a keyed memo inside each cache. A grain gets its window from
 * grain_window_lookup, which picks the table, a memo id or plain computation; grain_window_read
 * then follows that choice age by age. Stored values come from grain_window_value too, so the
 * stores change the cost and not the result. A window belongs to the cache that issued it, or a
 * copy of it, because its id means nothing elsewhere.
 */
#include "core/synth/sources/grain_window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"
#include "core/storage/shared_backing.hpp"

namespace veltrane::synth {
namespace {

// Compares representations, so 0.0 and -0.0 differ while a NaN matches an identical NaN.
bool same_float_bits(float a, float b) noexcept {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Allocates like std::allocator and notes the size of the last allocation, so
// that a record and its reference counts are charged exactly what they take.
template <class T>
struct SizeNotingAllocator {
  using value_type = T;
  std::uint64_t* noted = nullptr;
  explicit SizeNotingAllocator(std::uint64_t* n) noexcept : noted(n) {}
  // std::allocate_shared rebinds the allocator to its own block type, record and counts together;
  // carrying the pointer across makes allocate note that block's size.
  template <class U>
  SizeNotingAllocator(const SizeNotingAllocator<U>& other) noexcept : noted(other.noted) {}
  T* allocate(std::size_t n) {
    *noted = n * sizeof(T);
    return std::allocator<T>{}.allocate(n);
  }
  // Must not touch noted: new_prepared_record points it at a local that is gone by the time the
  // record is freed.
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <class U>
  friend bool operator==(const SizeNotingAllocator&, const SizeNotingAllocator<U>&) noexcept {
    return true;
  }
};

std::shared_ptr<PreparedGrainWindow> new_prepared_record() {
  std::uint64_t noted = 0;
  return std::allocate_shared<PreparedGrainWindow>(
      SizeNotingAllocator<PreparedGrainWindow>(&noted));
}

std::uint64_t floor_power_of_two(std::uint64_t n) noexcept {
  return n == 0 ? 0 : std::bit_floor(n);
}

}  // namespace

GrainWindow make_grain_window(std::uint64_t length, float width, float peak, std::uint8_t shape) {
  GrainWindow window;
  window.length = length;
  window.width = width;
  window.peak = peak;
  window.edge = math::exp(-0.5 / (window.width * window.width));
  window.width_bits = width;
  window.peak_bits = peak;
  window.shape = shape;
  return window;
}

double grain_window_value(const GrainWindow& window, std::uint64_t age) noexcept {
  // length - 1 is unsigned, so a length of 0 would wrap; at length 2 both ages give 0.
  if (age == 0 || age >= window.length - 1) return 0.0;
  const double e = static_cast<double>(age) / static_cast<double>(window.length - 1);
  const double c = window.peak;
  // Warps the age so that the peak lands on x = 0.5: with c = 0.25, e = 0.25 gives 0.5 and e =
  // 0.625 gives 0.75. As e lies strictly between 0 and 1 here, neither branch divides by zero.
  const double x = c >= e ? 0.5 * e / c : 0.5 + 0.5 * (e - c) / (1.0 - c);
  switch (window.shape) {
    case static_cast<std::uint8_t>(GrainWindowShape::Triangle):
      return 1.0 - std::abs(2.0 * x - 1.0);
    case static_cast<std::uint8_t>(GrainWindowShape::Gaussian): {
      const double z = (2.0 * x - 1.0) / window.width;
      // At either end |z| is 1 / width and the exponential equals edge, so subtracting and
      // rescaling brings the ends to 0 and keeps the peak at 1.
      return (math::exp(-0.5 * z * z) - window.edge) / (1.0 - window.edge);
    }
    case static_cast<std::uint8_t>(GrainWindowShape::Tukey): {
      const double y = std::min(x, 1.0 - x);
      // With width 0.5 the flat top starts at y = 0.25, and y = 0.125 gives 0.5. A width of 0
      // returns here, ahead of the division.
      if (y >= 0.5 * window.width) return 1.0;
      return 0.5 - 0.5 * math::cos(2.0 * std::numbers::pi * y / window.width);
    }
    default: {
      const double s = math::sin(std::numbers::pi * x);
      return s * s;
    }
  }
}

std::shared_ptr<const PreparedGrainWindow> build_prepared_grain_window(std::uint64_t length,
                                                                       float width, float peak,
                                                                       std::uint8_t shape,
                                                                       std::uint64_t values) {
  auto table = new_prepared_record();
  table->length = length;
  table->width = width;
  table->peak = peak;
  table->shape = shape;
  const GrainWindow window = make_grain_window(length, width, peak, shape);
  table->edge = window.edge;
  const std::uint64_t count = std::min(values, length);
  table->values.resize(count);
  for (std::uint64_t a = 0; a < count; ++a) table->values[a] = grain_window_value(window, a);
  return table;
}

// Measured once on a throwaway record allocated just as new_prepared_record does it, so the figure
// matches the block of a real table.
std::uint64_t prepared_grain_window_record_bytes() {
  static const std::uint64_t bytes = [] {
    std::uint64_t noted = 0;
    auto probe =
        std::allocate_shared<PreparedGrainWindow>(SizeNotingAllocator<PreparedGrainWindow>(&noted));
    return noted;
  }();
  return bytes;
}

std::shared_ptr<const PreparedGrainWindow> build_reserved_prepared_grain_window(
    std::uint64_t length, float width, float peak, std::uint8_t shape, std::uint64_t values,
    storage::SynthesisReservation values_reservation,
    storage::SynthesisReservation record_reservation) {
  const std::uint64_t count = std::min(values, length);
  base::ensure(values_reservation.size() == storage::StorageSize{8 * count, 1} &&
                   record_reservation.size() ==
                       storage::StorageSize{prepared_grain_window_record_bytes(), 1},
               storage::kSharedBackingLayoutText);
  auto built = build_prepared_grain_window(length, width, peak, shape, count);
  // The record was created non-const and has no other holder yet, so writing through the cast is
  // allowed. Keeping the reservations inside it ties their lifetime to the table's.
  auto table = std::const_pointer_cast<PreparedGrainWindow>(built);
  table->values_reservation = std::move(values_reservation);
  table->record_reservation = std::move(record_reservation);
  return table;
}

tl::expected<GrainStorageLayout, storage::StorageLayoutError> grain_storage_layout(
    std::uint64_t grain_slots) {
  if (grain_slots == 0 || grain_slots > kMaximumGrainSlots)
    return tl::unexpected(storage::StorageLayoutError::InvalidShape);
  GrainStorageLayout layout;
  layout.grain_slots = grain_slots;
  if (grain_slots < 4) return layout;
  const std::uint64_t p = std::bit_ceil(64 * grain_slots);
  layout.descriptors = grain_slots;
  // For 4 grains p is 256, which leaves (10240 - 128) / 16 = 632 slots and a mask of 511. Slots
  // 512 to 631 are then reached only by windows indexed by the age itself.
  layout.value_slots = (40 * p - kGrainDescriptorBytes * grain_slots) / kGrainMemoSlotBytes;
  layout.mask = floor_power_of_two(layout.value_slots) - 1;
  return layout;
}

GrainWindowCache grain_window_cache_new(const GrainStorageLayout& layout,
                                        std::shared_ptr<const PreparedGrainWindow> prepared) {
  GrainWindowCache cache;
  cache.prepared = std::move(prepared);
  cache.descriptors.resize(layout.descriptors);
  cache.slots.resize(layout.value_slots);
  cache.mask = layout.mask;
  return cache;
}

void copy_grain_window_cache(GrainWindowCache& destination, const GrainWindowCache& source) {
  // The copies below never resize, so a smaller destination would be overrun.
  base::ensure(destination.descriptors.size() == source.descriptors.size() &&
                   destination.slots.size() == source.slots.size(),
               "grain window caches of one shape");
  std::copy(source.descriptors.begin(), source.descriptors.end(), destination.descriptors.begin());
  std::copy(source.slots.begin(), source.slots.end(), destination.slots.begin());
  destination.prepared = source.prepared;
  destination.mask = source.mask;
  destination.insertion = source.insertion;
  destination.next_id = source.next_id;
}

GrainWindow grain_window_lookup(GrainWindowCache& cache, float width, float peak,
                                std::uint8_t shape, std::uint64_t length, double birth_interval) {
  GrainWindow window = make_grain_window(length, width, peak, shape);
  // A match returns before the memo is consulted, using up neither an id nor a descriptor.
  if (cache.prepared && cache.prepared->length == length &&
      same_float_bits(cache.prepared->width, width) &&
      same_float_bits(cache.prepared->peak, peak) && cache.prepared->shape == shape) {
    window.prepared = true;
    return window;
  }
  // Triangle windows keep id 0, which makes grain_window_read compute them directly.
  if (shape != static_cast<std::uint8_t>(GrainWindowShape::Triangle) &&
      !cache.descriptors.empty()) {
    bool found = false;
    for (const GrainWindowDescriptor& d : cache.descriptors) {
      if (d.id != 0 && d.length == length && same_float_bits(d.width, width) &&
          same_float_bits(d.peak, peak) && d.shape == shape) {
        window.id = d.id;
        found = true;
        break;
      }
    }
    if (!found && cache.next_id != 0) {
      window.id = cache.next_id;
      // Ids are never reused, so memo slots left by a replaced descriptor cannot match a later
      // window. After the last id the counter stays at 0 and new windows go without a memo.
      cache.next_id = cache.next_id == UINT32_MAX ? 0 : cache.next_id + 1;
      cache.descriptors[cache.insertion] = {length, width, peak, shape, window.id};
      // Replacement runs in a ring and drops the oldest descriptor; grains already playing keep
      // their id and can still use the memo.
      cache.insertion = (cache.insertion + 1) % cache.descriptors.size();
    }
  }
  // Masking is chosen when the masked range spans one birth interval per descriptor: with 4
  // descriptors and a mask of 511, intervals up to 128 samples qualify.
  window.memo_index = static_cast<double>(cache.mask + 1) >=
                      static_cast<double>(cache.descriptors.size()) * birth_interval;
  return window;
}

double grain_window_read(GrainWindowCache& cache, const GrainWindow& window, std::uint64_t age,
                         std::uint64_t active) noexcept {
  if (window.prepared && cache.prepared) {
    if (age == 0 || age >= window.length - 1) return 0.0;
    const std::vector<double>& values = cache.prepared->values;
    return age < values.size() ? values[age] : grain_window_value(window, age);
  }
  if (active < 4) return grain_window_value(window, age);
  if (age == 0 || age >= window.length - 1) return 0.0;
  // The key has 32 bits for the age, and a larger one would spill into the id. Id 0 also covers
  // caches without slots, so the indexing below never meets an empty vector.
  if (age >= (std::uint64_t{1} << 32) || window.id == 0) return grain_window_value(window, age);
  std::uint64_t index = age;
  if (window.memo_index) {
    index = age & cache.mask;
  } else if (age >= cache.slots.size()) {
    return grain_window_value(window, age);
  }
  GrainMemoSlot& slot = cache.slots[index];
  // Id 3 at age 700 with mask 511 uses slot 188, and the full key tells it from age 188. Ids start
  // at 1, so no key equals the 0 of an unused slot.
  const std::uint64_t key = (static_cast<std::uint64_t>(window.id) << 32) | age;
  if (slot.key == key) return slot.value;
  slot.key = key;
  slot.value = grain_window_value(window, age);
  return slot.value;
}

}  // namespace veltrane::synth
