/*
 * Changes a sound's effect graph in two ways. A batch edit writes straight into the working
 * document, finding nodes by id. The chain operations work on a snapshot: the projection turns a
 * graph that is one plain line into a list of ids plus a copy of the document, and removing or
 * swapping stages relinks another copy, validates it and returns it. A chain therefore does not
 * see edits made after it was projected, and must be projected again before it is used on a
 * changed document.
 */
#include "core/sound/edit/effect_edit.hpp"

#include <algorithm>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::sound {
namespace {

constexpr std::string_view kUnknownEffectNode = "unknown effect node";
constexpr std::string_view kUnknownEffectConnection = "unknown effect connection";
constexpr std::string_view kEffectStageRequired =
    "choose an existing effect stage; stereo Input cannot move or be removed";

// The pointer goes into `document.nodes`, so adding or erasing nodes can invalidate it. If two
// nodes share an id, the first one is found.
fx::EffectNodeSpec* find_effect_node(fx::EffectDocument& document, std::uint32_t id) noexcept {
  for (fx::EffectNodeSpec& node : document.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

// The version only goes up here: a document at 3 stays at 3 for a feature that needs 2, and moves
// to 5 for one that needs 5.
void raise_effect_schema(fx::EffectDocument& document, std::uint32_t version) noexcept {
  document.schema_version = std::max(document.schema_version, version);
}

tl::expected<fx::EffectDocument, AuthoringError> validated(fx::EffectDocument document) {
  if (auto checked = fx::check_effect_document(document); !checked) {
    return invalid_edit(fx::fmt_effect_graph_error(checked.error()));
  }
  return document;
}

// The first input of the node of stage `id` now comes from `source`.
void feed_stage_from(fx::EffectDocument& document, std::uint32_t id, std::uint32_t source,
                     std::string_view invariant) {
  fx::EffectNodeSpec* node = find_effect_node(document, id);
  // Callers pass ids from a projected chain, where each stage after Input has exactly one input,
  // so a miss here is a broken invariant and not a user error.
  base::ensure(node != nullptr && !node->inputs.empty(), invariant);
  // Only the source changes; whatever else the connection holds stays with the stage.
  node->inputs.front().source = source;
}

}  // namespace

// Each edit that can be refused makes its checks before its first write, so a refused edit leaves
// the document as it found it.
EditResult apply_effect_edit(fx::EffectDocument& document, const EffectEdit& edit) {
  return std::visit(
      base::Overloaded{
          [&](const EffectEdit::SetParameter& set) -> EditResult {
            fx::EffectNodeSpec* node = find_effect_node(document, set.node);
            if (node == nullptr) return invalid_edit(kUnknownEffectNode);
            if (set.value) {
              node->parameters[set.key] = *set.value;
              raise_effect_schema(
                  document, fx::effect_parameter_minimal_schema_version(node->kind.id(), set.key));
            } else {
              // Removing a value does not lower the schema version that setting it may have
              // raised.
              node->parameters.erase(set.key);
            }
            return {};
          },
          [&](const EffectEdit::AddNode& add) -> EditResult {
            raise_effect_schema(document, fx::effect_node_minimal_schema_version(add.node));
            // The id is not compared with those already present; later lookups by a repeated id
            // reach the earlier node.
            document.nodes.push_back(add.node);
            return {};
          },
          [&](const EffectEdit::ReplaceNode& replace) -> EditResult {
            fx::EffectNodeSpec* node = find_effect_node(document, replace.node.id);
            if (node == nullptr) return invalid_edit(kUnknownEffectNode);
            // The replacement brings its own inputs and parameters. Connections from other nodes
            // still hold, because they name the id, which stays the same.
            raise_effect_schema(document, fx::effect_node_minimal_schema_version(replace.node));
            *node = replace.node;
            return {};
          },
          [&](const EffectEdit::RemoveNode& remove) -> EditResult {
            if (find_effect_node(document, remove.node) == nullptr) {
              return invalid_edit(kUnknownEffectNode);
            }
            std::erase_if(document.nodes,
                          [&](const fx::EffectNodeSpec& node) { return node.id == remove.node; });
            // Inputs fed by the removed node go with it, so no node keeps a source that has just
            // vanished. `document.output` is not touched, even if it named that node.
            for (fx::EffectNodeSpec& node : document.nodes) {
              std::erase_if(node.inputs, [&](const fx::EffectConnection& input) {
                return input.source == remove.node;
              });
            }
            return {};
          },
          [&](const EffectEdit::AddInput& add) -> EditResult {
            fx::EffectNodeSpec* node = find_effect_node(document, add.node);
            if (node == nullptr) return invalid_edit(kUnknownEffectNode);
            node->inputs.push_back(add.connection);
            return {};
          },
          [&](const EffectEdit::RemoveInput& remove) -> EditResult {
            fx::EffectNodeSpec* node = find_effect_node(document, remove.node);
            if (node == nullptr) return invalid_edit(kUnknownEffectNode);
            if (remove.index >= node->inputs.size()) return invalid_edit(kUnknownEffectConnection);
            // Later inputs move down by one, so further edits in the batch must count from the new
            // positions: after removing index 1 of A, B, C, input C is at index 1.
            node->inputs.erase(node->inputs.begin() + static_cast<std::ptrdiff_t>(remove.index));
            return {};
          },
          [&](const EffectEdit::ReplaceInput& replace) -> EditResult {
            fx::EffectNodeSpec* node = find_effect_node(document, replace.node);
            if (node == nullptr) return invalid_edit(kUnknownEffectNode);
            if (replace.index >= node->inputs.size()) {
              return invalid_edit(kUnknownEffectConnection);
            }
            node->inputs[replace.index] = replace.connection;
            return {};
          },
          [&](const EffectEdit::SetOutput& set) -> EditResult {
            // The id is not looked up, so a batch may name the output before it adds the node.
            document.output = set.node;
            return {};
          },
          [&](const EffectEdit::ReplaceDocument& replace) -> EditResult {
            document = replace.document;
            // This must follow the assignment, since it reads the new contents. The old document's
            // version is gone by now; the result is the larger of the replacement's own version
            // and what its contents need.
            raise_effect_schema(document, fx::effect_document_minimal_schema_version(document));
            return {};
          },
      },
      edit.kind);
}

// Starts at Input and repeatedly looks for the node fed by the last id found. Input 1, node 2 fed
// by 1 and node 3 fed by 2, with output 3, give the order 1, 2, 3; with output 2 there is no
// projection.
std::optional<EffectChain> project_effect_chain_order(const fx::EffectDocument& document) {
  const auto& nodes = document.nodes;
  const fx::EffectNodeSpec* input = nullptr;
  for (const fx::EffectNodeSpec& node : nodes) {
    if (node.kind.id() != fx::EffectKindId::Input) continue;
    if (input != nullptr) return std::nullopt;
    input = &node;
  }
  if (input == nullptr || !input->inputs.empty()) return std::nullopt;
  // The walk below identifies nodes by id alone and reads just their first input, so ids must be
  // unique and each node but Input must have exactly one input.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (std::size_t j = i + 1; j < nodes.size(); ++j) {
      if (nodes[i].id == nodes[j].id) return std::nullopt;
    }
    if (nodes[i].kind.id() != fx::EffectKindId::Input && nodes[i].inputs.size() != 1) {
      return std::nullopt;
    }
  }

