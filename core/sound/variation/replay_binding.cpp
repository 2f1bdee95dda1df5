/*
 * Saves, restores and checks the binding that ties a sound's authored identities to the fresh ones
 * it was given in a session. renumber_sound_fresh_identities allocates new identities and has
 * remap_sound_identities rewrite and recompile the sound with them. The resulting correspondence,
 * the allocations and the bound baseline are written as JSON by the build and encode functions;
 * decode_replay_binding turns such a record back into a sealed sound, maps and reservations.
 * check_replay_binding_current tells whether a transaction still stands on the bound baseline, and
 * remap_request_targets carries node targets across the map in either direction. The six identity
 * domains travel as parallel arrays in one fixed order throughout.
 */
#include "core/sound/variation/replay_binding.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/sound/variation/keyed_object.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/patch/patch_json.hpp"

namespace veltrane::sound {
namespace {

constexpr std::string_view kAddressCountText = "replay address count exceeds its active domain";
constexpr std::string_view kInvalidBindingText = "invalid replay binding or allocation history";
// The lowest schema version a remapped patch may carry. The next constant replaces it as the floor
// once a bound macro identity is above 7.
constexpr std::uint32_t kBoundSchemaVersion = 28;
constexpr std::uint32_t kBoundWideMacroSchemaVersion = 29;

// The position of a key here is the index the switch in read_replay_binding_json acts on, and also
// its place in the list of optional flags there. Reordering the keys means changing both.
constexpr std::array<std::string_view, 5> kBindingKeys{"version", "baseline", "effects", "remap",
                                                       "identities"};
// This order is shared by kDomainLimits, domains_of, maps_of, identities_of and the kinds in
// renumber_sound_fresh_identities. They are matched by index alone, so a domain added or moved in
// one must be added or moved in all, or identities of one domain would be looked up in another's
// map.
constexpr std::array<std::string_view, 6> kDomainKeys{"nodes",   "effects",    "macros",
                                                      "samples", "wavetables", "spectra"};
constexpr std::array<std::size_t, 6> kDomainLimits{kMaxNodePairs,  kMaxEffectPairs, kMaxMacroPairs,
                                                   kMaxAssetPairs, kMaxAssetPairs,  kMaxAssetPairs};

std::array<IdentityPairs*, 6> domains_of(CorrespondenceRecord& record) {
  return {&record.nodes,   &record.effects,    &record.macros,
          &record.samples, &record.wavetables, &record.spectra};
}
std::array<const IdentityPairs*, 6> domains_of(const CorrespondenceRecord& record) {
  return {&record.nodes,   &record.effects,    &record.macros,
          &record.samples, &record.wavetables, &record.spectra};
}
std::array<IdentityMap*, 6> maps_of(Correspondence& correspondence) {
  return {&correspondence.nodes,   &correspondence.effects,    &correspondence.macros,
          &correspondence.samples, &correspondence.wavetables, &correspondence.spectra};
}
std::array<const IdentityMap*, 6> maps_of(const Correspondence& correspondence) {
  return {&correspondence.nodes,   &correspondence.effects,    &correspondence.macros,
          &correspondence.samples, &correspondence.wavetables, &correspondence.spectra};
}

json::Result<std::uint32_t> read_u32(json::Reader& reader) {
  auto value = reader.read_unsigned(UINT32_MAX, "u32");
  if (!value) return tl::unexpected(value.error());
  return static_cast<std::uint32_t>(*value);
}

// Reads an array of two-number arrays in the order given. Neither order nor duplicates are judged
// here; decode_replay_binding does that when it builds the maps.
json::Result<IdentityPairs> read_pairs(json::Reader& reader, std::size_t limit) {
  IdentityPairs pairs;
  if (auto begun = reader.begin_array("a sequence"); !begun) return tl::unexpected(begun.error());
  auto status = [&]() -> json::Status {
    for (;;) {
      auto more = reader.next_element();
      if (!more) return tl::unexpected(more.error());
      if (!*more) return {};
      // Tested once another element is known to exist and before it is read, so exactly `limit`
      // pairs pass and the list never grows beyond that.
      if (pairs.size() == limit)
        return tl::unexpected(json::custom_error(std::string(kAddressCountText)));
      std::array<std::uint32_t, 2> pair{};
      if (auto begun = reader.begin_array("a tuple of size 2"); !begun) return begun;
      auto inner = [&]() -> json::Status {
        // The third pass only looks for the end of the pair. [4] fails at i = 1 with length 1, [4,
        // 9] returns at i = 2, and [4, 9, 1] fails there with length 3 without its last number
        // being read.
        for (std::size_t i = 0; i < 3; ++i) {
          auto element = reader.next_element();
          if (!element) return tl::unexpected(element.error());
          if (!*element) {
            if (i == 2) return {};
            return tl::unexpected(json::invalid_length(i, "a tuple of size 2"));
          }
          if (i == 2) return tl::unexpected(json::invalid_length(3, "a tuple of size 2"));
          auto value = read_u32(reader);
          if (!value) return tl::unexpected(value.error());
          pair[i] = *value;
        }
        return {};
      }();
      if (auto ended = reader.end_array(std::move(inner)); !ended) return ended;
      pairs.emplace_back(pair[0], pair[1]);
    }
  }();
  // The loop's status is handed to end_array, so a failure inside the list and one at its end come
  // back by the same way.
  if (auto ended = reader.end_array(std::move(status)); !ended) {
    return tl::unexpected(ended.error());
  }
  return pairs;
}

json::Result<CorrespondenceRecord> read_correspondence(json::Reader& reader) {
  CorrespondenceRecord record;
  std::array<bool, 6> seen{};
  const auto domains = domains_of(record);
  // `domains` points into `record`, so each member lands in its own list whatever order the keys
  // have in the text.
  auto read = keyed_object::read(reader, "struct Correspondence", kDomainKeys, seen,
                                 [&](std::size_t index) -> json::Status {
                                   auto pairs = read_pairs(reader, kDomainLimits[index]);
                                   if (!pairs) return tl::unexpected(pairs.error());
                                   *domains[index] = std::move(*pairs);
                                   return {};
                                 });
  if (!read) return tl::unexpected(read.error());
  // The empty flag list marks no domain as optional: a domain without pairs must still be present
  // as an empty array.
  if (auto complete = keyed_object::require(reader, kDomainKeys, seen, {}); !complete) {
    return tl::unexpected(complete.error());
  }
  return record;
}

void write_correspondence(json::Writer& writer, const CorrespondenceRecord& record) {
  writer.begin_object();
  // Domains are written in the order of kDomainKeys and empty ones are written too, since
  // read_correspondence requires all six.
  const auto domains = domains_of(record);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    writer.key(kDomainKeys[i]);
    writer.begin_array();
    for (const auto& [authored, bound] : *domains[i]) {
      writer.begin_array();
      writer.unsigned_integer(authored);
      writer.unsigned_integer(bound);
      writer.end_array();
    }
    writer.end_array();
  }
  writer.end_object();
}

SoundDesignError invalid_binding() {
  return invalid_sound_design(std::string(kInvalidBindingText));
}

AuthoringError invalid_authoring(std::string_view message) {
  return AuthoringError{AuthoringError::Invalid{std::string(message)}};
}

AuthoringError storage_refused(storage::SynthesisStorageError error) {
  return AuthoringError{
      AuthoringError::Patch{synth::PatchDocumentError{synth::PatchDocumentError::Storage{error}}}};
}

// A program is admitted to a pool only when it was prepared under it.
Authored<void> require_replay_admission(const synth::SharedProgram& program,
                                        const ResourcePool& pool) {
  // Without a pool there is nothing to be admitted to, so any program passes.
  if (!pool) return {};
  // Only SameGeneration is admitted. The other two results are both refused and differ in the
  // error: Compatible reports the preparation as unadmitted, Foreign the assets.
  switch (synth::match_prepared_assets(program, pool.get())) {
    case synth::PreparedAssetMatch::SameGeneration:
      return {};
    case synth::PreparedAssetMatch::Compatible:
      return tl::unexpected(storage_refused(storage::UnadmittedPreparation{}));
    case synth::PreparedAssetMatch::Foreign:
      break;
  }
  return tl::unexpected(storage_refused(storage::UnadmittedAssets{}));
}

struct SoundIdentities {
  std::array<std::set<std::uint32_t>, 6> domains;
};

// Sets drop duplicates and sort, which lets total_ordered_bijection compare them with a map in a
// single pass. The indices follow the order of kDomainKeys.
SoundIdentities identities_of(const synth::Patch& patch, const fx::EffectDocument& effects) {
  SoundIdentities out;
  for (const auto& node : patch.nodes) out.domains[0].insert(node.id);
  for (const auto& node : effects.nodes) out.domains[1].insert(node.id);
  for (const auto& macro : patch.macros) out.domains[2].insert(macro.id);
  for (const auto& sample : patch.samples) out.domains[3].insert(sample.id);
  for (const auto& table : patch.wavetables) out.domains[4].insert(table.id);
  for (const auto& spectrum : patch.spectra) out.domains[5].insert(spectrum.id);
  return out;
}

// Checks that the map names exactly the given identities and that bound identities rise with
// authored ones. For identities {3, 5}, 3 to 10 and 5 to 12 passes; 3 to 12 and 5 to 10 fails
// because the order turns round; 3 to 10 alone fails on size. Strict rising also rules out two
// identities sharing one bound value.
bool total_ordered_bijection(const IdentityMap& map, const std::set<std::uint32_t>& identities,
                             bool zero_allowed) {
  // Equal sizes keep the iterator over `identities` within range in the loop below.
  if (map.size() != identities.size()) return false;
  auto identity = identities.begin();
  std::optional<std::uint32_t> previous;
  for (const auto& [authored, bound] : map) {
    if (authored != *identity++) return false;
    if (!zero_allowed && bound == 0) return false;
    if (previous && bound <= *previous) return false;
    previous = bound;
  }
  return true;
}

// The Input node with identity 0 keeps that identity through every remapping; an Input node with
// another identity is treated like any other effect.
bool is_input_anchor(const fx::EffectNodeSpec& node) {
  return node.id == 0 && node.kind.id() == fx::EffectKindId::Input;
}

// Looks an identity up; a missing one fails the whole rewrite.
class IdentityRewriter {
 public:
  explicit IdentityRewriter(const IdentityMap& map) : map_(map) {}
  // Replaces the identity in place, or leaves it unchanged and returns false when the map lacks
  // it.
  bool rewrite(std::uint32_t& identity) const {
    const auto found = map_.find(identity);
    if (found == map_.end()) return false;
    identity = found->second;
    return true;
  }

