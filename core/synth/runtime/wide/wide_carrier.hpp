// The double-precision carrier of a voice whose program runs binary64
// signals: its signal slots, the input scratch, the two binary32 spans for
// nodes adapted from binary32 kernels, the f64 history ring of a timed
// program and the precise pitch delivery that does the voice's pitch and
// glide. Built with its voice off the audio thread; reset, copy and the
// input rules run on the audio thread and never allocate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"
#include "core/synth/performance/pitch_delivery.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kWideCarrierDomainText = "compiled wide carrier domain";
inline constexpr std::string_view kWideTimingPlanText = "wide timing plan";
inline constexpr std::string_view kWideCarrierTransportText =
    "compiled signal domain binds transport";
inline constexpr std::string_view kWideCarrierShapeText =
    "assertion `left == right` failed: wide carrier storage matches its program";
inline constexpr std::string_view kWideGraphText = "construction bound wide graph";
inline constexpr std::string_view kWideTransportText = "wide transport";
inline constexpr std::string_view kCompiledWideTimingText = "compiled wide timing";
inline constexpr std::string_view kCompiledWideTransportText = "compiled wide transport";
inline constexpr std::string_view kGateHistoryText = "gate history";

// The f64 ring of a timed program, laid out as the binary32 ring: the value
// delayed by d at channel base b is values[b + ((position - d) & mask)].
struct WideHistory {
  storage::ExactArray<double> values;
  std::uint64_t position = 0;
  std::uint64_t mask = 0;
};

struct WideCarrier {
  storage::ExactArray<double> slots;
  storage::ExactArray<double> inputs;
  storage::ExactArray<float> adapter_inputs;
  storage::ExactArray<float> adapter_outputs;
  std::optional<WideHistory> history;
  // Its glide, present in mono play, lives inside the record.
  PitchDelivery pitch;
};

// What one carrier allocates and the counts it is built with. Plan and
// build read the same record, so what is counted is what is allocated.
struct WideCarrierStorage {
  std::uint64_t slot_count = 0;
  std::uint64_t input_count = 0;
  // The most outputs of any node.
  std::uint64_t adapter_output_count = 0;
  // Length and period of the ring, when the program is timed.
  std::optional<std::uint64_t> ring_length;
  std::uint64_t ring_period = 1;
  bool glide = false;
  // The boxed record and each non-empty array.
  storage::StorageSize size;
  friend bool operator==(const WideCarrierStorage&, const WideCarrierStorage&) = default;
};

enum class WideCarrierStorageError : std::uint8_t { NoWideDomain, Overflow };

tl::expected<WideCarrierStorage, WideCarrierStorageError> wide_carrier_storage(
    const Program& program);

// Allocates exactly `storage.size`. The program must carry binary64 signals
// and the counts must be the program's; a ring needs the program's timing.
std::unique_ptr<WideCarrier> build_wide_carrier(const Program& program, float internal_rate,
                                                const WideCarrierStorage& storage);

// Slots and ring to zero, ring position 0; the pitch back to 440 Hz at note
// 69 with its caches cleared and its glide at its target with no note held.
void reset_wide_carrier(WideCarrier& carrier) noexcept;

// Between carriers of voices of one program: equal lengths, a ring on both
// or neither ("compiled signal domain binds transport"); nothing changes on
// a refusal.
void copy_wide_carrier(WideCarrier& destination, const WideCarrier& source);

// The input rules of a wide voice. Cables are summed as -0.0 plus offset +
// scale * value each, or, with `compensated`, exactly in a double-double
// pair; a sum that is not finite gives 0, any other is held within
// -1e6..=1e6. Unconnected ports read their fallback in f64.
void gather_wide_inputs(std::span<const ExecutableInput> ports, std::span<const double> slots,
                        const WideFrameInputs& frame, std::span<double> inputs, bool compensated);

// The timed rule: a cable delayed by d >= 1 reads the ring instead of its
// slot, an unconnected gate input with a gate delay the ring's gate channel.
void gather_wide_timed_inputs(std::span<const ExecutableInput> ports,
                              const CompiledTimingEntry& timing, const WideHistory* history,
                              const CompiledTimingTable& transport, std::span<const double> slots,
                              const WideFrameInputs& frame, std::span<double> inputs,
                              bool compensated);

}  // namespace veltrane::synth
