/*
 * Works out how many bytes and allocations a program's voices, parameter rows and node resources
 * take, and builds the initial parameter and macro values. The plans nest:
 * plan_modular_host_storage calls plan_program_instance_storage, which calls plan_voice_storage,
 * and each adds its own parts to what it gets back. Storage sizes are added and multiplied with
 * overflow checks, and a failure returns at once as an error value. The sample rate is made valid
 * in the instance plan, and the voice and resource plans take it from there.
 */
#include "core/synth/runtime/instance_plan.hpp"

#include <cmath>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/performance/pitch_delivery.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/voice/voice_pool.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::StorageSize;
using Error = tl::unexpected<StorageLayoutError>;

constexpr StorageLayoutError kShape = StorageLayoutError::InvalidShape;
constexpr StorageLayoutError kOverflow = StorageLayoutError::CapacityOverflow;

// Scales both counts of a size. Dividing the limit by the count tests the product without
// computing it, and a zero count has to leave first because it would be the divisor.
tl::expected<StorageSize, StorageLayoutError> times(StorageSize size, std::uint64_t count) {
  if (count == 0) return StorageSize{};
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  if (size.bytes > kMax / count || size.allocations > kMax / count) return Error(kOverflow);
  return StorageSize{size.bytes * count, size.allocations * count};
}

}  // namespace

float instance_sample_rate(float requested) noexcept {
  // Tested before the clamp, because a NaN fails both comparisons there and would come out as the
  // rate. A request of 5000 gives 8000, and 44100.5 gives 44101.
  if (!std::isfinite(requested)) return 48000.0f;
  const float clamped = requested < 8000.0f     ? 8000.0f
                        : requested > 384000.0f ? 384000.0f
                                                : requested;
  return std::round(clamped);
}

std::uint32_t oversampling_factor(const Program& program) noexcept {
  return std::uint32_t{1} << program.oversampling_index();
}

tl::expected<VoiceStoragePlan, StorageLayoutError> plan_voice_storage(const Program& program,
                                                                      float internal_rate) {
  if (program.node_count() > kMaxStorageRows) return Error(kShape);
  VoiceStoragePlan plan;
  plan.internal_rate = internal_rate;
  auto rows = plan_node_storage_rows(program, internal_rate);
  if (!rows) return Error(rows.error());
  plan.nodes = *rows;
  plan.slot_count = program.totals.signal_count;
  plan.input_count = program.totals.largest_input_count;
  // The wide carrier takes precedence over the timing table, so a timed program with wide signals
  // gets no history plan here. Any failure to size the carrier is reported as overflow.
  if (program.wide_signals()) {
    auto carrier = wide_carrier_storage(program);
    if (!carrier) return Error(kOverflow);
    plan.wide = *carrier;
  } else if (const CompiledTimingTable* timing = program.timing()) {
    plan.history = HistoryStoragePlan{timing->total_storage, timing->ring_period};
  }
  plan.glide = program.play_mode.is_monophonic() && !program.wide_signals();
  // The first node whose law is not LegacyPoint settles the delay, since the value depends on the
  // program and not on the node. A latency of 32 frames at factor 2 gives 64 sub-samples. Without
  // such a node the delay stays absent, which is not the same as a present delay of 0.
  for (const ExecutableNode& node : program.nodes()) {
    if (node.phase_source_law == PhaseSourceLaw::LegacyPoint) continue;
    const CompiledTimingTable* timing = program.timing();
    const std::uint64_t latency = timing != nullptr ? timing->output_latency_frames : 0;
    plan.amplitude_delay = latency * oversampling_factor(program);
    break;
  }

  StorageSize total = plan.nodes.total;
  // Parts that do not apply enter with a count of 0 or an empty size, so one loop can add them
  // all. Each entry keeps its own planning error until the loop looks at it.
  const tl::expected<StorageSize, StorageLayoutError> parts[] = {
      storage::array_storage_size<NodeRuntimeRecord>(program.node_count()),
      storage::array_storage_size<float>(plan.slot_count),
      storage::array_storage_size<float>(plan.input_count),
      storage::array_storage_size<float>(plan.history ? plan.history->length : 0),
      plan.glide ? StorageSize{sizeof(GlideTopology), 1} : StorageSize{},
      storage::array_storage_size<float>(plan.amplitude_delay.value_or(0)),
      plan.wide ? plan.wide->size : StorageSize{},
  };
  for (const auto& part : parts) {
    if (!part) return Error(part.error());
    auto next = storage::checked_add(total, *part);
    if (!next) return Error(next.error());
    total = *next;
  }
  plan.total = total;
  return plan;
}