 private:
  const IdentityMap& map_;
};

// Rewrites every place where the patch names a node, macro or asset, so a new field that holds
// such an identity needs a line here. After the first miss `ok` stops further lookups and the
// patch is left partly rewritten; the caller must then drop it.
bool rewrite_patch(const Correspondence& c, synth::Patch& patch) {
  const IdentityRewriter nodes(c.nodes), macros(c.macros), samples(c.samples),
      wavetables(c.wavetables), spectra(c.spectra);
  bool ok = true;
  for (auto& node : patch.nodes) {
    // Has to come before the id is rewritten, or it would record the bound id. A node 3 that
    // becomes 10 keeps 3 here, and a value already set survives further renumbering.
    if (!node.stochastic_identity) node.stochastic_identity = node.id;
    ok = ok && nodes.rewrite(node.id);
    if (auto* table = std::get_if<synth::NodeKind::Wavetable>(&node.kind.payload)) {
      ok = ok && wavetables.rewrite(table->bank);
    } else if (auto* morph = std::get_if<synth::NodeKind::SpectralMorph>(&node.kind.payload)) {
      ok = ok && spectra.rewrite(morph->bank);
    } else if (auto* player = std::get_if<synth::NodeKind::SamplePlayer>(&node.kind.payload)) {
      ok = ok && samples.rewrite(player->sample);
    } else if (auto* granular = std::get_if<synth::NodeKind::Granular>(&node.kind.payload)) {
      ok = ok && samples.rewrite(granular->sample);
    }
  }
  ok = ok && nodes.rewrite(patch.output);
  for (auto& cable : patch.cables) {
    ok = ok && nodes.rewrite(cable.from.node) && nodes.rewrite(cable.to.node);
  }
  for (auto& modulation : patch.modulations) {
    ok = ok && nodes.rewrite(modulation.from.node) && nodes.rewrite(modulation.target.node);
  }
  for (auto& macro : patch.macros) {
    ok = ok && macros.rewrite(macro.id);
    for (auto& route : macro.routes) ok = ok && nodes.rewrite(route.target.node);
  }
  for (auto& sample : patch.samples) ok = ok && samples.rewrite(sample.id);
  for (auto& table : patch.wavetables) ok = ok && wavetables.rewrite(table.id);
  for (auto& spectrum : patch.spectra) ok = ok && spectra.rewrite(spectrum.id);
  return ok;
}

// Input sources and the output name nodes by identity, so they go through the same map as the
// nodes themselves. As in rewrite_patch, a failure leaves the document partly rewritten.
bool rewrite_effects(const IdentityMap& map, fx::EffectDocument& effects) {
  const IdentityRewriter rewriter(map);
  bool ok = true;
  for (auto& node : effects.nodes) {
    ok = ok && rewriter.rewrite(node.id);
    for (auto& input : node.inputs) ok = ok && rewriter.rewrite(input.source);
  }
  return ok && rewriter.rewrite(effects.output);
}

// True when `have` reserves at least all that `need` does. Maxima are compared by size, the macro
// mask by bits: a need of 0b0101 is met by 0b0111 but not by 0b0110, although that is the larger
// number.
bool covers(const Reservations& have, const Reservations& need) {
  return have.maximum_node >= need.maximum_node && have.maximum_effect >= need.maximum_effect &&
         have.maximum_sample >= need.maximum_sample &&
         have.maximum_wavetable >= need.maximum_wavetable &&
         have.maximum_spectrum >= need.maximum_spectrum &&
         have.maximum_macro >= need.maximum_macro &&
         (have.legacy_macros & need.legacy_macros) == need.legacy_macros;
}

}  // namespace

