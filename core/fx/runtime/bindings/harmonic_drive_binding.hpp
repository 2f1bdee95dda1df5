// Harmonic drive: a studio unit whose record and six oversampler tap blocks
// are its own; a replacement node takes the whole unit, oversamplers and
// dry rings included.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/drive/harmonic_drive.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::HarmonicDrive> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::HarmonicDrive, values.size());
    return harmonic_drive_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    harmonic_drive_update(std::get<HarmonicDrive>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return harmonic_drive_process_frame(std::get<HarmonicDrive>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    harmonic_drive_reset(std::get<HarmonicDrive>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return harmonic_drive_is_quiescent(std::get<HarmonicDrive>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* drive = std::get_if<HarmonicDrive>(&unit);
    return drive != nullptr && drive->record != nullptr &&
           layout.kind == EffectProcessorLayoutKind::HarmonicDrive &&
           drive->record->rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout&) noexcept {
    return harmonic_drive_storage();
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    harmonic_drive_process_block(std::get<HarmonicDrive>(node.unit), block_kernels::floats(rest),
                                 count);
  }
};
static_assert(kind_parameter_count(EffectKindId::HarmonicDrive) == kHarmonicDriveValueCount);

}  // namespace veltrane::fx