tl::expected<ProgramInstancePlan, StorageLayoutError> plan_program_instance_storage(
    const Program& program, float sample_rate, std::uint64_t voice_count, const PlayMode& play_mode,
    std::uint64_t mono_record_bytes) {
  ProgramInstancePlan plan;
  plan.sample_rate = instance_sample_rate(sample_rate);
  // Uses the corrected rate and not the request: 48000 at factor 4 plans the voice for 192000.
  const float internal_rate = plan.sample_rate * static_cast<float>(oversampling_factor(program));
  plan.monophonic = play_mode.is_monophonic();
  if (plan.monophonic) plan.mono = std::get<PlayMode::Monophonic>(play_mode.mode).config;
  // A monophonic instance has one voice whatever was asked. Otherwise 0 becomes 1, 12 stays 12 and
  // 100 becomes 64.
  plan.voice_count = plan.monophonic    ? 1
                     : voice_count == 0 ? 1
                                        : std::min(voice_count, kMaxInstanceVoices);

  auto voice_plan = plan_voice_storage(program, internal_rate);
  if (!voice_plan) return Error(voice_plan.error());
  plan.voice_plan = std::move(*voice_plan);
  // This bound keeps the index in the loop below inside parameter_rows, which has kMaxStorageRows
  // entries.
  if (program.node_count() > kMaxStorageRows) return Error(kShape);
  plan.node_count = program.node_count();

  // Parameter rows: one matrix row per node and one value array per node
  // that has parameters.
  const bool binary64 = program.wide_parameters();
  StorageSize parameters;
  if (auto rows = storage::array_storage_size<ParameterRowValues>(plan.node_count)) {
    parameters = *rows;
  } else {
    return Error(rows.error());
  }
  for (std::size_t i = 0; i < plan.node_count; ++i) {
    const ExecutableNode& node = program.nodes()[i];
    const std::uint64_t count = parameter_catalog_for_node(node.kind).size();
    const std::uint64_t stored = std::visit(
        [](const auto& values) -> std::uint64_t { return values.size(); }, node.parameter_values);
    // The stored values must match the catalogue of the node's kind one for one, or the row
    // planned here would not fit what build_parameter_matrix later fills.
    if (stored != count) return Error(kShape);
    auto values = storage::array_storage_size(count, binary64 ? 8 : 4);
    if (!values) return Error(values.error());
    // The precision comes from the program and not from the type the values are stored in.
    // build_parameter_matrix reads it back from this row and converts where the two differ.
    plan.parameter_rows[i] = ParameterRow{binary64, count, values->bytes};
    auto next = storage::checked_add(parameters, *values);
    if (!next) return Error(next.error());
    parameters = *next;
  }
  plan.parameters = parameters;

  // The single voice lives in a record whose size the caller gives, counted as one allocation, so
  // the pool formula is used only for polyphonic instances.
  if (plan.monophonic) {
    plan.voice_pool = StorageSize{mono_record_bytes, 1};
  } else {
    auto pool = voice_pool_storage<ModularVoice>(plan.voice_count);
    if (!pool) return Error(pool.error());
    plan.voice_pool = *pool;
  }
  auto tables = program_modulation_plans_storage(program);
  if (!tables) return Error(tables.error());
  plan.node_tables = *tables;

  // What one voice allocates is multiplied, while the voice records are counted once through the
  // pool. Four voices of 10000 bytes in 12 allocations add 40000 bytes in 48.
  auto voices = times(plan.voice_plan.total, plan.voice_count);
  if (!voices) return voices.error() == kOverflow ? Error(kOverflow) : Error(kShape);
  auto twice = times(parameters, 2);
  if (!twice) return Error(twice.error());
  auto instance = storage::checked_sum({*voices, plan.voice_pool, *twice, plan.node_tables});
  if (!instance) return Error(instance.error());
  plan.instance = *instance;
  auto twin = storage::checked_add(plan.instance, StorageSize{sizeof(ProgramInstancePlan), 1});
  if (!twin) return Error(twin.error());
  plan.twin_size = *twin;
  for (const ExecutableNode& node : program.nodes()) {
    // Only Moment20 asks for a twin, a narrower test than the one that gives a voice its amplitude
    // delay.
    if (node.phase_source_law == PhaseSourceLaw::Moment20) plan.needs_twin = true;
  }
  if (plan.needs_twin) {
    // The twin size already contains a whole instance, so this reserve is two instances plus one
    // boxed plan record.
    auto reserve = storage::checked_add(plan.instance, plan.twin_size);
    if (!reserve) return Error(reserve.error());
    plan.reserve_size = *reserve;
  } else {
    plan.reserve_size = plan.instance;
  }
  return plan;
}