CorrespondenceRecord correspondence_record(const Correspondence& correspondence) {
  CorrespondenceRecord record;
  const auto maps = maps_of(correspondence);
  const auto domains = domains_of(record);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    // A map iterates in rising authored order, which is the order decode_replay_binding insists
    // on.
    domains[i]->assign(maps[i]->begin(), maps[i]->end());
  }
  return record;
}

json::Status write_replay_binding_json(json::Writer& writer, const ReplayBinding& binding) {
  writer.begin_object();
  writer.key("version");
  writer.unsigned_integer(binding.version);
  writer.key("baseline");
  // The baseline goes in as it stands, as does the effects text below, so both must already be
  // valid JSON for the whole to be.
  writer.verbatim(binding.baseline);
  // Without effects the key is left out, which the reader accepts as it does null.
  if (binding.effects) {
    writer.key("effects");
    writer.verbatim(*binding.effects);
  }
  writer.key("remap");
  write_correspondence(writer, binding.remap);
  writer.key("identities");
  if (auto written = write_reservations_json(writer, binding.identities); !written) return written;
  writer.end_object();
  return {};
}

// Reads the record's form only. The embedded patch and effects stay as text, and the version, byte
// sizes and pair order are left for decode_replay_binding to judge.
json::Result<ReplayBinding> read_replay_binding_json(json::Reader& reader) {
  ReplayBinding binding;
  std::array<bool, 5> seen{};
  auto read = keyed_object::read(
      reader, "struct ReplayBinding", kBindingKeys, seen, [&](std::size_t index) -> json::Status {
        switch (index) {
          case 0: {
            auto version = read_u32(reader);
            if (!version) return tl::unexpected(version.error());
            binding.version = *version;
            return {};
          }
          case 1: {
            auto text = reader.capture_raw();
            if (!text) return tl::unexpected(text.error());
            binding.baseline = std::string(*text);
            return {};
          }
          case 2:
            return keyed_object::read_optional_raw(reader, binding.effects);
          case 3: {
            auto remap = read_correspondence(reader);
            if (!remap) return tl::unexpected(remap.error());
            binding.remap = std::move(*remap);
            return {};
          }
          default: {
            auto identities = read_reservations_json(reader);
            if (!identities) return tl::unexpected(identities.error());
            // The reservations reader is not given a limit, so the macro list is counted here
            // before it is kept.
            if (identities->legacy_macros.size() > kMaxMacroPairs) {
              return tl::unexpected(json::custom_error(std::string(kAddressCountText)));
            }
            binding.identities = std::move(*identities);
            return {};
          }
        }
      });
  if (!read) return tl::unexpected(read.error());
  // The flags follow kBindingKeys; only the third, effects, may be missing.
  if (auto complete =
          keyed_object::require(reader, kBindingKeys, seen, {false, false, true, false, false});
      !complete) {
    return tl::unexpected(complete.error());
  }
  return binding;
}

