// Grain windows (Hann, triangle, Gaussian, Tukey with a movable peak) and the
// per-cloud memo of their values, which replaces a transcendental function per
// grain and sample by one keyed load.
//
// Threads: the cache is created on the control side and then used by one
// voice on the audio thread, without allocating. A prepared window table is
// shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>
#include <vector>

#include "core/storage/storage_size.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::synth {

enum class GrainWindowShape : std::uint8_t { Hann = 0, Triangle = 1, Gaussian = 2, Tukey = 3 };

struct GrainWindow {
  std::uint64_t length = 2;  // samples, at least 2
  double width = 0.5;        // Gaussian width or Tukey taper
  double peak = 0.5;         // peak position, 0.05..0.95
  double edge = 0.0;         // exp(-0.5 / width^2)
  // Width and peak as the settings hold them; their bits identify the window.
  float width_bits = 0.5f;
  float peak_bits = 0.5f;
  std::uint8_t shape = 0;   // GrainWindowShape
  std::uint32_t id = 0;     // 0: not memoized
  bool memo_index = false;  // memo slot is age AND mask (else age itself)
  bool prepared = false;    // equals the prepared window
};

// A window set up from the settings' values (edge computed, no id).
GrainWindow make_grain_window(std::uint64_t length, float width, float peak, std::uint8_t shape);

// The window's value at `age`; 0 at age 0 and from length - 1 on.
double grain_window_value(const GrainWindow& window, std::uint64_t age) noexcept;

// A read-only table of one window's values by age, shared by every voice of a
// program. It may hold fewer values than the window's length; ages beyond the
// table are computed.
struct PreparedGrainWindow {
  std::uint64_t length = 0;
  float width = 0.0f;
  float peak = 0.0f;
  std::uint8_t shape = 0;
  double edge = 0.0;  // exp(-0.5 / width^2)
  std::vector<double> values;
  // Pay for the values and for this record when built inside a budget.
  std::optional<storage::SynthesisReservation> values_reservation;
  std::optional<storage::SynthesisReservation> record_reservation;
};

// The table of the window with these values, `values` entries long (at most
// the window's length).
std::shared_ptr<const PreparedGrainWindow> build_prepared_grain_window(std::uint64_t length,
                                                                       float width, float peak,
                                                                       std::uint8_t shape,
                                                                       std::uint64_t values);

// The same inside a budget: `values_reservation` pays for the values and
// must hold exactly 8 bytes per value in 1 allocation, `record_reservation`
// exactly the record's size in 1 allocation (internal errors otherwise).
std::shared_ptr<const PreparedGrainWindow> build_reserved_prepared_grain_window(
    std::uint64_t length, float width, float peak, std::uint8_t shape, std::uint64_t values,
    storage::SynthesisReservation values_reservation,
    storage::SynthesisReservation record_reservation);

// What one prepared window's record costs beside its values: the one
// allocation holding the record with its reference counts.
std::uint64_t prepared_grain_window_record_bytes();

struct GrainWindowDescriptor {
  std::uint64_t length = 0;
  float width = 0.0f;
  float peak = 0.0f;
  std::uint8_t shape = 0;
  std::uint32_t id = 0;  // 0: empty entry
};

struct GrainMemoSlot {
  std::uint64_t key = 0;  // (id << 32) | age
  double value = 0.0;
};

// Storage of a cloud of `grain_slots` grains.
struct GrainStorageLayout {
  std::uint64_t grain_slots = 0;
  std::uint64_t descriptors = 0;
  std::uint64_t value_slots = 0;
  std::uint64_t mask = 0;
  friend bool operator==(const GrainStorageLayout&, const GrainStorageLayout&) = default;
};

inline constexpr std::uint64_t kMaximumGrainSlots = 64;
inline constexpr std::uint64_t kGrainDescriptorBytes = 32;
inline constexpr std::uint64_t kGrainMemoSlotBytes = 16;

// Clouds of 4 or more grains get a window budget of 40 P bytes (P the
// smallest power of two not below 64 g), holding g descriptors and as many
// value slots as fit; smaller clouds get no memo. Refuses g outside 1..64.
tl::expected<GrainStorageLayout, storage::StorageLayoutError> grain_storage_layout(
    std::uint64_t grain_slots);

struct GrainWindowCache {
  std::shared_ptr<const PreparedGrainWindow> prepared;
  std::vector<GrainWindowDescriptor> descriptors;
  std::vector<GrainMemoSlot> slots;
  std::uint64_t mask = 0;
  std::uint64_t insertion = 0;
  std::uint32_t next_id = 1;  // 0: ids used up
};

// An empty cache sized by `layout`.
GrainWindowCache grain_window_cache_new(const GrainStorageLayout& layout,
                                        std::shared_ptr<const PreparedGrainWindow> prepared);

// Copies into the destination's own storage; the sizes must be equal.
void copy_grain_window_cache(GrainWindowCache& destination, const GrainWindowCache& source);

// The window of a grain born now, with its memo id and flags; registers a new
// descriptor when the window is new. `birth_interval` in samples.
GrainWindow grain_window_lookup(GrainWindowCache& cache, float width, float peak,
                                std::uint8_t shape, std::uint64_t length, double birth_interval);

// The value of a grain's window at `age` while rendering, through the
// prepared table or the memo. `active` is the number of active grains when
// the render began.
double grain_window_read(GrainWindowCache& cache, const GrainWindow& window, std::uint64_t age,
                         std::uint64_t active) noexcept;

}  // namespace veltrane::synth