// Fills one row per node by visiting the stored array and copying it into float or double
// elements, as the plan's row says. The plan must come from a program of the same shape; the check
// covers only the node count.
ParameterMatrix build_parameter_matrix(const Program& program, const ProgramInstancePlan& plan) {
  base::ensure(program.node_count() == plan.node_count,
               "assertion `left == right` failed: parameter rows match their program");
  return storage::fill_exact<ParameterRowValues>(
      plan.node_count, storage::no_source(), [&](std::size_t i) -> ParameterRowValues {
        const ExecutableNode& node = program.nodes()[i];
        return std::visit(
            [&](const auto& values) -> ParameterRowValues {
              if (plan.parameter_rows[i].binary64) {
                return storage::fill_exact<double>(values.size(), storage::indexed(values.span()),
                                                   [](auto value) { return double(value); });
              }
              return storage::fill_exact<float>(values.size(), storage::indexed(values.span()),
                                                [](auto value) { return float(value); });
            },
            node.parameter_values);
      });
}

// Slots that no macro names stay zero, and a macro whose index is 8 or more is skipped. If two
// macros share an index, the later one in the program's order wins.
MacroValues initial_macro_values(const Program& program) noexcept {
  if (program.wide_macros()) {
    std::array<double, kMacroSlotCount> values{};
    for (const CompiledMacro& macro : program.macros()) {
      if (macro.index < kMacroSlotCount) values[macro.index] = macro.value.widened();
    }
    return values;
  }
  std::array<float, kMacroSlotCount> values{};
  for (const CompiledMacro& macro : program.macros()) {
    if (macro.index < kMacroSlotCount)
      values[macro.index] = static_cast<float>(macro.value.widened());
  }
  return values;
}

tl::expected<ModularHostStoragePlan, HostStoragePlanError> plan_modular_host_storage(
    const Program& program, float sample_rate, std::uint64_t voice_count, bool staged,
    std::uint64_t mono_record_bytes) {
  using Kind = HostStoragePlanError::Kind;
  const auto instance_error = [](StorageLayoutError error) {
    HostStoragePlanError e;
    e.kind = Kind::Instance;
    e.instance = error;
    return tl::unexpected(e);
  };
  auto instance = plan_program_instance_storage(program, sample_rate, voice_count,
                                                program.play_mode, mono_record_bytes);
  if (!instance) return instance_error(instance.error());
  // Planned at the corrected rate, so that resources and voices agree on it.
  auto resources = plan_node_resources(program, instance->sample_rate);
  if (!resources) {
    HostStoragePlanError e;
    e.kind = Kind::Resources;
    e.resources = resources.error();
    return tl::unexpected(e);
  }
  ModularHostStoragePlan plan{std::move(*instance), *resources, {}, {}, {}, false, {}};
  // Node resources enter the live size only. The twin repeats the instance and not the resources,
  // so they are counted once even in a staged total.
  auto live = storage::checked_add(plan.instance.instance, plan.resources.total());
  if (!live) return instance_error(kOverflow);
  plan.live = *live;
  plan.twin = plan.instance.twin_size;
  // Summed even when no twin will be reserved, so a program whose live and twin sizes together
  // overflow is refused in either case.
  auto with_twin = storage::checked_add(plan.live, plan.twin);
  if (!with_twin) return instance_error(kOverflow);
  plan.needs_staged = plan.instance.needs_twin;
  plan.total = plan.needs_staged ? *with_twin : plan.live;
  // With a live size of 1300 bytes and a twin of 1100, a program that needs no twin has a total of
  // 1300, but counts 2400 when staged storage was asked for.
  plan.counts = staged ? *with_twin : plan.total;
  return plan;
}

}  // namespace veltrane::synth