json::Result<std::string> encode_replay_binding_text(const ReplayBinding& binding) {
  std::string out;
  json::Writer writer(out, json::WriterOptions{true, {}});
  if (auto written = write_replay_binding_json(writer, binding); !written) {
    return tl::unexpected(written.error());
  }
  return out;
}

json::Result<ReplayBinding> decode_replay_binding_text(std::string_view text) {
  json::Reader reader(text);
  auto binding = read_replay_binding_json(reader);
  if (!binding) return binding;
  // The binding counts as read only if the reader also finishes without an error.
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return binding;
}

// The stored text is decoded and written anew, not handed out as it is, so text that does not read
// as a binding gives an error. The baseline is not compiled on this road.
tl::expected<std::string, std::string> replay_binding_json_text(const SoundPreset& preset) {
  if (!preset.replay) return tl::unexpected(std::string(kNoReplayBindingText));
  auto binding = decode_replay_binding_text(*preset.replay);
  if (!binding) return tl::unexpected(binding.error().text());
  auto text = encode_replay_binding_text(*binding);
  if (!text) return tl::unexpected(text.error().text());
  return std::move(*text);
}

// Makes the record from live values. The baseline must hold a patch, as it is dereferenced without
// a test.
tl::expected<ReplayBinding, SoundDesignError> build_replay_binding_wire(
    const Correspondence& correspondence, const Reservations& reservations,
    const SealedSoundDocument& bound_baseline) {
  ReplayBinding binding;
  auto patch_text = synth::encode_patch_json(program_patch(*bound_baseline.patch()));
  if (!patch_text) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Patch{std::move(patch_text.error())}});
  }
  binding.baseline = std::move(*patch_text);
  // Absent effects stay absent in the record; decode_replay_binding puts the passthrough document
  // in their place.
  if (bound_baseline.has_effects()) {
    auto effect_text = fx::write_effect_document_json(*bound_baseline.effects());
    if (!effect_text) {
      return tl::unexpected(
          SoundDesignError{SoundDesignError::Effects{std::move(effect_text.error())}});
    }
    binding.effects = std::move(*effect_text);
  }
  binding.remap = correspondence_record(correspondence);
  binding.identities = reservations_record(reservations);
  return binding;
}

