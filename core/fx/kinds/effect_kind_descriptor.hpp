// What one effect kind is, written once in the kind's own folder: its names,
// the first schema version that holds it, its parameters in slot order, the
// processor its storage is laid out for and how that storage is planned, and
// its row in the workbench's palette (an icon key and an accent that the
// workbench maps; the texts stay in the catalogue). Every per-kind table of
// the effect graph, its runtime and the workbench is built from the list of
// descriptors (`effect_kind_list.hpp`).
//
// Descriptors are static data: reading them allocates nothing and may
// happen on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/fx/kinds/effect_kind_id.hpp"
#include "core/fx/kinds/effect_parameter_id.hpp"
#include "core/fx/kinds/effect_processor_kind.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

// A maximum of 172800 Hz is 0.45 x 384000 Hz: rate adaptation always caps it.
struct EffectParameterDescriptor {
  std::string_view label;
  std::string_view unit;
  double minimum = 0;
  double maximum = 0;
  double default_value = 0;
  // Time constant of the smoother in front of the parameter; 0 jumps.
  double smoothing_ms = 0;
  EffectParameterId key = EffectParameterId::Level;
  // Whole numbers only.
  bool integer = false;
  friend bool operator==(const EffectParameterDescriptor&,
                         const EffectParameterDescriptor&) = default;
};

// How compilation plans a kind's storage for a rate.
enum class EffectPlanForm : std::uint8_t {
  None,        // no processor
  RateOnly,    // the processor carries the rate alone
  DelayLines,  // the delay lines of `delay_lines`, `copies` times over
  Own,         // a plan of the kind's own, from its settings
};

// A plan of the kind's own: its folder specialises `EffectKindOwnPlan` with
//   static EffectPlanResult plan(const Settings&, float rate,
//                                EffectProcessorLayout& layout);
// which fills the layout's fields of the kind from the node's settings (the
// kind's `EffectKindSettings` type) at the rate and gives the histories the
// unit allocates. Compilation reaches it through the kind list; a kind of
// that form without it does not compile.
using EffectPlanResult = tl::expected<storage::StorageSize, storage::StorageLayoutError>;
template <EffectKindId kKind>
struct EffectKindOwnPlan;

// The bytes of one stereo frame of binary32 history.
inline constexpr std::uint64_t kStereoHistoryFrameBytes = 8;

// A history block whose bytes are the unit's one buffer.
constexpr storage::StorageSize one_history_block(std::uint64_t bytes) {
  return storage::StorageSize{bytes, bytes == 0 ? 0u : 1u};
}

struct EffectKindPlan {
  EffectPlanForm form = EffectPlanForm::None;
  tl::expected<DelayLayout, storage::StorageLayoutError> (*delay_lines)(double sample_rate) =
      nullptr;
  std::uint64_t copies = 1;
};

// The kind's palette row: an icon by key and the accent's red, green, blue;
// and whether its page is a dedicated one, which clamps the values it is
// given, shows ratios as ":1" and lays its rows out in columns.
struct EffectKindWorkbench {
  std::string_view icon = {};
  std::array<std::uint8_t, 3> accent = {};
  bool dedicated = false;
};

struct EffectKindDescriptor {
  // The name in reader messages ("StereoWidth"), as in `VT_EFFECT_KINDS`.
  std::string_view name = {};
  // The name in documents ("stereo_width"), which is the kind's folder.
  std::string_view document_name = {};
  std::uint8_t since = 1;  // first schema version
  std::span<const EffectParameterDescriptor> parameters = {};
  EffectProcessorLayoutKind processor = EffectProcessorLayoutKind::None;
  EffectKindPlan plan = {};
  // Set on the kind a studio processor is numbered by: the text of the
  // internal error when the processor is built from a number of values other
  // than the kind's parameters. Empty for every other kind.
  std::string_view studio_check = {};
  EffectKindWorkbench workbench = {};
};

}  // namespace veltrane::fx
