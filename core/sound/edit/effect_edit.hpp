// Edits of a sound's output effect document, its projection onto a serial
// chain (what the effects page shows and rearranges) with the two chain
// operations, and the effects setup the engine runs for a sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/sound/edit/edit_result.hpp"

namespace veltrane::sound {

class SealedSoundDocument;

struct EffectEdit {
  friend bool operator==(const EffectEdit&, const EffectEdit&) = default;
  struct SetParameter {
    friend bool operator==(const SetParameter&, const SetParameter&) = default;
    std::uint32_t node = 0;
    fx::EffectParameterId key{};
    // Absent removes the key.
    std::optional<double> value;
  };
  struct AddNode {
    friend bool operator==(const AddNode&, const AddNode&) = default;
    fx::EffectNodeSpec node;
  };
  // The node's id names the node to replace.
  struct ReplaceNode {
    friend bool operator==(const ReplaceNode&, const ReplaceNode&) = default;
    fx::EffectNodeSpec node;
  };
  struct RemoveNode {
    friend bool operator==(const RemoveNode&, const RemoveNode&) = default;
    std::uint32_t node = 0;
  };
  struct AddInput {
    friend bool operator==(const AddInput&, const AddInput&) = default;
    std::uint32_t node = 0;
    fx::EffectConnection connection;
  };
  struct RemoveInput {
    friend bool operator==(const RemoveInput&, const RemoveInput&) = default;
    std::uint32_t node = 0;
    std::uint64_t index = 0;
  };
  struct ReplaceInput {
    friend bool operator==(const ReplaceInput&, const ReplaceInput&) = default;
    std::uint32_t node = 0;
    std::uint64_t index = 0;
    fx::EffectConnection connection;
  };
  struct SetOutput {
    friend bool operator==(const SetOutput&, const SetOutput&) = default;
    std::uint32_t node = 0;
  };
  struct ReplaceDocument {
    friend bool operator==(const ReplaceDocument&, const ReplaceDocument&) = default;
    fx::EffectDocument document;
  };

  std::variant<SetParameter, AddNode, ReplaceNode, RemoveNode, AddInput, RemoveInput, ReplaceInput,
               SetOutput, ReplaceDocument>
      kind;
};

// One edit on the working effect document of a batch. Nothing here validates
// the graph as a whole: sealing at the end of the batch does.
EditResult apply_effect_edit(fx::EffectDocument& document, const EffectEdit& edit);

// The serial projection: node ids from the Input node to the output node.
struct EffectChain {
  friend bool operator==(const EffectChain&, const EffectChain&) = default;
  std::vector<std::uint32_t> order;
  std::shared_ptr<const fx::EffectDocument> document;
};

// Absent unless the document is one unbranched chain from a lone Input node
// through every node to its output.
std::optional<EffectChain> project_effect_chain_order(const fx::EffectDocument& document);
tl::expected<std::size_t, AuthoringError> effect_chain_stage_index(const EffectChain& chain,
                                                                   std::uint32_t id);
// The new document; the caller puts it in place with a `ReplaceDocument` edit.
tl::expected<fx::EffectDocument, AuthoringError> remove_effect_chain_stage(const EffectChain& chain,
                                                                           std::uint32_t id);
tl::expected<fx::EffectDocument, AuthoringError> swap_effect_chain_stages(const EffectChain& chain,
                                                                          std::uint32_t a,
                                                                          std::uint32_t b);

// No buses for a sound without effects; else its document on the master bus.
fx::EffectsSetup effects_setup_from_sound(const SealedSoundDocument& document);

}  // namespace veltrane::sound