tl::expected<std::string, SoundDesignError> encode_replay_binding_json(
    const BoundTransaction& bound) {
  // The transaction's current allocations are saved, not the reservations held in the state, so
  // identities allocated since the binding was made are recorded as well.
  auto wire = build_replay_binding_wire(bound.state->correspondence, bound.transaction.allocations,
                                        bound.state->bound_baseline);
  if (!wire) return tl::unexpected(std::move(wire.error()));
  auto text = encode_replay_binding_text(*wire);
  if (!text)
    return tl::unexpected(SoundDesignError{SoundDesignError::Json{std::move(text.error())}});
  return std::move(*text);
}

// Rebuilds the sound and the maps from a record. Cheap checks of version and size come first, so
// an oversized record is refused before anything is parsed or compiled.
tl::expected<DecodedReplayBinding, SoundDesignError> decode_replay_binding(
    const ReplayBinding& binding, const ResourcePool& pool) {
  const auto domains = domains_of(binding.remap);
  bool within = binding.version == kReplayBindingVersion &&
                binding.baseline.size() <= kEmbeddedPatchBytesLimit &&
                binding.identities.legacy_macros.size() <= kMaxMacroPairs &&
                (!binding.effects || binding.effects->size() <= kEmbeddedEffectsBytesLimit);
  // Counts are checked again although the JSON reader limits them, because a binding may also be
  // built in memory and passed in directly.
  for (std::size_t i = 0; i < domains.size(); ++i) {
    within = within && domains[i]->size() <= kDomainLimits[i];
  }
  if (!within) return tl::unexpected(invalid_binding());

  auto program = synth::load_patch_json_and_compile(binding.baseline, nullptr, pool);
  if (!program) return tl::unexpected(SoundDesignError{SoundDesignError::Patch{program.error()}});
  fx::EffectDocument effects = fx::effect_document_passthrough();
  if (binding.effects) {
    auto read = fx::read_effect_document_json(*binding.effects);
    if (!read) return tl::unexpected(SoundDesignError{SoundDesignError::Effects{read.error()}});
    effects = std::move(*read);
  }
  auto sealed = seal_sound_document(std::move(*program), std::move(effects));
  if (!sealed) return tl::unexpected(SoundDesignError{SoundDesignError::Design{sealed.error()}});

  Correspondence correspondence;
  const auto maps = maps_of(correspondence);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    for (const auto& [authored, bound] : *domains[i]) {
      // Authored identities must rise strictly, so a repeated one is refused too: 3 to 10 followed
      // by 3 to 11 fails. This also makes the end of the map the right hint for each insertion.
      // The bound side is checked when a sound is remapped.
      if (!maps[i]->empty() && authored <= maps[i]->rbegin()->first) {
        return tl::unexpected(invalid_binding());
      }
      maps[i]->emplace_hint(maps[i]->end(), authored, bound);
    }
  }
  const auto reservations = reservations_from_record(binding.identities);
  if (!reservations) return tl::unexpected(invalid_binding());
  if (!correspondence.macros.empty()) {
    std::uint32_t largest = 0;
    for (const auto& entry : correspondence.macros) largest = std::max(largest, entry.second);
    // Every bit from 0 to the largest bound macro identity, but no further than 7, must be
    // reserved, including those no pair names. With 2 as the largest, bits 0, 1 and 2 are needed;
    // with 9, bits 0 to 7.
    const std::uint32_t top = std::min<std::uint32_t>(7, largest);
    for (std::uint32_t identity = 0; identity <= top; ++identity) {
      if (((reservations->legacy_macros >> identity) & 1u) == 0) {
        return tl::unexpected(invalid_binding());
      }
    }
  }
  return DecodedReplayBinding{std::move(correspondence), std::move(*sealed), *reservations};
}

