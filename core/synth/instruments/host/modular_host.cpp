/*
 * Plays one compiled program through a bank that is either a single mono slot or a pool of voices.
 * A control change lands in the authored rows, is combined with the macro values into the
 * effective rows, and reaches the voices only when the effective bits differ. Rendering goes
 * through the staged path, the plain path or background workers; the last two hand the voices the
 * musical clock before the block and advance it afterwards. Construction splits one reservation
 * among live voices, node resources and an optional cold twin. A mapping install exchanges
 * program, plans and rows in place once a preflight has accepted it.
 */
#include "core/synth/instruments/host/modular_host.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/math/math.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/nodes/runtime/precision/node_precision.hpp"
#include "core/synth/nodes/runtime/records/node_storage_row.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/runtime/mapping/mapping_install.hpp"

namespace veltrane::synth {
namespace {

// Keys above 127 collapse onto 127, so key 200 starts and releases the same note. Note-on,
// note-off and sounding queries must all clamp alike, or a release would miss its note.
constexpr std::uint8_t clamp_key(std::uint8_t key) noexcept {
  return std::min<std::uint8_t>(key, 127);
}

// Compares representation, not value: 0.0 and -0.0 differ, while a NaN equals a NaN with the same
// payload.
bool bits_equal(float a, float b) noexcept {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Values of different domains never match, even when they are numerically equal. Comparing bits
// lets an unchanged NaN count as unchanged, where == would report a change each time; a move from
// 0.0 to -0.0 does count as one.
bool same_bits(ParameterValue a, ParameterValue b) noexcept {
  if (a.domain() != b.domain()) return false;
  if (const auto* narrow = std::get_if<ParameterValue::Binary32>(&a.number)) {
    return std::bit_cast<std::uint32_t>(narrow->value) ==
           std::bit_cast<std::uint32_t>(std::get<ParameterValue::Binary32>(b.number).value);
  }
  // The std::get on b leans on the domain check above; in a noexcept function a mismatched
  // alternative would terminate.
  return std::bit_cast<std::uint64_t>(std::get<ParameterValue::Binary64>(a.number).value) ==
         std::bit_cast<std::uint64_t>(std::get<ParameterValue::Binary64>(b.number).value);
}

// A row is either all float or all double, and the value comes back in the row's own domain, so no
// precision is lost or invented on reading.
ParameterValue row_value(const CompiledParameterValues& row, std::size_t slot) {
  if (const auto* narrow = std::get_if<ExactArray<float>>(&row)) {
    base::ensure(slot < narrow->size(), "parameter slot within its node's catalogue");
    return ParameterValue::binary32((*narrow)[slot]);
  }
  const auto& wide = std::get<ExactArray<double>>(row);
  base::ensure(slot < wide.size(), "parameter slot within its node's catalogue");
  return ParameterValue::binary64(wide[slot]);
}

void store_row_value(CompiledParameterValues& row, std::size_t slot, ParameterValue value) {
  if (auto* narrow = std::get_if<ExactArray<float>>(&row)) {
    base::ensure(slot < narrow->size(), "parameter slot within its node's catalogue");
    (*narrow)[slot] = static_cast<float>(value.widened());
    return;
  }
  auto& wide = std::get<ExactArray<double>>(row);
  base::ensure(slot < wide.size(), "parameter slot within its node's catalogue");
  wide[slot] = value.widened();
}

// The node index is the caller's to check; only the slot is checked here. The slot numbering is
// that of the catalogue for the node's kind, which is also how the authored and effective rows are
// indexed.
const ParameterDescriptor& descriptor_at(const Program& program, std::size_t node,
                                         std::size_t slot) {
  const ParameterCatalogue catalogue = parameter_catalog_for_node(program.nodes()[node].kind);
  base::ensure(slot < catalogue.size(), "parameter slot within its node's catalogue");
  return catalogue[slot];
}

// The offset is in semitones relative to the program's own reference. With a program at 440 Hz, a
// tuning reference of 432 gives 12 * log2(432 / 440), about -0.318; a transpose of 2 and 50 fine
// cents bring the sum to about 2.182. With no tuning reference the ratio is 1 and the logarithm
// adds nothing.
double pitch_offset_of(const TuningControls& tuning, double program_reference) noexcept {
  const double reference = tuning.reference_hz.value_or(program_reference);
  return 12.0 * math::log2(reference / program_reference) +
         static_cast<double>(tuning.transpose_semitones) +
         static_cast<double>(tuning.fine_cents) / 100.0;
}

// Builds the starting control state from what the program stores. Each optional memory field is
// copied together with its flag bit, so a reader must test the flag before using the field. A
// memory with no fields set still carries kMemoryExists, which keeps it distinct from a program
// with no memory.
GlobalControlState controls_of(const Program& program) {
  GlobalControlState state;
  state.tuning = program.tuning_controls;
  state.play_mode = program.play_mode;
  state.voice = program.voice;
  if (const std::optional<ControlMemory>& memory = program.control_memory) {
    state.memory.flags = kMemoryExists;
    if (memory->mono) {
      state.memory.mono = *memory->mono;
      state.memory.flags |= kMemoryMono;
    }
    if (memory->linear_glide) {
      state.memory.linear = *memory->linear_glide;
      state.memory.flags |= kMemoryLinear;
    }
    if (memory->exponential_glide) {
      state.memory.exponential = *memory->exponential_glide;
      state.memory.flags |= kMemoryExponential;
    }
    if (memory->reference_hz) {
      state.memory.reference = *memory->reference_hz;
      state.memory.flags |= kMemoryReference;
    }
  }
  // apply_global_controls refuses a state whose inherited reference differs from the program's in
  // even one bit, so this value has to travel unrounded.
  state.inherited_reference = program.reference_hz();
  return state;
}

// Scans every node, so the constructor runs it once and keeps the answer in has_clock_node_, which
// render and advance_clock consult for each block.
bool has_musical_clock_node(const Program& program) noexcept {
  return std::any_of(
      program.nodes().begin(), program.nodes().end(),
      [](const ExecutableNode& node) { return node.kind.tag() == NodeKindTag::MusicalClock; });
}

// Binary search: the program's nodes must be in ascending id order. Returns null for an unknown
// id, otherwise a pointer into the program's own node array, which probe_voice turns into an index
// by subtraction.
const ExecutableNode* find_node(const Program& program, NodeId id) noexcept {
  const auto nodes = program.nodes();
  const auto found =
      std::lower_bound(nodes.begin(), nodes.end(), id,
                       [](const ExecutableNode& node, NodeId wanted) { return node.id < wanted; });
  return found != nodes.end() && found->id == id ? &*found : nullptr;
}

// Relies on macros being sorted by id. The id only finds the macro; its place in the macro store
// is macro.index, which need not match its position here.
const CompiledMacro* find_macro(const Program& program, std::uint32_t id) noexcept {
  const auto macros = program.macros();
  const auto found = std::lower_bound(
      macros.begin(), macros.end(), id,
      [](const CompiledMacro& macro, std::uint32_t wanted) { return macro.id < wanted; });
  return found != macros.end() && found->id == id ? &*found : nullptr;
}

// Every float is exactly representable as a double, so both alternatives pass through unchanged.
double mapping_widened(const MappingValue& value) noexcept {
  return std::visit([](auto number) { return static_cast<double>(number.value); }, value.number);
}

// The voice glides to the new offset; a voice that did not smooth its pitch
// starts to once there is an offset to apply.
void set_voice_pitch_offset(ModularVoice& voice, double semitones) noexcept {
  voice.pitch_offset_base = semitones;
  voice.pitch_offset.target = semitones;
  // The flag is sticky: going back to an offset of 0.0 leaves smoothing on, so the return glides
  // just as the departure did.
  voice.pitch_smoothing = voice.pitch_smoothing || semitones != 0.0;
}

// The voice counts sub-samples: the host's frames scale by its factor.
void set_voice_musical_clock(ModularVoice& voice, const MusicalClockState& clock,
                             std::uint32_t factor) noexcept {
  // Frames and rate must scale by the same factor so that elapsed time stays put. At factor 4, 480
  // frames at 48000 Hz become 1920 at 192000, and both are 10 ms.
  voice.clock.frames = clock.frames_since_anchor * factor;
  voice.clock.beat_base = clock.anchor_quarter_notes;
  voice.clock.tempo_bpm = clock.tempo_bpm;
  voice.clock.rate = clock.sample_rate * factor;
  voice.clock.running = clock.playing;
}

// Moves a share out of the reservation and leaves the rest behind. A split that fails means plan
// and reservation disagree, which is an internal error rather than a condition the caller can
// handle.
storage::SynthesisReservation take_part(storage::SynthesisReservation& reservation,
                                        storage::StorageSize part) {
  auto taken = storage::split_synthesis_reservation(reservation, part);
  if (!taken) base::internal_error(kPlannedInstrumentSplitText);
  return std::move(*taken);
}

}  // namespace

std::string_view modular_host_plan_error_text(const ModularHostPlanError& error) noexcept {
  // Only an Instance error carries a storage error; for the other kind the reason is read from the
  // resources field.
  if (error.kind == ModularHostPlanError::Kind::Instance)
    return storage::error_text(error.instance);
  return error.resources == NodeResourcePlanError::TooMany
             ? "node resources exceed their node or wavetable limits"
             : "node resources exceed an addressable allocation layout";
}

bool modular_host_admits(const Program& program) noexcept {
  // Binary64 signals play through the voice's wide carrier; a Moment20 phase
  // source renders through the staged path, with the host's cold twin.
  return program_processor_kinds_exist(program);
}

// --- Construction ------------------------------------------------------------

ModularHostInstrument::ModularHostInstrument(SharedProgram program,
                                             const ModularHostStoragePlan& plan,
                                             storage::SynthesisReservation reservation)
    : clock_(new_musical_clock_state(plan.instance.sample_rate)),
      layout_(plan.instance),
      budget_(reservation.budget()),
      program_(std::move(program)),
      macros_(initial_macro_values(*program_)),
      bank_(Bank::poly({})),
      controls_(controls_of(*program_)),
      sample_rate_(plan.instance.sample_rate),
      wide_parameters_(program_->wide_parameters()),
      has_clock_node_(has_musical_clock_node(*program_)) {
  // The bank starts as an empty pool because real voices need the node resources and modulation
  // plans, which are prepared in this body.
  const Program& compiled = *program_;
  const ProgramInstancePlan& instance = plan.instance;
  // What was reserved beyond the live instance pays for the staged twin.
  base::ensure(
      plan.counts.bytes >= plan.live.bytes && plan.counts.allocations >= plan.live.allocations,
      kPlannedInstrumentSplitText);
  // The subtraction is unsigned, so the check above is what keeps it from wrapping. With 1000
  // bytes planned and 600 of them live, 400 are set aside here; if node resources then take 250,
  // the remaining 350 become the live reservation.
  staged_reservation_ = take_part(reservation, {plan.counts.bytes - plan.live.bytes,
                                                plan.counts.allocations - plan.live.allocations});
  {
    // The resources are paid for from the live part, so this split has to follow the staged one
    // and come before the remainder is stored in reservation_.
    NodeResources resources =
        reserve_node_resources(plan.resources, program_asset_counts(compiled),
                               take_part(reservation, plan.resources.total()));
    resources_ = prepare_node_resources(resources, compiled);
  }
  // This share no longer sits in reservation_, so its size is kept separately for reserved() to
  // add back in.
  resources_size_ = plan.resources.total();
  modulation_plans_ = build_program_modulation_plans(compiled);

  // Has to follow the two preparations above, since every voice is built against resources_ and
  // the span of modulation_plans_.
  build_voices(resources_);
  // Both matrices start from the same compiled values, so the loop below finds a difference only
  // where the rate clamp or a macro route moves a value.
  authored_ = build_parameter_matrix(compiled, instance);
  effective_ = build_parameter_matrix(compiled, instance);
  reservation_ = std::move(reservation);
  pitch_offset_ = pitch_offset_of(controls_.tuning, compiled.reference_hz());

  // The authored values are made valid for the host rate, and the voices
  // take the macros' share of every routed parameter.
  for (std::size_t node = 0; node < authored_.size(); ++node) {
    const std::size_t count =
        std::visit([](const auto& row) { return row.size(); }, authored_[node]);
    for (std::size_t slot = 0; slot < count; ++slot) {
      // The clamped value is written back before the refresh, because refresh_effective_parameter
      // reads the authored row and not an argument.
      store_row_value(authored_[node], slot,
                      parameter_descriptor_clamp(descriptor_at(compiled, node, slot),
                                                 row_value(authored_[node], slot), sample_rate_));
      refresh_effective_parameter(node, slot);
    }
  }
  // The pushes made while settling the initial values are not counted; the counter covers changes
  // made after construction.
  pushed_changes_ = 0;
}

ModularHostInstrument::ModularHostInstrument(TwinOf twin)
    : channel_expression_(twin.owner->channel_expression_),
      clock_(twin.owner->clock_),
      layout_(twin.owner->layout_),
      program_(twin.owner->program_.clone()),
      macros_(twin.owner->macros_),
      bank_(Bank::poly({})),
      controls_(twin.owner->controls_),
      pitch_offset_(twin.owner->pitch_offset_),
      sample_rate_(twin.owner->sample_rate_),
      wide_parameters_(twin.owner->wide_parameters_),
      has_clock_node_(twin.owner->has_clock_node_),
      needs_staged_(twin.owner->needs_staged_) {
  // The initialisers copy the owner's control state as it stands now. Voices and rows are then
  // rebuilt from the same program and layout, which gives them matching shapes, and finally
  // overwritten with the owner's contents.
  const ModularHostInstrument& owner = *twin.owner;
  modulation_plans_ = build_program_modulation_plans(*program_);
  // Same tables as the owner, one reference more: a voice copy admits only
  // voices bound to the very same resources.
  build_voices(owner.resources_);
  authored_ = build_parameter_matrix(*program_, layout_);
  effective_ = build_parameter_matrix(*program_, layout_);

  // Compares shape only: node count, element type and length of each row. The values may differ,
  // since they are about to be overwritten.
  const auto same_rows = [](const ParameterRows& a, const ParameterRows& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t node = 0; node < a.size(); ++node) {
      if (a[node].index() != b[node].index()) return false;
      const auto size = [](const auto& row) { return row.size(); };
      if (std::visit(size, a[node]) != std::visit(size, b[node])) return false;
    }
    return true;
  };
  // Program identity is tested by record, not by equal content, and every check comes before the
  // first copy. The bank kinds must agree because the branches below dereference the matching half
  // of the owner's bank.
  base::ensure(
      program_.same_record(owner.program_) && bits_equal(sample_rate_, owner.sample_rate_) &&
          same_rows(authored_, owner.authored_) && same_rows(effective_, owner.effective_) &&
          bank_.is_mono() == owner.bank_.is_mono(),
      kColdTwinResourcesText);
  if (mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    base::ensure(slot->voice().checkpoint_admits(owner.bank_.mono_slot()->voice()),
                 kColdTwinResourcesText);
    copy_mono_checkpoint(*slot, *owner.bank_.mono_slot());
  } else {
    // Here both banks are known to be pools, so neither pointer can be null.
    base::ensure(pool_checkpoint_compatible(*bank_.poly_pool(), *owner.bank_.poly_pool()),
                 kColdTwinResourcesText);
    copy_pool_checkpoint(*bank_.poly_pool(), *owner.bank_.poly_pool());
  }
  for (std::size_t node = 0; node < authored_.size(); ++node) {
    // Dispatches on the twin's row type. The shape check above guarantees that the owner's rows
    // hold the same alternative and length, so std::get cannot throw and the copies stay within
    // bounds.
    std::visit(
        [&](auto& row) {
          using Row = std::decay_t<decltype(row)>;
          const Row& authored = std::get<Row>(owner.authored_[node]);
          const Row& effective = std::get<Row>(owner.effective_[node]);
          std::copy(authored.begin(), authored.end(), row.begin());
          Row& into = std::get<Row>(effective_[node]);
          std::copy(effective.begin(), effective.end(), into.begin());
        },
        authored_[node]);
  }
}

// Replaces the whole bank. layout_, program_ and modulation_plans_ must already be set, and spans
// or pointers into the former bank end here. The mono voice is built with index 0; pool voices get
// indices from 0 up to voice_count - 1.
void ModularHostInstrument::build_voices(const PreparedNodeResources& resources) {
  const ProgramInstancePlan& instance = layout_;
  if (instance.monophonic) {
    bank_ = Bank::mono(std::make_unique<mono::MonoVoiceSlot>(
        build_modular_voice(program_, instance.sample_rate, resources, modulation_plans_.span(),
                            instance.voice_plan, 0),
        instance.mono));
  } else {
    std::vector<ModularVoice> voices;
    // Reserving first gives the vector a single allocation and spares the finished voices from
    // being moved as it grows.
    voices.reserve(instance.voice_count);
    for (std::uint64_t i = 0; i < instance.voice_count; ++i) {
      voices.push_back(build_modular_voice(program_, instance.sample_rate, resources,
                                           modulation_plans_.span(), instance.voice_plan, i));
    }
    bank_ = Bank::poly(std::move(voices));
  }
}

ModularHostInstrument::~ModularHostInstrument() = default;

// Shared last step of both builders. The reservation must cover plan.counts, since the constructor
// carves every share out of it and treats a shortfall as an internal error.
std::unique_ptr<ModularHostInstrument> assemble_modular_host(
    SharedProgram program, const ModularHostStoragePlan& plan,
    storage::SynthesisReservation reservation) {
  base::ensure(static_cast<bool>(program), "a modular host plays a program");
  std::unique_ptr<ModularHostInstrument> host(
      new ModularHostInstrument(std::move(program), plan, std::move(reservation)));
  // Whatever was reserved beyond the live instance asked for the twin.
  const bool staged_asked = plan.counts.allocations > plan.live.allocations;
  // The twin's constructor copies this flag from its owner, so it is set before build_cold_twin
  // runs.
  host->needs_staged_ = plan.needs_staged;
  // A twin may be asked for by the caller or needed by the program. Only the second case sets
  // needs_staged_, so a host whose twin was merely asked for still renders through the plain path.
  if (staged_asked || plan.needs_staged) host->build_cold_twin();
  return host;
}

// Builds without a budget and has no error to return: a missing program, an unsupported one or a
// layout that cannot be addressed is fatal. Use build_modular_host_within_budget where such input
// must be survived.
std::unique_ptr<ModularHostInstrument> build_modular_host(SharedProgram program, float sample_rate,
                                                          std::uint64_t voice_count) {
  base::ensure(static_cast<bool>(program), "a modular host plays a program");
  base::ensure(
      modular_host_admits(*program),
      storage::error_text(storage::SynthesisStorageError(storage::UnsupportedInstrument{})));
  const auto plan = plan_modular_host_storage(*program, sample_rate, voice_count, false,
                                              sizeof(mono::MonoVoiceSlot));
  if (!plan) base::internal_error(kAddressableRecipeText);
  return assemble_modular_host(std::move(program), *plan,
                               storage::SynthesisReservation::unbudgeted(plan->counts));
}

// Reports an unsupported program, a failed plan or a refused reservation as an error value, and
// constructs nothing until all three have passed. A null program is still a broken precondition.
tl::expected<std::unique_ptr<ModularHostInstrument>, ModularHostBuildError>
build_modular_host_within_budget(SharedProgram program, float sample_rate,
                                 std::uint64_t voice_count,
                                 const std::shared_ptr<storage::SynthesisBudget>& budget,
                                 bool staged) {
  base::ensure(static_cast<bool>(program), "a modular host plays a program");
  if (!modular_host_admits(*program)) {
    return tl::unexpected(
        ModularHostBuildError{storage::SynthesisStorageError(storage::UnsupportedInstrument{})});
  }
  const auto plan = plan_modular_host_storage(*program, sample_rate, voice_count, staged,
                                              sizeof(mono::MonoVoiceSlot));
  if (!plan) return tl::unexpected(ModularHostBuildError{plan.error()});
  // The whole plan is reserved at once, twin included, so that assembly only divides what it holds
  // and cannot run out of budget halfway.
  auto reservation = storage::try_reserve_synthesis_resources(budget, plan->counts);
  if (!reservation) {
    return tl::unexpected(
        ModularHostBuildError{storage::SynthesisStorageError(reservation.error())});
  }
  return assemble_modular_host(std::move(program), *plan, std::move(*reservation));
}

// Adds up the live, staged and node resource shares. The last is counted from its recorded size
// because it was split off during construction.
storage::StorageSize ModularHostInstrument::reserved() const noexcept {
  return storage::StorageSize{
      reservation_.bytes() + staged_reservation_.bytes() + resources_size_.bytes,
      reservation_.allocations() + staged_reservation_.allocations() + resources_size_.allocations};
}

// --- Parameters and macros -------------------------------------------------

ParameterValue ModularHostInstrument::authored_value(std::size_t node, std::size_t slot) const {
  base::ensure(node < authored_.size(), "parameter node within the program");
  return row_value(authored_[node], slot);
}

// The authored value with the macros' share included, which is the value last pushed to the
// voices.
ParameterValue ModularHostInstrument::effective_value(std::size_t node, std::size_t slot) const {
  base::ensure(node < effective_.size(), "parameter node within the program");
  return row_value(effective_[node], slot);
}

// Refuses a binary64 value when the program keeps narrow parameters, and any key the program does
// not contain. Out-of-range values are clamped rather than refused, so true means the key was
// accepted, not that the number was stored as given or that a voice changed.
bool ModularHostInstrument::set_parameter(const ParameterKey& key, ParameterValue value) {
  if (value.domain() == ParameterDomain::Binary64 && !wide_parameters_) return false;
  const std::optional<CompiledParameterLocation> location =
      locate_compiled_parameter(*program_, key.node, key.parameter);
  if (!location) return false;
  // Converting to the program's domain comes before clamping, so the clamp sees the number at the
  // precision in which it will be stored. A binary32 value sent to a wide program is widened, not
  // refused.
  const ParameterValue in_domain =
      wide_parameters_ ? ParameterValue::binary64(value.widened())
                       : ParameterValue::binary32(static_cast<float>(value.widened()));
  const ParameterValue clamped = parameter_descriptor_clamp(
      descriptor_at(*program_, location->node_index, location->slot), in_domain, sample_rate_);
  store_row_value(authored_[location->node_index], location->slot, clamped);
  refresh_effective_parameter(location->node_index, location->slot);
  return true;
}

// Recomputes the effective value from the authored one and the current macros instead of adjusting
// the previous result, so repeated macro moves accumulate no rounding. Whoever changes an authored
// value or a macro must call this afterwards for the parameters concerned.
void ModularHostInstrument::refresh_effective_parameter(std::size_t node, std::size_t slot) {
  base::ensure(node < effective_.size(), "parameter node within the program");
  const ParameterValue value = apply_macro_routes_to_selection(
      *program_, row_value(authored_[node], slot), macros_, sample_rate_, node, slot);
  // An unchanged value touches no voice and leaves pushed_changes_ alone, which makes redundant
  // refreshes cheap.
  if (same_bits(value, row_value(effective_[node], slot))) return;
  store_row_value(effective_[node], slot, value);
  bank_.for_each_voice([&](ModularVoice& voice) { set_node_control(voice, node, slot, value); });
  ++pushed_changes_;
}

// Stores the macro position and refreshes the parameters it is routed to. Returns false for a
// binary64 value on a program with narrow macros and for an unknown id; a position outside 0 to 1
// is clamped and accepted, so 1.7 is stored as 1.0.
bool ModularHostInstrument::set_macro(std::uint32_t id, MappingValue value) {
  // Alternative 1 of the variant is the binary64 one.
  const bool wide_value = value.number.index() == 1;
  if (wide_value && !program_->wide_macros()) return false;
  const CompiledMacro* macro = find_macro(*program_, id);
  if (macro == nullptr) return false;
  base::ensure(macro->index < kMacroSlotCount, "macro slot within the macro store");
  double widened = mapping_widened(value);
  // A NaN would pass straight through std::clamp, so it is replaced first. The replacement is the
  // program's own macro value, not the current position, and infinities take it too instead of
  // being clamped to an end.
  if (!std::isfinite(widened)) widened = mapping_widened(macro->value);
  std::visit(base::Overloaded{
                 [&](std::array<float, kMacroSlotCount>& store) {
                   // Reached only if the program reports wide macros while the store is narrow,
                   // since the early return has dealt with the rest.
                   base::ensure(!wide_value,
                                "assertion failed: matches!(value, MappingValue::Binary32(_))");
                   store[macro->index] = std::clamp(static_cast<float>(widened), 0.0f, 1.0f);
                 },
                 [&](std::array<double, kMacroSlotCount>& store) {
                   store[macro->index] = std::clamp(widened, 0.0, 1.0);
                 },
             },
             macros_);
  // A macro may reach one parameter by several routes, and one refresh already applies them all.
  // Routes (2,5), (2,5), (3,1) cause two refreshes. Only neighbours are compared; a repeat further
  // apart would recompute the same bits and push nothing.
  const ExecutableMacroRoute* previous = nullptr;
  for (const ExecutableMacroRoute& route : macro->routes.span()) {
    const bool repeated = previous != nullptr && previous->node_index == route.node_index &&
                          previous->slot == route.slot;
    if (!repeated) refresh_effective_parameter(route.node_index, route.slot);
    previous = &route;
  }
  return true;
}

// Routes each kind of update to its setter and returns whether it was accepted. The typed handlers
// win over the generic last one, which receives only the kinds not named before it.
bool ModularHostInstrument::apply_modular_update(const ModularParamChange& update) {
  return std::visit(
      base::Overloaded{
          [&](const ParameterChange& change) {
            return set_parameter(change.key, ParameterValue::binary32(change.value));
          },
          [&](const ParameterChange64& change) {
            return set_parameter(change.key, ParameterValue::binary64(change.value));
          },
          [&](const MacroChange& change) {
            return set_macro(change.id, MappingValue::binary32(change.value));
          },
          [&](const MacroChange64& change) {
            return set_macro(change.id, MappingValue::binary64(change.value));
          },
          [&](const VoiceConfig& voice) {
            // push_voice_envelope stores what it is given, so the clamp for the host rate has to
            // happen before the call.
            push_voice_envelope(clamp_voice_envelope(voice, sample_rate_));
            return true;
          },
          [&](const Expression& expression) { return set_channel_expression(expression); },
          [&](const GlobalControlState& controls) { return apply_global_controls(controls); },
          [&](const auto&) {
            // The remaining kinds are partial changes to the global controls; one that has no such
            // form is refused.
            const std::optional<GlobalControlsChange> change = to_global_controls_change(update);
            if (!change) return false;
            // The change is tried on a copy, so a refusal halfway leaves controls_ as it was.
            GlobalControlState next = controls_;
            if (!apply_global_controls_change(next, *change, sample_rate_)) return false;
            return apply_global_controls(next);
          },
      },
      update);
}

void ModularHostInstrument::apply_settings(const InstrumentSettings& settings) {
  // Settings of another kind are ignored, and a refused update is dropped without notice because
  // this interface has no result.
  if (const auto* update = std::get_if<ModularParamChange>(&settings))
    apply_modular_update(*update);
}

// --- Global controls -------------------------------------------------------

std::optional<GlobalControlState> ModularHostInstrument::global_controls() const {
  return controls_;
}

// Takes a complete control state and pushes only the parts that differ. All refusals come before
// the first write, so false means nothing was changed.
bool ModularHostInstrument::apply_global_controls(const GlobalControlState& controls) {
  if (!global_controls_are_valid(controls)) return false;
  // Pitch offsets are computed against the program's reference, so a state made for another
  // reference would be applied in the wrong frame.
  if (std::bit_cast<std::uint64_t>(controls.inherited_reference) !=
      std::bit_cast<std::uint64_t>(program_->reference_hz())) {
    return false;
  }
  // The bank was built as a mono slot or a pool and is not rebuilt here, so a change between
  // monophonic and polyphonic play is refused.
  if (controls.play_mode.is_monophonic() != program_->play_mode.is_monophonic()) return false;
  if (controls.voice != controls_.voice) {
    push_voice_envelope(clamp_voice_envelope(controls.voice, sample_rate_));
  }
  if (controls.tuning != controls_.tuning) {
    controls_.tuning = controls.tuning;
    push_pitch_offset(pitch_offset_of(controls.tuning, program_->reference_hz()));
  }
  if (mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    // The std::get relies on the play mode check above together with a mono bank belonging to a
    // monophonic program.
    const auto& next = std::get<PlayMode::Monophonic>(controls.play_mode.mode).config;
    if (next != slot->config()) slot->set_config(next);
  }
  controls_.play_mode = controls.play_mode;
  // The memory is only recorded for global_controls() to return; unlike voice and tuning it pushes
  // nothing to the voices.
  controls_.memory = controls.memory;
  return true;
}

void ModularHostInstrument::push_voice_envelope(const VoiceConfig& voice) {
  controls_.voice = voice;
  bank_.for_each_voice([&](ModularVoice& each) { set_voice_config(each, voice); });
}

// Stores the offset and gives the same target to all voices. controls_.tuning is the caller's to
// update, as apply_global_controls does just before.
void ModularHostInstrument::push_pitch_offset(double semitones) {
  pitch_offset_ = semitones;
  bank_.for_each_voice([&](ModularVoice& voice) { set_voice_pitch_offset(voice, semitones); });
}

// --- Notes and expression ----------------------------------------------------

void ModularHostInstrument::note_on(std::uint8_t key, float detune_cents, float velocity) {
  const std::uint8_t clamped = clamp_key(key);
  // Follows the MIDI convention that a note-on with velocity zero is a note-off. It is tested
  // before the key's frequency, so a release gets through even for a key the program does not map.
  if (velocity_byte(velocity) == 0) {
    note_off(clamped);
    return;
  }
  // Written as a negated comparison so that a NaN frequency is rejected along with zero and
  // negative ones.
  if (!(program_->key_frequency(clamped) > 0.0)) return;
  bank_.note_on(clamped, detune_cents, velocity);
}

void ModularHostInstrument::note_off(std::uint8_t key) { bank_.note_off(clamp_key(key)); }

bool ModularHostInstrument::identified_note(const IdentifiedNoteEvent& event) {
  using E = IdentifiedNoteEvent;
  // A start with zero velocity passes whatever its key, leaving the bank to deal with it; any
  // other start needs a key with a positive frequency.
  const auto mapped = [&](const NoteStart& start) {
    return velocity_byte(start.velocity) == 0 ||
           program_->key_frequency(clamp_key(start.pitch)) > 0.0;
  };
  // The event is copied because the pitch is rewritten: a start at 130 reaches the bank as 127.
  // Kinds other than the two starts are passed on unchanged.
  IdentifiedNoteEvent checked = event;
  if (auto* on = std::get_if<E::On>(&checked.event)) {
    if (!mapped(on->start)) return false;
    on->start.pitch = clamp_key(on->start.pitch);
  } else if (auto* on_channel = std::get_if<E::OnChannel>(&checked.event)) {
    if (!mapped(on_channel->start)) return false;
    on_channel->start.pitch = clamp_key(on_channel->start.pitch);
  }
  return bank_.identified_note_event(checked);
}

bool ModularHostInstrument::is_note_id_active(NoteId id) const {
  return bank_.identified_note_is_sounding(id);
}

// Accepts every expression by normalising it. The normalised form is kept on the host, where a
// twin copies it, and the values derived from it go to the voices.
bool ModularHostInstrument::set_channel_expression(const Expression& expression) {
  channel_expression_ = normalise_expression(expression);
  const ExpressionValues values = to_expression_values(channel_expression_);
  bank_.for_each_voice(
      [&](ModularVoice& voice) { modular_voice_set_expression(voice.performance, values); });
  return true;
}

// The bank holds either a mono slot or a pool, so a null mono slot is what permits using
// poly_pool() without a check. The two functions below follow the same pattern.
void ModularHostInstrument::set_sustain_pedal(bool down) {
  if (mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    slot->set_sustain_pedal(down);
  } else {
    bank_.poly_pool()->set_sustain(down);
  }
}

void ModularHostInstrument::all_notes_off() {
  if (mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    slot->all_notes_off();
  } else {
    bank_.poly_pool()->release_all_voices();
  }
}

void ModularHostInstrument::all_sound_off() {
  if (mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    slot->all_sound_off();
  } else {
    bank_.poly_pool()->stop_all_voices();
  }
}

bool ModularHostInstrument::is_idle() const { return bank_.active_voice_count() == 0; }

std::uint64_t ModularHostInstrument::active_voices() const { return bank_.active_voice_count(); }

bool ModularHostInstrument::is_key_sounding(std::uint8_t key) const {
  if (const mono::MonoVoiceSlot* slot = bank_.mono_slot()) {
    return slot->key_is_sounding(clamp_key(key));
  }
  return bank_.poly_pool()->key_is_sounding(clamp_key(key));
}

// Answers false for a host with a pool instead of failing, so it can be asked without knowing the
// play mode.
bool ModularHostInstrument::mono_voice_sounding() const {
  const mono::MonoVoiceSlot* slot = bank_.mono_slot();
  return slot != nullptr && slot->is_sounding();
}

// For callers that already know the host is polyphonic; on a mono host this is a failed
// precondition, not an empty pool.
const ModularHostInstrument::Pool& ModularHostInstrument::pool() const {
  const Pool* pool = bank_.poly_pool();
  base::ensure(pool != nullptr, "a host in mono play keeps its voice in the mono slot");
  return *pool;
}

// --- Rendering and the clock ---------------------------------------------------

void ModularHostInstrument::render(std::span<float> left, std::span<float> right) {
  // The staged path has priority: a program that needs it must not reach the plain renderer, even
  // by way of render_with_workers, which falls back to this function.
  if (needs_staged_) {
    render_host_staged(left, right);
    return;
  }
  render_plain(left, right);
}

// The voices get the clock as it stands at the start of the block, and it moves on only after they
// have rendered. Advancing first would place each block one block late in musical time.
void ModularHostInstrument::render_plain(std::span<float> left, std::span<float> right) {
  // The shorter channel sets the block length, so the clock advances by the frames that both
  // channels have.
  const std::size_t frames = std::min(left.size(), right.size());
  if (has_clock_node_) {
    const std::uint32_t factor = oversampling_factor(*program_);
    bank_.for_each_voice(
        [&](ModularVoice& voice) { set_voice_musical_clock(voice, clock_, factor); });
  }
  bank_.render(left, right);
  advance_clock(frames);
}

namespace {

// The polyphonic pool's voices as the background workers see them.
class PoolWorkerVoices final : public VoiceWorkerVoices {
 public:
  explicit PoolWorkerVoices(ModularHostInstrument::Pool& pool) : pool_(&pool) {}
  std::size_t voice_capacity() const noexcept override { return pool_->voice_count(); }
  // The slot is not checked; it must be below voice_capacity().
  bool voice_busy(std::size_t slot) const noexcept override {
    return pool_->voices()[slot].is_sounding();
  }
  std::size_t busy_voices() const noexcept override { return pool_->active_voice_count(); }
  // Renders one voice on its own, so different slots can be handed to different workers, while
  // render_serial leaves the whole pool to one call.
  void render_voice(std::size_t slot, std::span<float> left, std::span<float> right) override {
    pool_->voices()[slot].render(left, right, std::min(left.size(), right.size()));
  }
  void render_serial(std::span<float> left, std::span<float> right) override {
    pool_->render_voices(left, right);
  }