  std::vector<std::uint32_t> order{input->id};
  while (true) {
    const std::uint32_t last = order.back();
    const fx::EffectNodeSpec* next = nullptr;
    for (const fx::EffectNodeSpec& node : nodes) {
      if (node.inputs.empty() || node.inputs.front().source != last) continue;
      if (next != nullptr) return std::nullopt;  // the graph branches
      next = &node;
    }
    if (next == nullptr) break;
    // No id enters `order` twice, which bounds the walk to one step per node.
    if (std::find(order.begin(), order.end(), next->id) != order.end()) return std::nullopt;
    order.push_back(next->id);
  }
  // A shorter order means some nodes were never reached: beside a chain 1, 2, nodes 4 and 5
  // feeding each other leave two of four ids.
  if (order.size() != nodes.size() || order.back() != document.output) return std::nullopt;
  return EffectChain{std::move(order), std::make_shared<const fx::EffectDocument>(document)};
}

// Input, at position 0, is refused just like an unknown id, so a returned index is at least 1 and
// `index - 1` names a real predecessor. In the order 7, 3, 9, id 9 gives 2 and id 7 gives the
// error.
tl::expected<std::size_t, AuthoringError> effect_chain_stage_index(const EffectChain& chain,
                                                                   std::uint32_t id) {
  const auto found = std::find(chain.order.begin(), chain.order.end(), id);
  if (found == chain.order.end() || found == chain.order.begin()) {
    return invalid_edit(kEffectStageRequired);
  }
  return static_cast<std::size_t>(found - chain.order.begin());
}

tl::expected<fx::EffectDocument, AuthoringError> remove_effect_chain_stage(const EffectChain& chain,
                                                                           std::uint32_t id) {
  auto index = effect_chain_stage_index(chain, id);
  if (!index) return tl::unexpected(std::move(index.error()));
  const std::size_t i = *index;
  base::ensure(chain.document != nullptr, "a serial projection includes Input");
  fx::EffectDocument document = *chain.document;
  std::erase_if(document.nodes, [&](const fx::EffectNodeSpec& node) { return node.id == id; });
  // The gap is closed by feeding the successor from the predecessor: removing 4 from 1, 4, 6 makes
  // 6 read from 1. Removing the last stage, 6, makes 4 the output instead.
  if (i + 1 < chain.order.size()) {
    feed_stage_from(document, chain.order[i + 1], chain.order[i - 1],
                    "every surviving projected stage retains its node");
  } else {
    document.output = chain.order[i - 1];
  }
  return validated(std::move(document));
}

tl::expected<fx::EffectDocument, AuthoringError> swap_effect_chain_stages(const EffectChain& chain,
                                                                          std::uint32_t a,
                                                                          std::uint32_t b) {
  auto index_a = effect_chain_stage_index(chain, a);
  if (!index_a) return tl::unexpected(std::move(index_a.error()));
  auto index_b = effect_chain_stage_index(chain, b);
  if (!index_b) return tl::unexpected(std::move(index_b.error()));
  base::ensure(chain.document != nullptr, "a serial projection includes Input");
  std::vector<std::uint32_t> order = chain.order;
  std::swap(order[*index_a], order[*index_b]);
  fx::EffectDocument document = *chain.document;
  // Relinking the whole chain handles neighbours and distant stages alike. Swapping 2 and 4 in 1,
  // 2, 3, 4 gives 1, 4, 3, 2 and output 2. Nodes keep their places in `document.nodes`.
  for (std::size_t i = 1; i < order.size(); ++i) {
    feed_stage_from(document, order[i], order[i - 1], "every projected stage retains its node");
  }
  document.output = order.back();
  return validated(std::move(document));
}

fx::EffectsSetup effects_setup_from_sound(const SealedSoundDocument& document) {
  if (!document.has_effects()) return fx::EffectsSetup{};
  return fx::effects_setup_from_master_document(*document.effects());
}

}  // namespace veltrane::sound