// Gives a sound new identities by rewriting copies of its patch and effects and compiling the
// result. `previous` is passed on to the recompile, so it must be admitted to the pool just like
// the source.
Authored<SealedSoundDocument> remap_sound_identities(const Correspondence& correspondence,
                                                     const SealedSoundDocument& source,
                                                     const SealedSoundDocument& previous,
                                                     const ResourcePool& pool) {
  if (auto admitted = require_replay_admission(source.patch(), pool); !admitted) {
    return tl::unexpected(admitted.error());
  }
  if (auto admitted = require_replay_admission(previous.patch(), pool); !admitted) {
    return tl::unexpected(admitted.error());
  }
  synth::Patch patch = program_patch(*source.patch());
  fx::EffectDocument effects = *source.effects();
  const SoundIdentities identities = identities_of(patch, effects);
  const auto maps = maps_of(correspondence);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    // Indices 1 and 2 are effects and macros. Effect 0 is the Input anchor, and a macro may have
    // identity 0; in the other domains a bound 0 is refused.
    const bool zero_allowed = i == 1 || i == 2;
    if (!total_ordered_bijection(*maps[i], identities.domains[i], zero_allowed)) {
      return tl::unexpected(
          invalid_authoring("replay correspondence is not a total ordered bijection"));
    }
  }
  for (const auto& node : effects.nodes) {
    // `at` cannot miss, since the bijection check has shown that the map holds every effect node.
    const std::uint32_t bound = correspondence.effects.at(node.id);
    // The anchor must stay at 0 and no other node may move there: 0 to 0 passes for the anchor, 0
    // to 4 fails, and so does 5 to 0 for another node.
    if (is_input_anchor(node) ? bound != 0 : bound == 0) {
      return tl::unexpected(
          invalid_authoring("replay correspondence changes the stereo Input anchor"));
    }
  }
  // The version is only ever raised. A patch at 27 becomes 28 when its largest bound macro is 5
  // and 29 when it is 8; a higher version is kept.
  patch.schema_version = std::max(patch.schema_version, kBoundSchemaVersion);
  for (const auto& entry : correspondence.macros) {
    if (entry.second > 7) {
      patch.schema_version = std::max(patch.schema_version, kBoundWideMacroSchemaVersion);
    }
  }
  // The bijection covers the identities that are declared. This step still fails if a cable,
  // route, bank or effect input names one that is not.
  if (!rewrite_patch(correspondence, patch) || !rewrite_effects(correspondence.effects, effects)) {
    return tl::unexpected(invalid_authoring("fresh identity correspondence is incomplete"));
  }
  auto program = recompile_sound_patch(patch, previous.patch(), pool);
  if (!program) return tl::unexpected(std::move(program.error()));
  return seal_sound_document(std::move(*program), std::move(effects));
}

