// The storage plan of one program instance (a modular host's voices, their
// pool and the parameter rows) and of one of its voices, made before
// anything is allocated so that the host can reserve it from the synthesis
// budget in one step and then build exactly that. The voice plan wraps the
// node runtime's storage rows with the voice-level arrays. Control side
// only; planning allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/storage_size.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/records/node_storage_row.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/runtime/wide/wide_carrier.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kMaxInstanceVoices = 64;
inline constexpr std::size_t kMacroSlotCount = 8;

// The history ring of a timed program: its length and its period (a power
// of two), both from the program's timing table.
struct HistoryStoragePlan {
  std::uint64_t length = 0;
  std::uint64_t period = 1;
  friend bool operator==(const HistoryStoragePlan&, const HistoryStoragePlan&) = default;
};

// One voice: its node rows and the voice-level arrays.
struct VoiceStoragePlan {
  float internal_rate = 48000.0f;
  NodeStorageRows nodes;
  // Binary32 signal slots (one per node output) and the input scratch (the
  // largest input count of any node).
  std::uint64_t slot_count = 0;
  std::uint64_t input_count = 0;
  // The binary32 ring; a program with binary64 signals keeps its ring in
  // the carrier instead.
  std::optional<HistoryStoragePlan> history;
  // Present when the program carries binary64 signals.
  std::optional<WideCarrierStorage> wide;
  // Present when the program plays monophonically on binary32 signals: the
  // voice's glide record in its own allocation.
  bool glide = false;
  // Present when some node reads a reconstructed phase law, whose node
  // resources carry the stored host return: the decimating graph return's
  // amplitude delay in sub-samples, the program's output latency (0 without
  // a timing table) times its oversampling factor.
  std::optional<std::uint64_t> amplitude_delay;
  // What one voice allocates: its node record array, every row, the slots,
  // the scratch, the ring, the glide and the wide carrier. The voice record itself lives in
  // the pool's voice array.
  storage::StorageSize total;
};

struct ParameterRow {
  bool binary64 = false;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const ParameterRow&, const ParameterRow&) = default;
};

struct ProgramInstancePlan {
  VoiceStoragePlan voice_plan;
  std::array<ParameterRow, kMaxStorageRows> parameter_rows{};
  std::size_t node_count = 0;
  bool monophonic = false;
  MonoConfig mono;
  std::uint64_t voice_count = 1;
  storage::StorageSize voice_pool;
  storage::StorageSize parameters;
  // The nodes' shared modulation plans (`build_program_modulation_plans`).
  storage::StorageSize node_tables;
  // Voices, pool, parameter storage twice and node tables.
  storage::StorageSize instance;
  // The instance plus a twin's boxed instance record.
  storage::StorageSize twin_size;
  storage::StorageSize reserve_size;
  float sample_rate = 48000.0f;
  bool needs_twin = false;
};

// The requested rate made valid: 48000 when not finite, else within
// 8000..=384000 and rounded half away from zero.
float instance_sample_rate(float requested) noexcept;
// 1, 2 or 4 for the program's quality.
std::uint32_t oversampling_factor(const Program& program) noexcept;

tl::expected<VoiceStoragePlan, storage::StorageLayoutError> plan_voice_storage(
    const Program& program, float internal_rate);

// `mono_record_bytes` is the size of the record that holds the one voice of a
// monophonic instance (the mono slot, boxed on its own), which is larger than
// the bare voice and known only to the layers that build it.
tl::expected<ProgramInstancePlan, storage::StorageLayoutError> plan_program_instance_storage(
    const Program& program, float sample_rate, std::uint64_t voice_count, const PlayMode& play_mode,
    std::uint64_t mono_record_bytes);

// Why a host's storage cannot be planned.
struct HostStoragePlanError {
  enum class Kind : std::uint8_t { Instance, Resources };
  Kind kind = Kind::Instance;
  storage::StorageLayoutError instance = storage::StorageLayoutError::InvalidShape;
  NodeResourcePlanError resources = NodeResourcePlanError::TooMany;
  friend bool operator==(const HostStoragePlanError&, const HostStoragePlanError&) = default;
};

// The parameter values an instance keeps per node, catalogue order, in the
// program's target precision: one matrix row per node and one value array
// per node with parameters. An instance keeps two (targets as set, and the
// values the voices were last given).
using ParameterRowValues = std::variant<storage::ExactArray<float>, storage::ExactArray<double>>;
using ParameterMatrix = storage::ExactArray<ParameterRowValues>;
// The program's initial values; allocates exactly the plan's `parameters`.
ParameterMatrix build_parameter_matrix(const Program& program, const ProgramInstancePlan& plan);

// The initial macro values, eight zeros in the program's macro precision
// with each macro's authored value in its slot.
using MacroValues =
    std::variant<std::array<float, kMacroSlotCount>, std::array<double, kMacroSlotCount>>;
MacroValues initial_macro_values(const Program& program) noexcept;

struct ModularHostStoragePlan {
  ProgramInstancePlan instance;
  NodeResourcePlan resources;
  // Live: the instance and the node resources. Twin: one cold twin of the
  // instance. Total: live plus twin when a node needs the staged path, else
  // live.
  storage::StorageSize live;
  storage::StorageSize twin;
  storage::StorageSize total;
  bool needs_staged = false;
  // What the host reserves: the total, or live plus twin when staged storage
  // was asked for a program that does not need it.
  storage::StorageSize counts;
};

// Plans the instance for the rate and voice count with the program's play
// mode, then the node resources at that rate, and adds the resources to the
// instance's counts. Any sum beyond 64 bits is `CapacityOverflow`.
tl::expected<ModularHostStoragePlan, HostStoragePlanError> plan_modular_host_storage(
    const Program& program, float sample_rate, std::uint64_t voice_count, bool staged,
    std::uint64_t mono_record_bytes);

}  // namespace veltrane::synth