 private:
  // Borrowed, not owned. The adapter is a local of render_with_workers, so the pool outlives it.
  ModularHostInstrument::Pool* pool_;
};

}  // namespace

// There must be at least two voices to share out, and a host that renders staged never takes the
// worker path.
bool ModularHostInstrument::wants_voice_workers() const {
  const Pool* pool = bank_.poly_pool();
  return pool != nullptr && pool->voice_count() > 1 && !needs_staged_;
}

// Returns the bytes of scratch allocated, or zero when the host has no use for workers or none are
// given, in which case earlier attachments stay in place. It allocates one scratch entry per
// voice, so eight voices report 8 * sizeof(VoiceWorkerScratch).
std::uint64_t ModularHostInstrument::attach_voice_workers(std::shared_ptr<VoiceWorkerPool> pool) {
  if (!wants_voice_workers() || pool == nullptr) return 0;
  const std::size_t voices = bank_.poly_pool()->voice_count();
  worker_scratch_ = std::vector<VoiceWorkerScratch>(voices);
  worker_pool_ = std::move(pool);
  return voices * sizeof(VoiceWorkerScratch);
}

// With no pool attached the report is the default one. The pool pointer in it is borrowed and
// shares the lifetime of the host's attachment.
VoiceWorkerReport ModularHostInstrument::voice_worker_report() const {
  if (worker_pool_ == nullptr) return {};
  return {worker_pool_.get(), 1, worker_scratch_.size() * sizeof(VoiceWorkerScratch)};
}

void ModularHostInstrument::render_with_workers(std::span<float> left, std::span<float> right) {
  Pool* pool = bank_.poly_pool();
  // Any missing condition falls back to render(), so callers may use this function whether or not
  // workers were attached.
  if (needs_staged_ || worker_pool_ == nullptr || pool == nullptr) {
    render(left, right);
    return;
  }
  const std::size_t frames = std::min(left.size(), right.size());
  // The same clock protocol as render_plain; the two must be kept in step, or a program reading
  // musical time would sound different with workers. The voices are updated here, before any
  // worker starts on them.
  if (has_clock_node_) {
    const std::uint32_t factor = oversampling_factor(*program_);
    bank_.for_each_voice(
        [&](ModularVoice& voice) { set_voice_musical_clock(voice, clock_, factor); });
  }
  PoolWorkerVoices voices(*pool);
  // Both channels are cut to the common length, so the workers fill exactly the frames by which
  // the clock then advances.
  worker_pool_->render_voices(voices, worker_scratch_, left.first(frames), right.first(frames));
  advance_clock(frames);
}

void ModularHostInstrument::advance_clock(std::size_t frames) noexcept {
  // Only a program that reads musical time keeps the clock moving.
  if (!has_clock_node_ || !clock_.playing) return;
  advance_musical_clock(clock_, frames);
}

void ModularHostInstrument::set_musical_clock(const MusicalClockState& clock) {
  clock_ = clock;
  // Position and tempo come from the caller but the rate stays the host's, because the voices'
  // clock rate is derived from this one.
  set_musical_clock_sample_rate(clock_, sample_rate_);
}

// Returns the clock and the voices to their starting state. Authored values, macros and global
// controls are not touched, so the instrument keeps its sound.
void ModularHostInstrument::reset_voices() {
  clock_ = new_musical_clock_state(sample_rate_);
  bank_.for_each_voice([](ModularVoice& voice) { reset_voice(voice); });
  bank_.reset();
}

// Adds a base delay for the oversampling index to the program's own latency, which is counted at
// the oversampled rate and therefore divided by the factor. Index 1 with 64 ticks gives 19 + (64 /
// 32) / 2 = 20 frames. Indices above 2 are treated as 2.
float ModularHostInstrument::latency_frames() const {
  static constexpr double kBase[] = {0.0, 19.0, 24.5};
  static constexpr double kFactor[] = {1.0, 2.0, 4.0};
  const std::size_t index = std::min<std::size_t>(program_->oversampling_index(), 2);
  double frames = kBase[index];
  if (const std::optional<InternalPhaseTicks> ticks = program_->latency_ticks()) {
    frames += (static_cast<double>(*ticks) / 32.0) / kFactor[index];
  }
  return static_cast<float>(frames);
}

// The pointer leads into the current program, so it should not be kept across install_mapping,
// which exchanges the program.
const WorkModel* ModularHostInstrument::work_model() const { return &program_->work_model; }

// --- Probes ------------------------------------------------------------------

namespace {

// Widening to double is exact, and the width tag preserves which domain the number came from.
ProbeNumber probe_number(const ParameterValue& value) {
  if (const auto* wide = std::get_if<ParameterValue::Binary64>(&value.number)) {
    return ProbeNumber{ProbeWidth::Binary64, wide->value};
  }
  return ProbeNumber{ProbeWidth::Binary32,
                     static_cast<double>(std::get<ParameterValue::Binary32>(value.number).value)};
}

// Whether the node's processor reads the parameter as a binary32 input or
// setting: a continuous parameter that the node holds in binary64 only
// where its precision class lets that key carry a binary64 value.
bool processor_takes_binary32(const ExecutableNode& node, const ProbeTarget::Parameter& tap) {
  // Unknown parameters and integer ones have no binary32 reading to report, so both answer no.
  const ParameterDescriptor* descriptor = parameter_descriptor_for(node.kind, tap.key.parameter);
  if (descriptor == nullptr || descriptor->scale == ParameterScale::Integer) return false;
  return node_parameter_precision_support(node, tap.key.parameter.kind_number(),
                                          tap.key.parameter.index) != 1;
}

}  // namespace

// Reads chosen signals and parameters from one voice. The targets are resolved before a voice is
// selected, so a wrong tap is reported even while nothing plays. Value sets only the type of the
// returned numbers; each detail's precision says which width the voice itself held.
template <class Value>
tl::expected<ProbeAnswer<Value>, ProbeRefusal> ModularHostInstrument::probe_voice(
    const ProbeRequest& request) {
  using Failure = tl::unexpected<ProbeRefusal>;
  const bool empty =
      std::all_of(request.targets.begin(), request.targets.end(), [](const ProbeTarget& target) {
        return std::holds_alternative<ProbeTarget::None>(target.target);
      });
  if (empty) return Failure(ProbeRefusal{ProbeRefusal::EmptySelection{}});

  // Each target as (node index, output or parameter slot, is parameter).
  struct Resolved {
    std::size_t node = 0;
    std::size_t index = 0;
    bool parameter = false;
    bool present = false;
  };
  // Entry i belongs to target i all the way to the answer. A target left as None keeps present
  // false, so its place in the answer stays at the default and later targets do not shift.
  std::array<Resolved, kProbeTargets> resolved{};
  for (std::size_t i = 0; i < kProbeTargets; ++i) {
    const auto unknown =
        Failure(ProbeRefusal{ProbeRefusal::UnknownTap{static_cast<std::uint32_t>(i)}});
    if (const auto* output = std::get_if<ProbeTarget::NodeOutput>(&request.targets[i].target)) {
      const ExecutableNode* node = find_node(*program_, output->node);
      // The port must be below the node's output count, so a node with two outputs accepts ports 0
      // and 1.
      if (node == nullptr || output->port >= node->output_count) return unknown;
      // find_node returned a pointer into this same array, which is what makes the subtraction a
      // valid index.
      resolved[i] = {static_cast<std::size_t>(node - program_->nodes().data()), output->port, false,
                     true};
    } else if (const auto* parameter =
                   std::get_if<ProbeTarget::Parameter>(&request.targets[i].target)) {
      const auto location =
          locate_compiled_parameter(*program_, parameter->key.node, parameter->key.parameter);
      if (!location) return unknown;
      resolved[i] = {location->node_index, location->slot, true, true};
    }
  }

  const std::optional<SelectedVoice<ModularVoice>> selected = bank_.select_voice(request.voice);
  if (!selected) return Failure(ProbeRefusal{ProbeRefusal::VoiceUnavailable{}});
  const ModularVoice& voice = *selected->voice;
  // An empty serial is refused first, since the next test and the answer both dereference it.
  if (!voice.note_serial) return Failure(ProbeRefusal{ProbeRefusal::ActivationExhausted{}});
  // A voice that never started a note has no activation to report.
  if (!voice.sounding || *voice.note_serial == 0) {
    return Failure(ProbeRefusal{ProbeRefusal::AwaitingRender{}});
  }

  ProbeAnswer<Value> answer;
  answer.voice = selected->identity.slot;
  answer.note = selected->identity.pitch;
  answer.note_id = selected->identity.note_id;
  answer.activation = *voice.note_serial;
  answer.releasing = selected->identity.releasing;
  answer.oversampling = program_->oversampling_index();
  for (std::size_t i = 0; i < kProbeTargets; ++i) {
    if (!resolved[i].present) continue;
    ProbeTapDetail& detail = answer.details[i];
    if (resolved[i].parameter) {
      // Three numbers describe a parameter: what the voice holds now, the authored value as base,
      // and the effective value with macros as target.
      const NodeControlReading reading =
          read_node_control(voice, resolved[i].node, resolved[i].index);
      answer.values[i] = static_cast<Value>(reading.value);
      detail.precision = reading.from_wide ? ProbeWidth::Binary64 : ProbeWidth::Binary32;
      detail.base = probe_number(authored_value(resolved[i].node, resolved[i].index));
      detail.target = probe_number(effective_value(resolved[i].node, resolved[i].index));
      // Only targets resolved as parameters get here, so the std::get on the original request
      // cannot fail.
      if (processor_takes_binary32(program_->nodes()[resolved[i].node],
                                   std::get<ProbeTarget::Parameter>(request.targets[i].target))) {
        // Prefers the single-precision value the voice already keeps and otherwise rounds the one
        // just read.
        detail.processor_snapshot =
            reading.single ? *reading.single : static_cast<float>(reading.value);
      }
    } else {
      const NodeOutputProbe output = probe_node_output(voice, resolved[i].node, resolved[i].index);
      answer.values[i] = static_cast<Value>(output.value);
      detail.precision = output.from_wide ? ProbeWidth::Binary64 : ProbeWidth::Binary32;
    }
  }
  return answer;
}

tl::expected<ProbeAnswer<float>, ProbeRefusal> ModularHostInstrument::probe_signals(
    const ProbeRequest& request) {
  return probe_voice<float>(request);
}

tl::expected<ProbeAnswer<double>, ProbeRefusal> ModularHostInstrument::probe_signals_precise(
    const ProbeRequest& request) {
  return probe_voice<double>(request);
}

// --- Mapping installation --------------------------------------------------

namespace {

// Results are compared with kMappingInstallInstalled, never tested for zero: a short live credit
// is itself code 0.
inline constexpr MappingInstallResult kMappingShapeDiffers{7};
inline constexpr MappingInstallResult kMappingStagedDiffers{8};
inline constexpr MappingInstallResult kMappingControlOutOfRange{9};
inline constexpr MappingInstallResult kMappingLiveCreditShort{0};
inline constexpr MappingInstallResult kMappingClaimShort{1};

// Whether an authored update addresses a parameter or macro of `program` in
// a domain the program keeps, with a finite value.
bool mapping_update_fits(const Program& program, const AuthoredControlUpdate& update) {
  // Repeats the refusals of set_parameter and set_macro and also demands finite values.
  // install_mapping applies the updates after the exchange, when a refusal is fatal, so a new
  // reason to refuse in either setter has to be added here too.
  return std::visit(
      base::Overloaded{
          [&](const AuthoredControlUpdate::Parameter32& change) {
            return std::isfinite(change.value) &&
                   locate_compiled_parameter(program, change.node, change.parameter).has_value();
          },
          [&](const AuthoredControlUpdate::Parameter64& change) {
            return program.wide_parameters() && std::isfinite(change.value) &&
                   locate_compiled_parameter(program, change.node, change.parameter).has_value();
          },
          [&](const AuthoredControlUpdate::Macro32& change) {
            return std::isfinite(change.value) && find_macro(program, change.macro) != nullptr;
          },
          [&](const AuthoredControlUpdate::Macro64& change) {
            return program.wide_macros() && std::isfinite(change.value) &&
                   find_macro(program, change.macro) != nullptr;
          },
      },
      update.update);
}

// Bytes and allocations are tested separately; a surplus of one does not make up for a lack of the
// other.
bool covers(storage::StorageSize held, storage::StorageSize part) noexcept {
  return held.bytes >= part.bytes && held.allocations >= part.allocations;
}

// Every voice the host plays: the mono slot's one voice, or the pool's.
std::span<ModularVoice> bank_voices(ModularHostInstrument::Bank& bank) {
  // The span borrows from the bank and ends when the bank is replaced.
  if (auto* slot = bank.mono_slot()) return std::span<ModularVoice>(&slot->voice(), 1);
  return bank.poly_pool()->voices();
}

}  // namespace

// Decides whether an install can go through, so that install_mapping has no refusal left once it
// starts exchanging. Shape is checked first, then the twin, the control updates and finally the
// budget, and the result names the first group that fails.
MappingInstallResult ModularHostInstrument::preflight_mapping_install(
    const PreparedMappingInstall& install) {
  if (install.committed) return kMappingShapeDiffers;
  // The copies cover the live voices and, when staged, an equal set for the twin: 8 voices per
  // slot need 16 copies. The last argument of the host checks picks the set, 0 for live and 1 for
  // the twin.
  const std::uint64_t slots = install.staged ? 2 : 1;
  if (install.voice_copies.size() != install.voices_per_slot * slots) return kMappingShapeDiffers;
  const MappingHostView view{program_.get(), bank_voices(bank_), sample_rate_, authored_.size(),
                             modulation_plans_.size()};
  if (!preflight_mapping_host(view, install, 0)) return kMappingShapeDiffers;
  // A staged voice set goes to the twin, and only to clean staged storage
  // of the same shape.
  if (install.staged != (staged_ != nullptr)) return kMappingStagedDiffers;
  if (staged_) {
    if (staged_->attempted || staged_->frame_output.has_value()) return kMappingStagedDiffers;
    ModularHostInstrument& twin = staged_->twin;
    if (twin.bank_.is_mono() != bank_.is_mono()) return kMappingStagedDiffers;
    const MappingHostView twin_view{twin.program_.get(), bank_voices(twin.bank_), twin.sample_rate_,
                                    twin.authored_.size(), twin.modulation_plans_.size()};
    if (!preflight_mapping_host(twin_view, install, 1)) return kMappingStagedDiffers;
  }
  for (const AuthoredControlUpdate& update : install.updates) {
    // Checked against the incoming program, not the current one, because the updates are applied
    // after it has taken over.
    if (!mapping_update_fits(*install.program, update)) return kMappingControlOutOfRange;
  }
  // The claim for the new plans and tables moves in and the host's old
  // share moves out; both must be on the host's budget and cover exactly
  // what is exchanged.
  if (install.mapping_claim.is_budgeted()) {
    if (!install.mapping_claim.same_budget(reservation_) ||
        !install.live_credit.same_budget(reservation_) ||
        !install.staged_credit.same_budget(reservation_) ||
        (staged_ && !install.staged_credit.same_budget(staged_reservation_))) {
      return kMappingStagedDiffers;
    }
    if (!covers(reservation_.size(), install.retired)) return kMappingLiveCreditShort;
    // Equality is required, not mere cover: if 500 bytes in 4 allocations retire, the claim must
    // be exactly that. The live reservation then has the same size before and after.
    if (install.mapping_claim.size() != install.retired) return kMappingClaimShort;
  }
  return kMappingInstallInstalled;
}

// Runs the preflight itself, so callers need not. Beyond it there is no refusal, only checks that
// its promises held. The host's former plans and rows end up in the install object and live on
// until its owner lets go of it.
MappingInstallResult ModularHostInstrument::install_mapping(PreparedMappingInstall& install) {
  const MappingInstallResult preflight = preflight_mapping_install(install);
  if (preflight != kMappingInstallInstalled) return preflight;

  install_mapping_host(program_, bank_voices(bank_), install, 0);
  if (staged_) {
    // The twin's voices take the new program and bindings with the live
    // ones, so that frame saves keep admitting them.
    ModularHostInstrument& twin = staged_->twin;
    install_mapping_host(twin.program_, bank_voices(twin.bank_), install, 1);
  }
  // These are swaps, not moves: from here on install.parameters holds the host's previous rows,
  // which the loop further down compares against.
  std::swap(modulation_plans_, install.modulation_plans);
  std::swap(authored_, install.parameters);
  if (staged_ && install.staged_credit.is_budgeted()) {
    base::ensure(storage::transfer_synthesis_reservation(install.staged_credit, staged_reservation_,
                                                         install.staged_credit.size())
                     .has_value(),
                 "preflighted staged credit");
  }
  if (install.mapping_claim.is_budgeted()) {
    // The old share leaves before the new claim joins, and it goes into the install next to the
    // old plans and rows it paid for.
    auto retired = storage::split_synthesis_reservation(reservation_, install.retired);
    base::ensure(retired.has_value(), "preflighted retired claim");
    install.retired_claim = std::move(*retired);
    base::ensure(storage::transfer_synthesis_reservation(install.mapping_claim, reservation_,
                                                         install.mapping_claim.size())
                     .has_value(),
                 "preflighted mapping claim");
  }
  // The effective values follow the authored values and the macro store.
  // When no macro moved, only parameters whose authored value moved can
  // change; otherwise every parameter is re-evaluated once. Either way a
  // value that stays as it was pushes nothing.
  const Program& compiled = *program_;
  const MacroValues previous_macros = macros_;
  // The macros restart from the new program's values, and positions set by hand are lost unless
  // install.updates brings them back.
  macros_ = initial_macro_values(compiled);
  const bool macros_moved = std::visit(
      [&](const auto& before) {
        // The std::get relies on the old and new programs keeping their macros in the same domain.
        const auto& after = std::get<std::decay_t<decltype(before)>>(macros_);
        for (std::size_t i = 0; i < before.size(); ++i) {
          if (std::bit_cast<std::uint64_t>(static_cast<double>(before[i])) !=
              std::bit_cast<std::uint64_t>(static_cast<double>(after[i]))) {
            return true;
          }
        }
        return false;
      },
      previous_macros);
  for (std::size_t node = 0; node < authored_.size(); ++node) {
    const std::size_t count =
        std::visit([](const auto& row) { return row.size(); }, authored_[node]);
    for (std::size_t slot = 0; slot < count; ++slot) {
      const ParameterValue value = parameter_descriptor_clamp(
          descriptor_at(compiled, node, slot), row_value(authored_[node], slot), sample_rate_);
      // The new rows are clamped for this host's rate just as in the constructor, and stored
      // before any refresh reads them.
      store_row_value(authored_[node], slot, value);
      // install.parameters is the old matrix since the swap. The bits are compared after clamping,
      // so a new value that clamps to the old one counts as unmoved.
      if (macros_moved || !same_bits(value, row_value(install.parameters[node], slot))) {
        refresh_effective_parameter(node, slot);
      }
    }
  }
  // Runs last because the row swap and the macro restart would overwrite anything set earlier. The
  // updates apply in list order, so the later of two for the same key wins.
  for (const AuthoredControlUpdate& update : install.updates) {
    const bool applied =
        std::visit(base::Overloaded{
                       [&](const AuthoredControlUpdate::Parameter32& change) {
                         return set_parameter(ParameterKey{change.node, change.parameter},
                                              ParameterValue::binary32(change.value));
                       },
                       [&](const AuthoredControlUpdate::Parameter64& change) {
                         return set_parameter(ParameterKey{change.node, change.parameter},
                                              ParameterValue::binary64(change.value));
                       },
                       [&](const AuthoredControlUpdate::Macro32& change) {
                         return set_macro(change.macro, MappingValue::binary32(change.value));
                       },
                       [&](const AuthoredControlUpdate::Macro64& change) {
                         return set_macro(change.macro, MappingValue::binary64(change.value));
                       },
                   },
                   update.update);
    base::ensure(applied, "preflighted mapping control");
  }
  // Makes an install single use: a second attempt is turned away by the first test of the
  // preflight, which keeps the old rows now inside it from being swapped back.
  install.committed = true;
  return kMappingInstallInstalled;
}

}  // namespace veltrane::synth