// Gives every identity in the document a fresh one and returns the transaction with the rewritten
// sound in it. The transaction is taken by value and moved into the result, so on failure only the
// error comes back.
Authored<FreshRenumbering> renumber_sound_fresh_identities(SoundEditTransaction transaction,
                                                           const SealedSoundDocument& document) {
  if (auto admitted = require_replay_admission(document.patch(), transaction.resource_pool);
      !admitted) {
    return tl::unexpected(admitted.error());
  }
  const synth::Patch patch = program_patch(*document.patch());
  const SoundIdentities identities = identities_of(patch, *document.effects());
  // Identities are drawn from a copy, and the transaction's own allocations advance only after the
  // rewrite has succeeded.
  Reservations advanced = transaction.allocations;
  Correspondence fresh;
  // The entry for macros is never used, because the loop sends them to their own allocator.
  const std::array<IdentityKind, 6> kinds{IdentityKind::Node,      IdentityKind::Effect,
                                          IdentityKind::Node,      IdentityKind::Sample,
                                          IdentityKind::Wavetable, IdentityKind::Spectrum};
  const auto maps = maps_of(fresh);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    std::set<std::uint32_t> old = identities.domains[i];
    if (i == 2) {
      // Macros are visited in rising order, and the remap below refuses them unless the identities
      // allocated rise as well.
      for (const std::uint32_t macro : old) {
        auto identity = allocate_macro_identity(advanced);
        if (!identity) return tl::unexpected(std::move(identity.error()));
        fresh.macros.emplace(macro, *identity);
      }
      continue;
    }
    const bool anchored = i == 1 && std::any_of(document.effects()->nodes.begin(),
                                                document.effects()->nodes.end(), is_input_anchor);
    // The anchor is taken out so that no fresh effect identity is spent on it, then put back as 0
    // to 0 because the map must cover every node.
    if (anchored) old.erase(0);
    auto mapped = remap_identities(advanced, kinds[i], old);
    if (!mapped) return tl::unexpected(std::move(mapped.error()));
    *maps[i] = std::move(*mapped);
    if (anchored) maps[i]->emplace(0, 0);
  }
  auto rewritten = remap_sound_identities(fresh, document, document, transaction.resource_pool);
  if (!rewritten) return tl::unexpected(std::move(rewritten.error()));
  // Must precede the move of the transaction below, so that the returned transaction already
  // counts the new identities as taken.
  merge_reservations(transaction.allocations, advanced);
  auto result = replace_transaction_document(std::move(transaction), *rewritten);
  if (!result) return tl::unexpected(std::move(result.error()));
  return FreshRenumbering{std::move(*result), std::move(*rewritten), std::move(fresh)};
}

// Tests whether the bound sound can still be used with this transaction, changing nothing. The
// pool is compared first, since the admission checks that follow are made against it.
VariationResult<void> check_replay_binding_current(const BoundTransaction& bound,
                                                   const SoundEditTransaction& transaction) {
  const ReplayBindingState& state = *bound.state;
  const ResourcePool& pool = transaction.resource_pool;
  // The very same pool object is required; another budget with equal limits counts as stale.
  if (bound.transaction.resource_pool != pool) {
    return tl::unexpected(VariationError{
        VariationError::Authoring{AuthoringError{AuthoringError::StaleTransaction{}}}});
  }
  for (const SealedSoundDocument* document : {&state.authored_baseline, &state.bound_baseline}) {
    if (auto admitted = require_replay_admission(document->patch(), pool); !admitted) {
      return tl::unexpected(VariationError{VariationError::Authoring{admitted.error()}});
    }
  }
  if (transaction.document.identity() != state.bound_baseline.identity()) {
    return tl::unexpected(
        variation_rejected("replay baseline changed; restore it before generating"));
  }
  // Allocations may have grown since the binding was made, but none that it relies on may be
  // missing, or a later edit could hand out an identity already in use.
  if (!covers(transaction.allocations, state.reservations)) {
    return tl::unexpected(variation_rejected("replay allocation history is missing"));
  }
  return {};
}

// Translates node identities in a copy of the request. With a map of 3 to 10, Forward turns 3 into
// 10 and the other direction turns 10 into 3. One target without a partner fails the whole
// request.
VariationResult<VariationRequest> remap_request_targets(const VariationRequest& request,
                                                        const IdentityMap& nodes,
                                                        RemapDirection direction) {
  VariationRequest out = request;
  for (VariationTarget& target : out.targets) {
    std::optional<std::uint32_t> mapped;
    if (direction == RemapDirection::Forward) {
      if (const auto found = nodes.find(target.key.node); found != nodes.end()) {
        mapped = found->second;
      }
    } else {
      // The map is keyed by authored identity, so the way back is a search. Bound identities are
      // distinct in a checked correspondence, so the first match is the only one.
      for (const auto& [authored, bound] : nodes) {
        if (bound == target.key.node) {
          mapped = authored;
          break;
        }
      }
    }
    if (!mapped) {
      // The key still holds the identity the caller gave, as it is replaced only after this test.
      return tl::unexpected(VariationError{
          VariationError::TargetFailure{target.key, "parameter is outside the bound replay form"}});
    }
    target.key.node = *mapped;
  }
  return out;
}

}  // namespace veltrane::sound
